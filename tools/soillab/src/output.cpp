/*
 * Turns a finished or failed test run into files and text, and compares two result files. Rows go
 * through a CsvStream into a temporary CSV while the run proceeds; write_outputs then gives that
 * file its final name, adds the measured data and a gnuplot script, and runs gnuplot if it can.
 * The column list, the row values and the fixed column numbers used by the script describe one
 * layout and have to change together. Files are written under a temporary name and renamed when
 * complete. compare_csv reads such CSVs back and checks them cell by cell against a tolerance.
 */
#include "output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>

#include "errors.h"
#include "columns.h"
#include "numbers.h"
#include "process.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;

constexpr double kPlotMargin = 1.1; // room beyond the largest p' on the q-p' panel
constexpr int kSummaryDigits = 15;
// Points of a path a panel of the plot draws at most: a panel is some 600
// pixels wide, and beyond this a longer run only makes the SVG heavier. A
// longer run is drawn through every Nth row.
constexpr std::size_t kPlotPoints = 5000;

// 1-based CSV columns the plot reads.
constexpr int kColEps11 = 2, kColEps22 = 3, kColEps33 = 4, kColEps12 = 5;
// These follow from the order in csv_columns: step is 1, six strains take 2 to 7, six stresses 8
// to 13, then Pw 14, p' 15, q 16, iPlastic 17. The yield functions start at 18 and run on from
// there. A column inserted before them shifts all of these numbers.
constexpr int kColPw = 14, kColP = 15, kColQ = 16, kColYield = 18;

std::string unit_of(const TestReport& r) { return r.library->stress_unit(r.model); }

// The strain the plot puts on its horizontal axes: axial compression, or the
// shear strain of a simple-shear test.
bool shear_axis(const TestReport& r) { return r.path->kind == TestKind::Shear; }

// Gnuplot text in double quotes: forward slashes, no escapes left to interpret.
std::string gp_quote(const std::string& s) {
  std::string t;
  for (char c : s) {
    if (c == '\\') t += '/';
    else if (c == '"') t += "\\\"";
    else t += c;
  }
  return "\"" + t + "\"";
}

constexpr char kGnuplot[] = "gnuplot";
constexpr std::size_t kMaxStem = 200;

// The cast matters because isalnum is undefined for a negative char, which bytes above 127 are
// where char is signed.
bool plain_file_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// The folder as a user pastes it into a shell.
std::string shell_quoted(const std::string& dir) {
#if defined(_WIN32)
  return "\"" + dir + "\"";
#else
  // Nothing is special inside single quotes except the quote itself, so each one closes the
  // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : dir) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
#endif
}

// A missing file is no error here, and other failures are dropped too, so this serves for cleanup
// on paths that are already reporting something else.
void remove_if_present(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The measured points of a panel, from the overlay's CSV: " , data using
// X:Y ..." when the sheet has both quantities, else nothing.
std::string measured_points(const TestReport& r, const std::string& stem, const std::string& x,
                            const std::string& y, bool negate_y = false) {
  // An overlay without control values has no points to draw, so the plot command gets no extra
  // part.
  if (!r.overlay || r.overlay->control_values.empty()) return "";
  auto column_of = [&](const std::string& name) -> int {
    if (name == r.overlay->control) return 1;
    // In the overlay CSV the control quantity is column 1 and each further quantity takes three
    // columns, of which the first is plotted: c = 0 gives column 2, c = 1 gives column 5.
    for (std::size_t c = 0; c < r.overlay->columns.size(); ++c)
      if (r.overlay->columns[c] == name) return 2 + 3 * static_cast<int>(c);
    // Gnuplot columns with data count from 1, so 0 can stand for a quantity the sheet does not
    // have.
    return 0;
  };
  const int cx = column_of(x), cy = column_of(y);
  if (!cx || !cy) return "";
  return ", \\\n       " + gp_quote(stem + ".data.csv") + " skip 1 using " + std::to_string(cx) + ":" +
         (negate_y ? "(-column(" + std::to_string(cy) + "))" : std::to_string(cy)) +
         " with points pt 6 ps 0.8 lc rgb \"black\" title \"measured\"";
}

} // namespace

