// The CSV stream of a test and the files written beside it when the run
// ends, rendered by gnuplot when it is there.
#include "io/lab_outputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/working_folder.h"
#include "base/atomic_file.h"
#include "io/columns.h"
#include "io/csv_line.h"
#include "io/data_overlay.h"
#include "io/gnuplot_text.h"
#include "io/metadata.h"
#include "base/name_lock.h"
#include "base/process.h"
#include "io/lab_plot.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;

constexpr char kGnuplot[] = "gnuplot";

// The folder as a user pastes it into a shell.
std::string shell_quoted(const std::string& dir) {
#if defined(_WIN32)
  return "\"" + dir + "\"";
#else
  std::string out = "'";
  for (char c : dir) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
#endif
}

} // namespace

CsvStream::CsvStream(const TestReport& report, const std::string& out_dir)
    : report_(report),
      columns_(csv_columns(report)),
      shown_((fs::path(out_dir) / (report.name + ".csv")).string()),
      temporary_(temporary_name(shown_)),
      every_(std::max(report.every, 1)) {
  restore_working_folder();
  file_ = create_new_file(temporary_);
  if (!file_)
    throw InputError("cannot write in the output folder '" + out_dir + "' (creating a temporary file for " +
                     report.name + ".csv): " + std::strerror(errno));
  const std::string header = csv_header_line(columns_);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) fail();
}

CsvStream::~CsvStream() {
  if (file_) std::fclose(file_);
  if (!temporary_.empty()) remove_if_present(temporary_);
}

void CsvStream::write(const Row& row) {
  // Row 0 and every Nth step; the last row is kept back until commit, which
  // writes it when it was not written already.
  if (row.step % every_ == 0) {
    put(row);
    pending_.reset();
  } else {
    pending_ = row;
  }
}

void CsvStream::put(const Row& row) {
  // One buffer for every line: no allocation per row once it has grown.
  line_.clear();
  append_csv_line(line_, columns_, csv_values(report_, row));
  if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) fail();
  ++rows_;
}

void CsvStream::fail() {
  const std::string why = std::strerror(errno);
  throw InputError("cannot write '" + shown_ + "': " + why);
}

void CsvStream::close() {
  if (!file_) return;
  if (pending_) put(*pending_);
  pending_.reset();
  std::string why;
  if (std::fflush(file_) != 0) why = std::strerror(errno);
  if (std::fclose(file_) != 0 && why.empty()) why = std::strerror(errno);
  file_ = nullptr;
  if (!why.empty()) throw InputError("cannot write '" + shown_ + "': " + why);
}

void CsvStream::commit(const std::string& path) {
  close();
  commit_file(temporary_, path);
  temporary_.clear();
}

std::string write_outputs(const TestReport& r, const std::string& out_dir, CsvStream& csv, bool render_plots) {
  const std::string stem = r.name + (r.partial ? ".partial" : "");
  const std::string base = (fs::path(out_dir) / r.name).string();
  const std::string csv_path = (fs::path(out_dir) / (stem + ".csv")).string();
  const std::string gp = (fs::path(out_dir) / (stem + ".gp")).string();
  const std::string json = (fs::path(out_dir) / (stem + ".json")).string();
  // Another run on this name waits until this one's files are all in place.
  const NameLock lock(out_dir, r.name);
  // A failed run must not leave an earlier run's complete files looking like its own.
  if (r.partial)
    for (const char* ext : {".csv", ".json", ".gp", ".png", ".svg", ".data.csv"}) remove_if_present(base + ext);

  // Every file of this run is made under its temporary name before any is
  // renamed: one that cannot be made leaves the earlier run's set whole,
  // never this run's CSV beside that run's metadata and script.
  csv.close();
  const std::string data_csv = (fs::path(out_dir) / (stem + ".data.csv")).string();
  std::vector<std::pair<std::string, std::string>> staged; // temporary, final
  try {
    if (r.info)
      staged.emplace_back(write_temporary(json, test_metadata(r, *r.info, csv.rows_written()).dump(2) + "\n"), json);
    if (r.overlay) {
      const std::string u = unit_of(r);
      staged.emplace_back(write_temporary(data_csv, overlay_csv(*r.overlay,
                                                                [&](const std::string& column) {
                                                                  return is_strain_column(column) || column == "step"
                                                                             ? std::string("-")
                                                                             : u;
                                                                })),
                          data_csv);
    }
    staged.emplace_back(write_temporary(gp, gnuplot_script(r, stem)), gp);
  } catch (...) {
    for (const auto& s : staged) remove_if_present(s.first);
    throw;
  }
  csv.commit(csv_path);
  for (const auto& s : staged) commit_file(s.first, s.second);
  if (!r.overlay) remove_if_present(data_csv);

  std::string text =
      "files         " + csv_path + (r.info ? " " + json : "") + " " + gp + (r.overlay ? " " + data_csv : "");
  return render_gnuplot(out_dir, stem, render_plots, text);
}

std::string render_gnuplot(const std::string& out_dir, const std::string& stem, bool render_plots,
                           const std::string& text) {
  const std::string gp = (fs::path(out_dir) / (stem + ".gp")).string();
  const std::string png = (fs::path(out_dir) / (stem + ".png")).string();
  const std::string svg = (fs::path(out_dir) / (stem + ".svg")).string();
  // The plots of an earlier run must not stay beside this run's CSV.
  auto without_plot = [&](const char* why) {
    remove_if_present(png);
    remove_if_present(svg);
    return text + "\n              " + why + ": render the plot with  cd " + shell_quoted(out_dir) + " && gnuplot " +
           stem + ".gp";
  };
  if (!render_plots) return without_plot("--no-plot");
  if (!program_available(kGnuplot)) return without_plot("gnuplot was not found");
  // gnuplot runs in the output folder on plain file names, with no shell in
  // between; its remarks (an empty range on a flat panel) matter only when
  // it fails.
  const std::string suffix = temporary_suffix();
  const std::string png_tmp = png + suffix, svg_tmp = svg + suffix;
  const std::string messages = gp + ".log" + suffix;
  const std::string variables = "data=" + gp_string(stem + ".csv") + "; png=" + gp_string(stem + ".png" + suffix) +
                                "; svg=" + gp_string(stem + ".svg" + suffix);
  const bool rendered = run_program(kGnuplot, {"-e", variables, stem + ".gp"}, out_dir, messages);
  if (!rendered) {
    std::ifstream remarks(messages);
    std::cerr << remarks.rdbuf();
  }
  remove_if_present(messages);
  if (!rendered) {
    remove_if_present(png_tmp);
    remove_if_present(svg_tmp);
    return without_plot("gnuplot failed");
  }
  commit_file(png_tmp, png);
  commit_file(svg_tmp, svg);
  return text + " " + png + " " + svg;
}

void write_named_files(const std::string& dir, const std::string& stem,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  make_folder(dir);
  const NameLock lock(dir, stem);
  for (const auto& [path, content] : files) write_file_atomic(path, content);
}

} // namespace soillab
