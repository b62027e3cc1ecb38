#include "output.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>

#include "errors.h"
#include "columns.h"
#include "process.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;

constexpr double kPlotMargin = 1.1; // room beyond the largest p' on the q-p' panel
constexpr int kSummaryDigits = 15;
// On a perfectly plastic plateau q stays at its peak to the Newton tolerance;
// the peak is placed where q first comes this close to it.
constexpr double kPlateau = 1e-6;

// 1-based CSV columns the plot reads.
constexpr int kColEps11 = 2, kColEps22 = 3, kColEps33 = 4, kColEps12 = 5;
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

bool plain_file_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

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

void remove_if_present(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The measured points of a panel, from the overlay's CSV: " , data using
// X:Y ..." when the sheet has both quantities, else nothing.
std::string measured_points(const TestReport& r, const std::string& stem, const std::string& x,
                            const std::string& y, bool negate_y = false) {
  if (!r.overlay || r.overlay->control_values.empty()) return "";
  auto column_of = [&](const std::string& name) -> int {
    if (name == r.overlay->control) return 1;
    for (std::size_t c = 0; c < r.overlay->columns.size(); ++c)
      if (r.overlay->columns[c] == name) return 2 + 3 * static_cast<int>(c);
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

void check_file_stem(const std::string& stem) {
  const bool plain = !stem.empty() && stem.size() <= kMaxStem && stem.front() != '.' &&
                     std::all_of(stem.begin(), stem.end(), plain_file_character);
  if (!plain)
    throw InputError("the name '" + stem + "' is not a plain file name: use up to " +
                     std::to_string(kMaxStem) +
                     " letters, digits, '.', '_' and '-', not starting with '.'");
}

std::string plain_file_stem(const std::string& text) {
  std::string stem = text.substr(0, kMaxStem);
  for (char& c : stem)
    if (!plain_file_character(c)) c = '_';
  if (!stem.empty() && stem.front() == '.') stem.front() = '_';
  return stem.empty() ? "test" : stem;
}

std::string temporary_name(const std::string& path) { return path + ".tmp"; }

void commit_file(const std::string& temporary, const std::string& path) {
  std::error_code error;
#if defined(_WIN32)
  fs::remove(path, error); // rename does not replace an existing file there
#endif
  fs::rename(temporary, path, error);
  if (error) throw InputError("cannot write '" + path + "': " + error.message());
}

void write_file_atomic(const std::string& path, const std::string& content) {
  const std::string temporary = temporary_name(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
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
  if (r.path->undrained)
    for (int k = 0; k < kComponents; ++k) v.push_back(st.sig[k] + (k < 3 ? st.pw : 0.0));
  for (const std::string& name : added_lab_columns(kind)) v.push_back(lab_value(kind, name, st));
  return v;
}

std::string csv_header_line(const std::vector<CsvColumn>& columns) {
  std::string s;
  for (const CsvColumn& c : columns)
    s += (s.empty() ? "" : ",") + c.name + (c.unit.empty() ? "" : " [" + c.unit + "]");
  return s + '\n';
}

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

std::string csv_text(const TestReport& r) {
  std::string text = csv_header(r);
  for (const Row& row : r.result->rows) text += csv_row(r, row);
  return text;
}

std::string gnuplot_script(const TestReport& r, const std::string& stem) {
  double p_max = 0.0, p_min = 0.0, q_min = 0.0;
  for (const Row& row : r.result->rows) {
    const double p = invariants(row.state.sig).p;
    p_max = std::max(p_max, p);
    p_min = std::min(p_min, p);
    q_min = std::min(q_min, lab_value(r.path->kind, "q", row.state));
  }
  const bool signed_deviator = signed_q(r.path->kind);
  const std::string x_name = shear_axis(r) ? "gamma" : "eps_a";
  if (p_max <= 0.0) p_max = 1.0;
  const std::string u = r.library->stress_unit(r.model);
  const std::string x = shear_axis(r) ? "(column(" + std::to_string(kColEps12) + "))"
                                      : "(-column(" + std::to_string(kColEps11) + "))";
  const std::string x_label = shear_axis(r) ? "shear strain gamma12 [-]"
                                            : "axial strain eps11, compression positive [-]";
  const std::string volumetric = "(-(column(" + std::to_string(kColEps11) + ")+column(" +
                                 std::to_string(kColEps22) + ")+column(" +
                                 std::to_string(kColEps33) + ")))";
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
    << "  plot data skip 1 using " << kColP << ":" << kColQ << " with linespoints pt 7 ps 0.4 title \"path\"";
  for (const FailureLine& line : failure_lines(r.model, r.params)) {
    // With q signed, the extension side of the surface lies below the axis.
    const bool below = signed_deviator && line.side == FailureSide::Extension;
    if (below && q_min >= 0.0) continue; // off the panel: a compression test stays above the axis
    s << ", \\\n       (" << (below ? "-(" + line.expression + ")" : line.expression) << ") with lines dt 2 title "
      << gp_quote(line.title);
    if (signed_deviator && line.side == FailureSide::Both && q_min < 0.0)
      s << ", \\\n       (-(" << line.expression << ")) with lines dt 2 title " << gp_quote(line.title + ", extension");
  }
  s << measured_points(r, stem, "p'", "q") << "\n"
    << "  set autoscale x\n"
    << "  set key bottom right\n"
    << "  set xlabel " << gp_quote(x_label) << "\n"
    << "  plot data skip 1 using " << x << ":" << kColQ << " with lines title \"q\""
    << measured_points(r, stem, x_name, "q") << "\n"
    << "  set autoscale y\n"
    << "  set ylabel \"volumetric strain, compression positive [-]\"\n"
    << "  plot data skip 1 using " << x << ":" << volumetric << " with lines title \"eps_v\""
    << measured_points(r, stem, x_name, "eps_v") << "\n";
  if (r.path->undrained) {
    s << "  set ylabel \"Pw, tension positive [" << u << "]\"\n"
      << "  plot data skip 1 using " << x << ":" << kColPw << " with lines title \"Pw\""
      << measured_points(r, stem, x_name, "u", true) << "\n";
  } else {
    const std::vector<std::string> names = yield_names(r.model);
    s << "  set ylabel \"yield function after the step [" << u << "]\"\n  plot ";
    for (std::size_t k = 0; k < names.size(); ++k)
      s << (k ? ", " : "") << "data skip 1 using " << x << ":" << kColYield + static_cast<int>(k)
        << " with lines title " << gp_quote(names[k]);
    if (names.empty()) s << "0 notitle";
    s << "\n";
  }
  s << "  unset multiplot\n"
    << "  set output\n"
    << "}\n";
  return s.str();
}

std::string write_outputs(const TestReport& r, const std::string& out_dir) {
  std::error_code error;
  fs::create_directories(out_dir, error);
  if (error || !fs::is_directory(out_dir))
    throw InputError("cannot create output folder '" + out_dir + "'");

  const bool partial = r.result->failure.has_value();
  const std::string stem = r.name + (partial ? ".partial" : "");
  const std::string base = (fs::path(out_dir) / r.name).string();
  const std::string csv = (fs::path(out_dir) / (stem + ".csv")).string();
  const std::string gp = (fs::path(out_dir) / (stem + ".gp")).string();
  const std::string png = (fs::path(out_dir) / (stem + ".png")).string();
  const std::string svg = (fs::path(out_dir) / (stem + ".svg")).string();
  // A failed run must not leave an earlier run's complete files looking like its own.
  if (partial)
    for (const char* ext : {".csv", ".gp", ".png", ".svg", ".data.csv"}) remove_if_present(base + ext);

  write_file_atomic(csv, csv_text(r));
  const std::string data_csv = (fs::path(out_dir) / (stem + ".data.csv")).string();
  if (r.overlay) {
    const std::string u = unit_of(r);
    write_file_atomic(data_csv, overlay_csv(*r.overlay, [&](const std::string& column) {
                        return is_strain_column(column) || column == "step" ? std::string("-") : u;
                      }));
  } else {
    remove_if_present(data_csv);
  }
  write_file_atomic(gp, gnuplot_script(r, stem));

  std::string text = "files         " + csv + " " + gp + (r.overlay ? " " + data_csv : "");
  // The plots of an earlier run must not stay beside this run's CSV.
  auto without_plot = [&](const char* why) {
    remove_if_present(png);
    remove_if_present(svg);
    return text + "\n              " + why + ": render the plot with  cd " + shell_quoted(out_dir) +
           " && gnuplot " + stem + ".gp";
  };
  if (!program_available(kGnuplot)) return without_plot("gnuplot was not found");
  // gnuplot runs in the output folder on plain file names, with no shell in
  // between; its remarks (an empty range on a flat panel) matter only when
  // it fails.
  const std::string png_tmp = temporary_name(png), svg_tmp = temporary_name(svg);
  const std::string messages = temporary_name(gp + ".log");
  const std::string variables = "data='" + stem + ".csv'; png='" +
                                temporary_name(stem + ".png") + "'; svg='" +
                                temporary_name(stem + ".svg") + "'";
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

void print_checks(const std::vector<Check>& checks, std::ostream& out) {
  if (checks.empty()) return;
  out << "  " << std::left << std::setw(48) << "closed-form check" << std::right << std::setw(24)
      << "computed" << std::setw(24) << "closed form" << std::setw(12) << "rel. diff" << '\n';
  for (const Check& c : checks) {
    out << "  " << std::left << std::setw(48) << c.name << std::right << std::setw(24)
        << format_real(c.computed) << std::setw(24) << format_real(c.expected);
    if (c.note.empty()) out << std::setw(12) << format_real(c.deviation, 3);
    else out << "  (" << c.note << ")";
    out << '\n';
  }
}

void print_summary(const TestReport& r, std::ostream& out) {
  const std::vector<Row>& rows = r.result->rows;
  out << r.name << ": model " << r.library->model_label(r.model) << " (" << r.model << "), "
      << (r.path->undrained ? "undrained" : "drained") << ", " << rows.size() - 1 << " steps, "
      << r.library->path() << '\n';
  double peak_q = 0.0;
  int elastic = 0, plastic = 0, apex = 0, iterations = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    peak_q = std::max(peak_q, invariants(rows[k].state.sig).q);
    iterations = std::max(iterations, rows[k].iterations);
    if (k == 0) continue;
    const int ip = rows[k].state.iPlastic;
    (ip == 0 ? elastic : ip == 1 ? plastic : apex) += 1;
  }
  std::size_t peak_row = 0;
  while (invariants(rows[peak_row].state.sig).q < peak_q * (1.0 - kPlateau)) ++peak_row;
  const int x = shear_axis(r) ? kShear12 : kAxial;
  const char* x_name = shear_axis(r) ? "gamma12" : "eps11";
  const Row& peak = rows[peak_row];
  const Row& end = rows.back();
  const Invariants e = invariants(end.state.sig);
  out << "  peak q        " << format_real(peak_q, kSummaryDigits) << ", reached at step " << peak.step << " (" << x_name << " " << format_real(peak.state.strain[x], 6)
      << ")\n";
  out << "  end           step " << end.step << ": p' " << format_real(e.p, kSummaryDigits)
      << ", q " << format_real(e.q, kSummaryDigits) << ", Pw " << format_real(end.state.pw, kSummaryDigits)
      << ", " << x_name << " " << format_real(end.state.strain[x], 6) << ", eps_v "
      << format_real(end.state.strain[0] + end.state.strain[1] + end.state.strain[2], 6)
      << ", iPlastic " << end.state.iPlastic << '\n';
  out << "  steps         " << elastic << " elastic, " << plastic << " plastic, " << apex
      << (r.model == soil::kModelDP ? " at the apex" : " at the cut-off or a corner")
      << "; at most " << iterations << " calls in a step\n";
  print_checks(r.checks, out);
}

} // namespace soillab

namespace soillab {
namespace {

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream s(line);
  while (std::getline(s, cell, ',')) cells.push_back(cell);
  return cells;
}

Table read_csv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError("cannot read '" + path + "'");
  Table t;
  std::string line;
  if (!std::getline(in, line)) throw InputError("'" + path + "' is empty");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  t.header = split(line);
  long number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<double> values;
    for (const std::string& cell : split(line)) {
      char* end = nullptr;
      const double v = std::strtod(cell.c_str(), &end);
      if (cell.empty() || *end != '\0')
        throw InputError(path + ":" + std::to_string(number) + ": not a number: '" + cell + "'");
      values.push_back(v);
    }
    if (values.size() != t.header.size())
      throw InputError(path + ":" + std::to_string(number) + ": wrong number of columns");
    t.rows.push_back(values);
  }
  return t;
}

} // namespace

int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out) {
  const Table ta = read_csv(a), tb = read_csv(b);
  if (ta.header != tb.header) throw InputError("'" + a + "' and '" + b + "' have different columns");
  if (ta.rows.size() != tb.rows.size()) {
    out << "different number of rows: " << ta.rows.size() << " and " << tb.rows.size() << '\n';
    return kExitFailed;
  }
  double worst = 0.0;
  std::size_t worst_row = 0, worst_col = 0;
  for (std::size_t c = 0; c < ta.header.size(); ++c) {
    double scale = 0.0;
    for (std::size_t r = 0; r < ta.rows.size(); ++r)
      scale = std::max({scale, std::fabs(ta.rows[r][c]), std::fabs(tb.rows[r][c])});
    for (std::size_t r = 0; r < ta.rows.size(); ++r) {
      const double d = std::fabs(ta.rows[r][c] - tb.rows[r][c]) / (scale > 0.0 ? scale : 1.0);
      if (d > worst) worst = d, worst_row = r, worst_col = c;
    }
  }
  out << "largest relative difference " << format_real(worst, 3);
  if (worst > 0.0)
    out << " (column " << ta.header[worst_col] << ", step " << format_real(ta.rows[worst_row][0])
        << ")";
  const bool ok = worst <= tolerance;
  out << ", limit " << format_real(tolerance, 3) << ": " << (ok ? "match" : "DIFFER") << '\n';
  return ok ? kExitOk : kExitFailed;
}

} // namespace soillab