std::string format_real(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

// Tries 1 to 16 significant digits and returns the first text that reads back as exactly the same
// double, so 0.495 prints as "0.495" and not with a tail of rounding digits. If none does, the
// default precision of format_real is used. A NaN is unequal to itself and therefore also ends
// there.
std::string shortest_real(double v) {
  for (int digits = 1; digits < 17; ++digits) {
    const std::string text = format_real(v, digits);
    if (std::strtod(text.c_str(), nullptr) == v) return text;
  }
  return format_real(v);
}

// A stem that passes has no space, quote or path separator, which is what lets write_outputs place
// it bare in the shell hint and between single quotes in the gnuplot variables.
void check_file_stem(const std::string& stem) {
  const bool plain = !stem.empty() && stem.size() <= kMaxStem && stem.front() != '.' &&
                     std::all_of(stem.begin(), stem.end(), plain_file_character);
  if (!plain)
    throw InputError("the name '" + printable(stem) + "' is not a plain file name: use up to " +
                     std::to_string(kMaxStem) +
                     " letters, digits, '.', '_' and '-', not starting with '.'");
}

// Repairs a text where check_file_stem would refuse it: "a b/c" becomes "a_b_c", a leading '.'
// becomes '_', and empty text becomes "test". Different texts can end up with the same stem, as "a
// b" and "a/b" do.
std::string plain_file_stem(const std::string& text) {
  std::string stem = text.substr(0, kMaxStem);
  for (char& c : stem)
    if (!plain_file_character(c)) c = '_';
  if (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem.empty() ? "test" : stem;
}

void make_folder(const std::string& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  // The return value of create_directories is no use here, since it is false for a folder that
  // already exists; what counts is that a folder is there afterwards.
  if (error || !fs::is_directory(dir))
    throw InputError("cannot create folder '" + dir + "'" + (error ? ": " + error.message() : ""));
}

// Creates and removes an empty file to learn whether the folder takes new files. The probe has the
// temporary name that a real write of file_name would use, so a file left under that name is
// emptied and removed.
void check_writable(const std::string& dir, const std::string& file_name) {
  const std::string probe = temporary_name((fs::path(dir) / file_name).string());
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f)
    throw InputError("cannot write in the output folder '" + dir + "' (creating " + file_name + ".tmp): " +
                     std::strerror(errno));
  std::fclose(f);
  remove_if_present(probe);
}

// The temporary lies in the same folder as its target, so commit_file renames within one file
// system and does not have to copy.
std::string temporary_name(const std::string& path) { return path + ".tmp"; }

void commit_file(const std::string& temporary, const std::string& path) {
  std::error_code error;
#if defined(_WIN32)
  fs::remove(path, error); // rename does not replace an existing file there
#endif
  // rename sets the error code afresh, so only its own outcome decides, not that of a removal
  // before it.
  fs::rename(temporary, path, error);
  if (error) throw InputError("cannot write '" + path + "': " + error.message());
}

void write_file_atomic(const std::string& path, const std::string& content) {
  const std::string temporary = temporary_name(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the last buffered bytes, so a full disk may show only here; the stream has
    // to be tested after the close, not before. The inner scope also ends the stream before the
    // rename.
    out.close();
    if (!out) {
      remove_if_present(temporary);
      throw InputError("cannot write '" + path + "'");
    }
  }
  commit_file(temporary, path);
}

std::vector<CsvColumn> csv_columns(const TestReport& r) {
  return csv_columns(r.path->kind, r.model, r.path->undrained, unit_of(r));
}

// Defines the layout of the result CSV; csv_values has to push its numbers in exactly this order
// and under the same conditions. The columns that depend on drainage or on the test kind come
// last, so those before them keep their numbers for the plot.
std::vector<CsvColumn> csv_columns(TestKind kind, int model, bool undrained, const std::string& u) {
  std::vector<CsvColumn> c;
  c.push_back({"step", "", true});
  for (const char* k : kComponentNames) c.push_back({std::string("eps") + k, "-", false});
  for (const char* k : kComponentNames) c.push_back({std::string("sig") + k, u, false});
  c.push_back({"Pw", u, false});
  c.push_back({"p'", u, false});
  c.push_back({"q", u, false});
  c.push_back({"iPlastic", "-", true});
  for (const std::string& y : yield_names(model)) c.push_back({y, u, false});
  if (undrained)
    for (const char* k : kComponentNames) c.push_back({std::string("sigtot") + k, u, false});
  for (const std::string& name : added_lab_columns(kind))
    c.push_back({name, is_strain_column(name) ? "-" : u, false});
  return c;
}

// The counterpart of csv_columns: one number per column, in the same order. Integer columns travel
// as doubles too and are turned back in csv_line.
std::vector<double> csv_values(const TestReport& r, const Row& row) {
  const PointState& st = row.state;
  const TestKind kind = r.path->kind;
  std::vector<double> v;
  v.push_back(row.step);
  v.insert(v.end(), st.strain.begin(), st.strain.end());
  v.insert(v.end(), st.sig.begin(), st.sig.end());
  v.push_back(st.pw);
  v.push_back(lab_value(kind, "p'", st));
  v.push_back(lab_value(kind, "q", st));
  v.push_back(st.iPlastic);
  for (double f : yield_values(r.model, r.params, st.sig)) v.push_back(f);
  // Total stress is effective stress plus pore pressure, and only the first three components, the
  // normal ones, carry the pressure. With Pw = -20 a normal stress of -100 becomes -120, while a
  // shear stress stays as it is.
  if (r.path->undrained)
    for (int k = 0; k < kComponents; ++k) v.push_back(st.sig[k] + (k < 3 ? st.pw : 0.0));
  for (const std::string& name : added_lab_columns(kind)) v.push_back(lab_value(kind, name, st));
  return v;
}

// A column without a unit, such as step, gets its bare name; the others get the unit in brackets,
// as "iPlastic [-]".
std::string csv_header_line(const std::vector<CsvColumn>& columns) {
  std::string s;
  for (const CsvColumn& c : columns)
    s += (s.empty() ? "" : ",") + c.name + (c.unit.empty() ? "" : " [" + c.unit + "]");
  return s + '\n';
}

// The two vectors are matched by position, so columns needs at least as many entries as values.
std::string csv_line(const std::vector<CsvColumn>& columns, const std::vector<double>& values) {
  std::string s;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) s += ',';
    s += columns[k].integer ? std::to_string(static_cast<long long>(values[k])) : format_real(values[k]);
  }
  return s + '\n';
}

std::string csv_header(const TestReport& r) { return csv_header_line(csv_columns(r)); }

std::string csv_row(const TestReport& r, const Row& row) { return csv_line(csv_columns(r), csv_values(r, row)); }

// Builds the whole script as text. The file names are set only if data, png and svg are not yet
// defined, so a user can run the script as it is while write_outputs redirects the pictures to
// temporary names. The same four panels are drawn twice, first as PNG and then as SVG.
std::string gnuplot_script(const TestReport& r, const std::string& stem) {
  // The range of the q-p' panel takes in p' = 0.
  const double p_min = std::min(0.0, r.run->p_min());
  double p_max = std::max(0.0, r.run->p_max());
  const bool signed_deviator = signed_q(r.path->kind);
  const double q_min = signed_deviator ? std::min(0.0, r.run->axial_q_min()) : 0.0;
  const std::string x_name = shear_axis(r) ? "gamma" : "eps_a";
  // Without a positive p' the upper limit would be 0, and for a path that stays at 0 the range
  // would be empty; 1 gives 0 to 1.1 instead.
  if (p_max <= 0.0) p_max = 1.0;
  const std::string u = r.library->stress_unit(r.model);
  // Compression is negative in the CSV, so the axial strain is negated to run to the right under
  // compression; the shear strain keeps its sign.
  const std::string x = shear_axis(r) ? "(column(" + std::to_string(kColEps12) + "))"
                                      : "(-column(" + std::to_string(kColEps11) + "))";
  const std::string x_label = shear_axis(r) ? "shear strain gamma12 [-]"
                                            : "axial strain eps11, compression positive [-]";
  const std::string volumetric = "(-(column(" + std::to_string(kColEps11) + ")+column(" +
                                 std::to_string(kColEps22) + ")+column(" +
                                 std::to_string(kColEps33) + ")))";
  // Division rounded up, so that the limit holds: 5000 rows give 1 and all are drawn, 5001 give 2,
  // and 12000 give 3, which draws 4000 points.
  const std::size_t every = (r.run->rows() + kPlotPoints - 1) / kPlotPoints;
  // Here data is the gnuplot variable and not a file name, so a value set from outside reaches
  // each panel. The skip passes over the header line.
  const std::string data = "data skip 1" + (every > 1 ? " every " + std::to_string(every) : std::string());
  std::ostringstream s;
  s << "# Four panels of the soillab test " << stem << ". Render in this folder with\n"
    << "#   gnuplot " << stem << ".gp\n"
    << "if (!exists(\"data\")) data = " << gp_quote(stem + ".csv") << "\n"
    << "if (!exists(\"png\")) png = " << gp_quote(stem + ".png") << "\n"
    << "if (!exists(\"svg\")) svg = " << gp_quote(stem + ".svg") << "\n"
    << "set datafile separator ','\n"
    << "set grid\n"
    << "set key noenhanced\n"
    << "do for [pass = 1:2] {\n"
    << "  if (pass == 1) {\n"
    << "    if (strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0) {\n"
    << "      set terminal pngcairo size 1400,1000 noenhanced\n"
    << "    } else {\n"
    << "      set terminal png size 1400,1000 noenhanced\n"
    << "    }\n"
    << "    set output png\n"
    << "  } else {\n"
    << "    set terminal svg size 1400,1000 noenhanced\n"
    << "    set output svg\n"
    << "  }\n"
    << "  set multiplot layout 2,2 title " << gp_quote(stem + ": model " + r.library->model_label(r.model)) << "\n"
    << "  set xlabel \"p' [" << u << "]\"\n"
    << "  set ylabel \"q [" << u << "]\"\n"
    << "  set xrange [" << format_real(p_min) << ":" << format_real(kPlotMargin * p_max) << "]\n"
    << "  set yrange [" << (q_min < 0.0 ? "*" : "0") << ":*]\n"
    << "  set key top left\n"
    << "  plot " << data << " using " << kColP << ":" << kColQ << " with linespoints pt 7 ps 0.4 title \"path\"";
  // Each failure line is added to the plot command that is still open, which is why the pieces
  // begin with a comma and a continued line.
  for (const FailureLine& line : failure_lines(r.model, r.params)) {
    // With q signed, the extension side of the surface lies below the axis.
    const bool below = signed_deviator && line.side == FailureSide::Extension;
    if (below && q_min >= 0.0) continue; // off the panel: a compression test stays above the axis
    s << ", \\\n       (" << (below ? "-(" + line.expression + ")" : line.expression) << ") with lines dt 2 title "
      << gp_quote(line.title);
    // A line valid on both sides gets a mirrored copy below the axis, but only if the path itself
    // goes there; otherwise the copy would stretch the panel downwards for nothing.
    if (signed_deviator && line.side == FailureSide::Both && q_min < 0.0)
      s << ", \\\n       (-(" << line.expression << ")) with lines dt 2 title " << gp_quote(line.title + ", extension");
  }
  // Gnuplot settings last from panel to panel. The x range fixed for p' has to be released before
  // strain is plotted, while the y range may stay for the second panel, which shows q again, and
  // is released for the volumetric strain.
  s << measured_points(r, stem, "p'", "q") << "\n"
    << "  set autoscale x\n"
    << "  set key bottom right\n"
    << "  set xlabel " << gp_quote(x_label) << "\n"
    << "  plot " << data << " using " << x << ":" << kColQ << " with lines title \"q\""
    << measured_points(r, stem, x_name, "q") << "\n"
    << "  set autoscale y\n"
    << "  set ylabel \"volumetric strain, compression positive [-]\"\n"
    << "  plot " << data << " using " << x << ":" << volumetric << " with lines title \"eps_v\""
    << measured_points(r, stem, x_name, "eps_v") << "\n";
  // The fourth panel depends on drainage: pore pressure for an undrained test, the yield functions
  // otherwise. The measured u is negated because the axis counts tension as positive.
  if (r.path->undrained) {
    s << "  set ylabel \"Pw, tension positive [" << u << "]\"\n"
      << "  plot " << data << " using " << x << ":" << kColPw << " with lines title \"Pw\""
      << measured_points(r, stem, x_name, "u", true) << "\n";
  } else {
    // The yield functions sit in consecutive columns, so the second one is read from column 19.
    const std::vector<std::string> names = yield_names(r.model);
    s << "  set ylabel \"yield function after the step [" << u << "]\"\n  plot ";
    for (std::size_t k = 0; k < names.size(); ++k)
      s << (k ? ", " : "") << data << " using " << x << ":" << kColYield + static_cast<int>(k)
        << " with lines title " << gp_quote(names[k]);
    // A plot command with nothing to plot is an error in gnuplot, so a model without yield
    // functions gets an invisible zero line.
    if (names.empty()) s << "0 notitle";
    s << "\n";
  }
  s << "  unset multiplot\n"
    << "  set output\n"
    << "}\n";
  return s.str();
}

// Opens the temporary CSV and writes the header, so an unwritable folder shows before the first
// row. Rows follow through write, and commit ends the stream; no row may be written after it,
// because the file is closed by then. The final name is chosen only at commit, when it is known
// whether the run was partial.
CsvStream::CsvStream(const TestReport& report, const std::string& out_dir)
    : report_(report), temporary_(temporary_name((fs::path(out_dir) / (report.name + ".csv")).string())) {
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_)
    throw InputError("cannot write in the output folder '" + out_dir + "' (creating " + report.name +
                     ".csv.tmp): " + std::strerror(errno));
  const std::string header = csv_header(report_);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) fail();
}

// After a successful commit both members are empty and nothing happens. In other cases the stream
// was abandoned, so the file is closed first and then deleted, and no unfinished CSV remains.
CsvStream::~CsvStream() {
  if (file_) std::fclose(file_);
  if (!temporary_.empty()) remove_if_present(temporary_);
}

void CsvStream::write(const Row& row) {
  const std::string line = csv_row(report_, row);
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) fail();
}

// The error text is copied first, since building the message could change errno.
void CsvStream::fail() {
  const std::string why = std::strerror(errno);
  throw InputError("cannot write '" + temporary_ + "': " + why);
}

void CsvStream::commit(const std::string& path) {
  std::string why;
  // Buffered rows may reach the disk only now, so both the flush and the close can fail. The first
  // failure is the one reported, and the file is closed either way.
  if (std::fflush(file_) != 0) why = std::strerror(errno);
  if (std::fclose(file_) != 0 && why.empty()) why = std::strerror(errno);
  // Cleared before any throw, because the file is closed even when fclose reports an error and the
  // destructor must not close it again.
  file_ = nullptr;
  if (!why.empty()) throw InputError("cannot write '" + temporary_ + "': " + why);
  commit_file(temporary_, path);
  // Done only after the rename: if commit_file throws, the name is still set and the destructor
  // removes the temporary file.
  temporary_.clear();
}

// Finishes a run on disk and returns the "files" text for the user. A failed run writes under its
// own stem, as "t1.partial.csv" beside the "t1.csv" of a complete one. The CSV and the script are
// in place before gnuplot starts, since it reads both, and a missing or failing gnuplot is no
// error: the text then says how to render the plot by hand.
std::string write_outputs(const TestReport& r, const std::string& out_dir, CsvStream& csv,
                          bool render_plots) {
  const std::string stem = r.name + (r.partial ? ".partial" : "");
  const std::string base = (fs::path(out_dir) / r.name).string();
  const std::string csv_path = (fs::path(out_dir) / (stem + ".csv")).string();
  const std::string gp = (fs::path(out_dir) / (stem + ".gp")).string();
  const std::string png = (fs::path(out_dir) / (stem + ".png")).string();
  const std::string svg = (fs::path(out_dir) / (stem + ".svg")).string();
  // A failed run must not leave an earlier run's complete files looking like its own.
  if (r.partial)
    for (const char* ext : {".csv", ".gp", ".png", ".svg", ".data.csv"}) remove_if_present(base + ext);

  csv.commit(csv_path);
  const std::string data_csv = (fs::path(out_dir) / (stem + ".data.csv")).string();
  if (r.overlay) {
    const std::string u = unit_of(r);
    // Only strains and the step are without dimension; the remaining overlay columns get the
    // stress unit of the model.
    write_file_atomic(data_csv, overlay_csv(*r.overlay, [&](const std::string& column) {
                        return is_strain_column(column) || column == "step" ? std::string("-") : u;
                      }));
  } else {
    // Without an overlay, a data file of the same name from an earlier run would look like part of
    // this one.
    remove_if_present(data_csv);
  }
  write_file_atomic(gp, gnuplot_script(r, stem));

  std::string text = "files         " + csv_path + " " + gp + (r.overlay ? " " + data_csv : "");
  // The plots of an earlier run must not stay beside this run's CSV.
  auto without_plot = [&](const char* why) {
    remove_if_present(png);
    remove_if_present(svg);
    return text + "\n              " + why + ": render the plot with  cd " + shell_quoted(out_dir) +
           " && gnuplot " + stem + ".gp";
  };
  if (!render_plots) return without_plot("--no-plot");
  if (!program_available(kGnuplot)) return without_plot("gnuplot was not found");
  // gnuplot runs in the output folder on plain file names, with no shell in
  // between; its remarks (an empty range on a flat panel) matter only when
  // it fails.
  const std::string png_tmp = temporary_name(png), svg_tmp = temporary_name(svg);
  // The output of gnuplot is collected in a file, so it can be shown on failure and dropped on
  // success.
  const std::string messages = temporary_name(gp + ".log");
  // Relative names, because gnuplot runs inside the output folder. They are defined before the
  // script is read, so its exists() tests keep them, and the pictures go to names such as
  // t1.png.tmp.
  const std::string variables = "data='" + stem + ".csv'; png='" +
                                temporary_name(stem + ".png") + "'; svg='" +
                                temporary_name(stem + ".svg") + "'";
  const bool rendered = run_program(kGnuplot, {"-e", variables, stem + ".gp"}, out_dir, messages);
  if (!rendered) {
    // The messages have to be read here, before the file that holds them is removed below.
    std::ifstream remarks(messages);
    std::cerr << remarks.rdbuf();
  }
  remove_if_present(messages);
  if (!rendered) {
    remove_if_present(png_tmp);
    remove_if_present(svg_tmp);
    return without_plot("gnuplot failed");
  }
  // The pictures get their final names only after gnuplot has succeeded, so a broken drawing does
  // not replace an earlier one halfway.
  commit_file(png_tmp, png);
  commit_file(svg_tmp, svg);
  return text + " " + png + " " + svg;
}

void print_checks(const std::vector<Check>& checks, std::ostream& out) {
  if (checks.empty()) return;
  out << "  " << std::left << std::setw(48) << "closed-form check" << std::right << std::setw(24)
      << "computed" << std::setw(24) << "closed form" << std::setw(12) << "rel. diff" << '\n';
  for (const Check& c : checks) {
    out << "  " << std::left << std::setw(48) << c.name << std::right << std::setw(24)
        << format_real(c.computed) << std::setw(24) << format_real(c.expected);
    // A note takes the place of the relative difference in the last column.
    if (c.note.empty()) out << std::setw(12) << format_real(c.deviation, 3);
    else out << "  (" << c.note << ")";
    out << '\n';
  }
}

// Prints the run as a few aligned lines from the digest alone, without going through the rows
// again. The first row is the starting state, so 101 rows are reported as 100 steps.
void print_summary(const TestReport& r, std::ostream& out) {
  const RunDigest& run = *r.run;
  out << r.name << ": model " << r.library->model_label(r.model) << " (" << r.model << "), "
      << (r.path->undrained ? "undrained" : "drained") << ", " << run.rows() - 1 << " steps, "
      << r.library->path() << '\n';
  const int x = shear_axis(r) ? kShear12 : kAxial;
  const char* x_name = shear_axis(r) ? "gamma12" : "eps11";
  const Row& end = run.last();
  // p' and q at the end are computed here from the last effective stresses, while the peak comes
  // ready from the digest.
  const Invariants e = invariants(end.state.sig);
  out << "  peak q        " << format_real(run.peak_q(), kSummaryDigits) << ", reached at step " << run.peak_step() << " (" << x_name << " " << format_real(run.peak_strain()[x], 6)
      << ")\n";
  out << "  end           step " << end.step << ": p' " << format_real(e.p, kSummaryDigits)
      << ", q " << format_real(e.q, kSummaryDigits) << ", Pw " << format_real(end.state.pw, kSummaryDigits)
      << ", " << x_name << " " << format_real(end.state.strain[x], 6) << ", eps_v "
      << format_real(end.state.strain[0] + end.state.strain[1] + end.state.strain[2], 6)
      << ", iPlastic " << end.state.iPlastic << '\n';
  out << "  steps         " << run.elastic() << " elastic, " << run.plastic() << " plastic, " << run.other()
      << (r.model == soil::kModelDP ? " at the apex" : " at the cut-off or a corner")
      << "; at most " << run.most_iterations() << " calls in a step\n";
  print_checks(r.checks, out);
}

} // namespace soillab

namespace soillab {
namespace {

// A UTF-8 byte-order mark, as some editors and spreadsheets put at the start of a CSV.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

// An empty cell between two commas is kept and later refused as not a number; nothing is added for
// a comma at the very end of the line.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream s(line);
  while (std::getline(s, cell, ',')) cells.push_back(cell);
  return cells;
}

// A cell: a decimal number, or one of the words the writer gives a value
// that is not finite ("nan", "-nan", "inf", "-inf"), in any case.
std::optional<double> read_cell(const std::string& cell) {
  // Plain numbers are tried first; the words come second because read_decimal refuses them on
  // purpose.
  if (const std::optional<double> v = read_decimal(cell)) return v;
  std::string word;
  for (char c : cell) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool negative = !word.empty() && word.front() == '-';
  if (!word.empty() && (word.front() == '-' || word.front() == '+')) word.erase(0, 1);
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (word == "inf" || word == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return std::nullopt;
}

Table read_csv(const std::string& path) {
  std::error_code ignored;
  // On some systems a folder opens like a file and fails only on reading, so it is ruled out first
  // to give a clear message.
  if (fs::is_directory(path, ignored)) throw InputError("cannot read '" + path + "': it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot read '" + path + "'");
  Table t;
  std::string line;
  if (!std::getline(in, line)) throw InputError("'" + path + "' is empty");
  // The array size includes the closing zero, so one less gives the 3 bytes of the mark. Left in
  // place, it would make the first column name differ from that of a file without the mark.
  if (line.rfind(kByteOrderMark, 0) == 0) line.erase(0, sizeof kByteOrderMark - 1);
  // The file is opened in binary, so the '\r' of a Windows line end is still there and would stick
  // to the last cell.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  t.header = split(line);
  long number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<double> values;
    for (const std::string& cell : split(line)) {
      const std::optional<double> v = read_cell(cell);
      if (!v) throw InputError(path + ":" + std::to_string(number) + ": not a number: '" + cell + "'");
      values.push_back(*v);
    }
    // compare_csv indexes each row by header position and relies on this check for it.
    if (values.size() != t.header.size())
      throw InputError(path + ":" + std::to_string(number) + ": wrong number of columns");
    t.rows.push_back(values);
  }
  return t;
}

// Two cells of which at least one is not finite are the same only when both
// are NaN or both are the same infinity; a relative difference cannot say it.
bool same_non_finite(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

} // namespace

// Compares two CSVs column by column. Different columns or an unreadable file throw InputError,
// while a different number of rows or too large a difference is a result, reported on out with
// kExitFailed.
int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out) {
  // Written as a negation so that a NaN tolerance is refused as well.
  if (!(tolerance >= 0.0)) throw InputError("--tol must not be negative (got " + format_real(tolerance, 3) + ")");
  const Table ta = read_csv(a), tb = read_csv(b);
  if (ta.header != tb.header) throw InputError("'" + a + "' and '" + b + "' have different columns");
  if (ta.rows.size() != tb.rows.size()) {
    out << "different number of rows: " << ta.rows.size() << " and " << tb.rows.size() << '\n';
    return kExitFailed;
  }
  double worst = 0.0;
  std::size_t worst_row = 0, worst_col = 0;
  // Cells not finite in one file and something else in the other, the first
  // of them in reading order.
  std::size_t non_finite = 0, first_row = 0, first_col = 0;
  for (std::size_t c = 0; c < ta.header.size(); ++c) {
    // The scale of a column is that of its finite values: one infinity must
    // not make every other difference in it vanish.
    double scale = 0.0;
    for (std::size_t r = 0; r < ta.rows.size(); ++r)
      for (double v : {ta.rows[r][c], tb.rows[r][c]})
        if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    for (std::size_t r = 0; r < ta.rows.size(); ++r) {
      const double x = ta.rows[r][c], y = tb.rows[r][c];
      if (!std::isfinite(x) || !std::isfinite(y)) {
        if (same_non_finite(x, y)) continue;
        // The outer loop goes by column, so a later column can still hold an earlier row; the
        // position is compared to find the first cell in reading order.
        if (non_finite == 0 || r < first_row || (r == first_row && c < first_col))
          first_row = r, first_col = c;
        ++non_finite;
        continue;
      }
      // Differences are measured against the largest value of the column in either file: 100
      // against 100.5 in a column that reaches 200 gives 0.5 / 200 = 0.0025. A small value in a
      // large column is thus not held to its own size. A scale of 0 means all finite values are
      // zero, and 1 avoids dividing 0 by 0.
      const double d = std::fabs(x - y) / (scale > 0.0 ? scale : 1.0);
      if (d > worst) worst = d, worst_row = r, worst_col = c;
    }
  }
  if (non_finite > 0)
    out << "non-finite difference at step " << format_real(ta.rows[first_row][0]) << ", column "
        << ta.header[first_col] << ": " << format_real(ta.rows[first_row][first_col]) << " against "
        << format_real(tb.rows[first_row][first_col]) << " (" << non_finite
        << (non_finite == 1 ? " cell" : " cells") << " in all)\n";
  out << "largest relative difference " << format_real(worst, 3);
  // With no difference the worst position was never set, so no column or step is named.
  if (worst > 0.0)
    out << " (column " << ta.header[worst_col] << ", step " << format_real(ta.rows[worst_row][0])
        << ")";
  // Non-finite mismatches do not enter worst and have to be tested separately; one of them fails
  // the comparison whatever the tolerance.
  const bool ok = worst <= tolerance && non_finite == 0;
  out << ", limit " << format_real(tolerance, 3) << ": " << (ok ? "match" : "DIFFER") << '\n';
  return ok ? kExitOk : kExitFailed;
}

} // namespace soillab
