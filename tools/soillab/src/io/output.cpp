#include "io/output.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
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

#include "core/errors.h"
#include "io/input_file.h"
#include "io/columns.h"
#include "io/metadata.h"
#include "core/model_facts.h"
#include "core/path_shape.h"
#include "io/name_lock.h"
#include "io/numbers.h"
#include "io/process.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;

constexpr double kPlotMargin = 1.1; // room beyond the largest p' on the q-p' panel
constexpr double kDegreeInPlot = 3.14159265358979323846 / 180.0;
constexpr int kSummaryDigits = 15;
// Points of a path a panel of the plot draws at most: a panel is some 600
// pixels wide, and beyond this a longer run only makes the SVG heavier. A
// longer run is drawn through every Nth row.
constexpr std::size_t kPlotPoints = 5000;

// Picture sizes by panels: one, a row of two or three, two rows of two.
constexpr int kSinglePanel[2] = {900, 650};
constexpr int kPanelRow = 620, kPanelWidth = 600;
constexpr int kPanelGrid[2] = {1400, 1000};
// Parameters in a plot's title: six significant digits read, 17 are noise.
constexpr int kTitleDigits = 6;
// The width a title character takes, in pixels, with room to spare: a title
// is wrapped to the picture's width by it.
constexpr int kTitleCharPixels = 9;
// State variables drawn, a panel each; the CSV holds them all.
constexpr std::size_t kStatePanels = 4;

// The unit as written, markup included, for the plots.
std::string marked_unit(const TestReport& r) { return r.unit.empty() ? r.library->stress_unit(r.model) : r.unit; }

// The strain the plot puts on its horizontal axes: axial compression, or the
// shear strain of a simple-shear test.
bool shear_axis(const TestReport& r) { return r.path->kind == TestKind::Shear; }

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
std::string measured_points(const TestReport& r, const std::string& stem, const std::string& x, const std::string& y) {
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
         std::to_string(cy) + " with points pt 6 ps 0.8 lc rgb \"black\" title \"measured\"";
}

} // namespace

std::string gp_quote(const std::string& s, std::string_view escaped) {
  std::string t;
  for (char c : s) {
    if (c == '\\')
      t += '/';
    else if (c == '"')
      t += "\\\"";
    else if (escaped.find(c) != std::string_view::npos)
      t += std::string("\\\\") + c;
    else
      t += c;
  }
  return "\"" + t + "\"";
}

// Gnuplot text of a label or a title, in double quotes, for enhanced text
// mode: the characters that mode gives a meaning are escaped, so that only
// what unit markup makes (a superscript) is not shown as written.
std::string gp_text(const std::string& s) { return gp_quote(s, kEnhancedMarkup); }

// A unit as the catalogue means it, in enhanced text: "F/L^2#" is F/L with
// the 2 raised ('#' is the catalogue's own markup and not shown).
std::string gp_unit(const std::string& unit) {
  std::string u = unit;
  if (!u.empty() && u.back() == '#') u.pop_back();
  std::string t;
  for (std::size_t k = 0; k < u.size(); ++k) {
    const char c = u[k];
    if (c == '^' && k + 1 < u.size() && (std::isdigit(static_cast<unsigned char>(u[k + 1])) || u[k + 1] == '-')) {
      std::size_t end = k + 2;
      while (end < u.size() && std::isdigit(static_cast<unsigned char>(u[end]))) ++end;
      t += "^{" + u.substr(k + 1, end - k - 1) + "}";
      k = end - 1;
    } else if (c == '"') {
      t += "\\\"";
    } else if (c == '\\' || std::string_view(kEnhancedMarkup).find(c) != std::string_view::npos) {
      t += std::string("\\\\") + c;
    } else {
      t += c;
    }
  }
  return t;
}

// A label with a unit: the text escaped, the unit in brackets.
std::string gp_label(const std::string& text, const std::string& unit) {
  const std::string quoted = gp_text(text);
  return quoted.substr(0, quoted.size() - 1) + " [" + gp_unit(unit) + "]\"";
}

std::string format_real(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

std::string shortest_real(double v) {
  std::string s;
  append_shortest(s, v);
  return s;
}

void check_file_stem(const std::string& stem) {
  const bool plain = !stem.empty() && stem.size() <= kMaxStem && stem.front() != '.' &&
                     std::all_of(stem.begin(), stem.end(), plain_file_character);
  if (!plain)
    throw InputError("the name '" + printable(stem) + "' is not a plain file name: use up to " +
                     std::to_string(kMaxStem) + " letters, digits, '.', '_' and '-', not starting with '.'");
}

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
  if (error || !fs::is_directory(dir))
    throw InputError("cannot create folder '" + dir + "'" + (error ? ": " + error.message() : ""));
}

void check_writable(const std::string& dir, const std::string& file_name) {
  const std::string probe = temporary_name((fs::path(dir) / file_name).string());
  std::FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f)
    throw InputError("cannot write in the output folder '" + dir + "' (creating a temporary file for " + file_name +
                     "): " + std::strerror(errno));
  std::fclose(f);
  remove_if_present(probe);
}

std::string temporary_suffix() {
  static std::atomic<unsigned long> made{0};
  return "." + std::to_string(process_id()) + "-" + std::to_string(++made) + ".tmp";
}

std::string temporary_name(const std::string& path) { return path + temporary_suffix(); }

void commit_file(const std::string& temporary, const std::string& path) {
  std::error_code error;
#if defined(_WIN32)
  fs::remove(path, error); // rename does not replace an existing file there
#endif
  fs::rename(temporary, path, error);
  if (error) throw InputError("cannot write '" + path + "': " + error.message());
}

void write_whole_file(const std::string& file, const std::string& content, const std::string& shown) {
  // errno is taken right after the call that failed: a later one may change it.
  std::string why;
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw InputError("cannot write '" + shown + "': " + std::strerror(errno));
  if (std::fwrite(content.data(), 1, content.size(), f) != content.size()) why = std::strerror(errno);
  if (std::fflush(f) != 0 && why.empty()) why = std::strerror(errno);
  if (std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) throw InputError("cannot write '" + shown + "': " + why);
}

std::string write_temporary(const std::string& path, const std::string& content, const std::string& suffix) {
  std::string temporary = path + suffix;
  try {
    write_whole_file(temporary, content, path);
  } catch (const InputError&) {
    remove_if_present(temporary);
    throw;
  }
  return temporary;
}

void write_file_atomic(const std::string& path, const std::string& content) {
  commit_file(write_temporary(path, content), path);
}

std::vector<std::string> observable_columns(TestKind kind, OurModel ours, bool undrained,
                                            const std::vector<ParamInfo>& state_vars) {
  std::vector<std::string> names;
  if (kind != TestKind::Custom) {
    names = observed_columns(kind);
    for (const std::string& v : state_column_names(state_vars)) names.push_back(v);
    return names;
  }
  for (const CsvColumn& c : csv_columns(kind, ours, undrained, "", state_vars))
    if (c.name != control_column(kind)) names.push_back(c.name);
  return names;
}

std::string unit_of(const TestReport& r) { return plain_unit(marked_unit(r)); }

std::vector<CsvColumn> csv_columns(const TestReport& r) {
  return csv_columns(r.path->kind, r.ours, r.path->undrained, unit_of(r), r.state_vars);
}

namespace {
// The columns before the state variables.
std::vector<CsvColumn> fixed_columns(TestKind kind, OurModel ours, bool undrained, const std::string& u) {
  std::vector<CsvColumn> c;
  c.push_back({"step", "", true});
  c.push_back({"stage", "", true});
  for (const char* k : kComponentNames) c.push_back({std::string("eps") + k, "-", false});
  for (const char* k : kComponentNames) c.push_back({std::string("sig") + k, u, false});
  c.push_back({"Pw", u, false});
  c.push_back({"p'", u, false});
  c.push_back({"q", u, false});
  c.push_back({"iPlastic", "-", true});
  for (const std::string& y : yield_names(ours)) c.push_back({y, u, false});
  if (undrained)
    for (const char* k : kComponentNames) c.push_back({std::string("sigtot") + k, u, false});
  for (const std::string& name : added_lab_columns(kind)) c.push_back({name, is_strain_column(name) ? "-" : u, false});
  c.push_back({"iterations", "", true});
  return c;
}

// Names every test kind's fixed columns may take, and those a sheet may give.
bool taken_name(const std::string& name) {
  static const std::vector<std::string> taken = [] {
    std::vector<std::string> names;
    for (TestKind kind :
         {TestKind::Triaxial, TestKind::Oedometer, TestKind::Isotropic, TestKind::Shear, TestKind::Custom}) {
      for (const CsvColumn& c : fixed_columns(kind, OurModel::None, true, "")) names.push_back(c.name);
      names.push_back(control_column(kind));
    }
    return names;
  }();
  return std::find(taken.begin(), taken.end(), name) != taken.end();
}

// A header cell holds no separator, quote or unit bracket.
std::string plain_header_text(std::string text) {
  for (char& ch : text)
    if (ch == ',' || ch == '"' || ch == '[' || ch == ']' || static_cast<unsigned char>(ch) < ' ') ch = '_';
  return text;
}

} // namespace

std::vector<std::string> state_column_names(const std::vector<ParamInfo>& state_vars) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < state_vars.size(); ++k) {
    std::string name = plain_header_text(state_vars[k].name);
    const bool repeated = std::find(names.begin(), names.end(), name) != names.end();
    if (name.empty() || repeated || taken_name(name)) name = "sv" + std::to_string(k + 1);
    names.push_back(name);
  }
  return names;
}

int state_column_index(const std::vector<std::string>& state_names, const std::string& name) {
  const auto at = std::find(state_names.begin(), state_names.end(), name);
  return at == state_names.end() ? -1 : static_cast<int>(at - state_names.begin());
}

double observed_value(TestKind kind, int state_index, const std::string& name, const PointState& state) {
  return state_index >= 0 ? state.statev[static_cast<std::size_t>(state_index)] : lab_value(kind, name, state);
}

std::vector<CsvColumn> csv_columns(TestKind kind, OurModel ours, bool undrained, const std::string& u,
                                   const std::vector<ParamInfo>& state_vars) {
  std::vector<CsvColumn> c = fixed_columns(kind, ours, undrained, u);
  const std::vector<std::string> names = state_column_names(state_vars);
  for (std::size_t k = 0; k < names.size(); ++k)
    c.push_back({names[k], plain_header_text(plain_unit(state_vars[k].unit)), false});
  return c;
}

std::vector<double> csv_values(const TestReport& r, const Row& row) {
  const PointState& st = row.state;
  const TestKind kind = r.path->kind;
  std::vector<double> v;
  v.push_back(row.step);
  v.push_back(row.stage);
  v.insert(v.end(), st.strain.begin(), st.strain.end());
  v.insert(v.end(), st.sig.begin(), st.sig.end());
  v.push_back(st.pw);
  v.push_back(lab_value(kind, "p'", st));
  v.push_back(lab_value(kind, "q", st));
  v.push_back(st.iPlastic);
  for (double f : yield_values(r.ours, r.params, st.sig)) v.push_back(f);
  if (r.path->undrained)
    for (int k = 0; k < kComponents; ++k) v.push_back(st.sig[k] + (k < 3 ? st.pw : 0.0));
  for (const std::string& name : added_lab_columns(kind)) v.push_back(lab_value(kind, name, st));
  v.push_back(row.iterations);
  for (std::size_t k = 0; k < r.state_vars.size(); ++k) v.push_back(st.statev[k]);
  return v;
}

std::string csv_header_line(const std::vector<CsvColumn>& columns) {
  std::string s;
  for (const CsvColumn& c : columns) s += (s.empty() ? "" : ",") + c.name + (c.unit.empty() ? "" : " [" + c.unit + "]");
  return s + '\n';
}

void append_csv_line(std::string& line, const std::vector<CsvColumn>& columns, const std::vector<double>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) line += ',';
    if (columns[k].integer)
      append_integer(line, static_cast<long long>(values[k]));
    else
      append_shortest(line, values[k]);
  }
  line += '\n';
}

std::string csv_line(const std::vector<CsvColumn>& columns, const std::vector<double>& values) {
  std::string s;
  append_csv_line(s, columns, values);
  return s;
}

std::string csv_header(const TestReport& r) { return csv_header_line(csv_columns(r)); }

std::string csv_row(const TestReport& r, const Row& row) { return csv_line(csv_columns(r), csv_values(r, row)); }

std::size_t csv_rows(std::size_t rows, int every) {
  if (rows == 0) return 0;
  const std::size_t steps = rows - 1, n = static_cast<std::size_t>(std::max(every, 1));
  return 1 + steps / n + (steps % n ? 1 : 0);
}

namespace {

// The panels of a test's plot, each a set of gnuplot commands drawn from
// the CSV by column name.
class PlotScript {
 public:
  PlotScript(const TestReport& r, const std::string& stem) : r_(r), stem_(stem), columns_(csv_columns(r)) {
    const std::size_t every = (csv_rows(r.run->rows(), r.every) + kPlotPoints - 1) / kPlotPoints;
    data_ = "data skip 1" + (every > 1 ? " every " + std::to_string(every) : std::string());
    unit_ = marked_unit(r);
  }

  // A column as gnuplot's using reads it: its number, or an expression of
  // the tensor columns where the CSV has no laboratory column of that name.
  std::string value(const std::string& name) const {
    if (const int n = number(name)) return std::to_string(n);
    auto col = [&](const char* c) { return "column(" + std::to_string(number(c)) + ")"; };
    if (name == "eps_a") return "(-" + col("eps11") + ")";
    if (name == "eps_v") return "(-(" + col("eps11") + "+" + col("eps22") + "+" + col("eps33") + "))";
    if (name == "gamma") return "(" + col("eps12") + ")";
    if (name == "sig_v" || name == "sig_a") return "(-" + col("sig11") + ")";
    if (name == "sig_r") return "(-(" + col("sig22") + "+" + col("sig33") + ")/2)";
    if (name == "u") return "(-" + col("Pw") + ")";
    // The deviator of axis 1 against the mean of the other two, signed,
    // where the CSV's q is sqrt(3 J2): a cyclic path shows its extension side.
    if (name == "q_axial")
      return signed_q(r_.path->kind) ? value("q")
                                     : "(-" + col("sig11") + "+(" + col("sig22") + "+" + col("sig33") + ")/2)";
    return "0";
  }

  std::string curve(const std::string& x, const std::string& y, const std::string& title,
                    const std::string& style = "with lines lw 1.5") const {
    return data_ + " using " + value(x) + ":" + value(y) + " " + style + " title " + gp_text(title);
  }

  // One panel: labels, then the curves (with the measured points of the
  // same two quantities when a sheet was given).
  void panel(const std::string& x_label, const std::string& y_label, std::vector<std::string> curves,
             const std::string& x = "", const std::string& y = "", const std::string& ranges = "") {
    std::ostringstream p;
    p << "  set xlabel " << x_label << "\n  set ylabel " << y_label << "\n";
    if (ranges.empty())
      p << "  set autoscale xy\n";
    else
      p << ranges;
    p << "  plot ";
    for (std::size_t k = 0; k < curves.size(); ++k) p << (k ? ", \\\n       " : "") << curves[k];
    if (!x.empty()) p << measured_points(r_, stem_, x, y);
    p << "\n";
    panels_.push_back(p.str());
  }

  // q against p' with the model's failure lines.
  void stress_path() {
    const double p_min = std::min(0.0, r_.run->p_min());
    double p_max = std::max(0.0, r_.run->p_max());
    if (p_max <= 0.0) p_max = 1.0;
    const bool signed_deviator = signed_q(r_.path->kind) || r_.path->kind == TestKind::Custom;
    const double q_min = signed_deviator ? std::min(0.0, r_.run->axial_q_min()) : 0.0;
    std::vector<std::string> curves = {
        curve("p'", signed_deviator ? "q_axial" : "q", "stress path", "with linespoints pt 7 ps 0.4 lw 1.5")};
    for (const FailureLine& line : failure_lines(r_.ours, r_.params)) {
      // With q signed, the extension side of the surface lies below the axis.
      const bool below = signed_deviator && line.side == FailureSide::Extension;
      if (below && q_min >= 0.0) continue; // off the panel: a compression test stays above the axis
      curves.push_back("(" + (below ? "-(" + line.expression + ")" : line.expression) + ") with lines dt 2 title " +
                       gp_text(line.title));
      if (signed_deviator && line.side == FailureSide::Both && q_min < 0.0)
        curves.push_back("(-(" + line.expression + ")) with lines dt 2 title " + gp_text(line.title + ", extension"));
    }
    const std::string ranges = "  set xrange [" + format_real(p_min) + ":" + format_real(kPlotMargin * p_max) +
                               "]\n  set yrange [" + (q_min < 0.0 ? "*" : "0") + ":*]\n";
    panel(gp_label("mean effective stress p'", unit_), gp_label(signed_deviator ? "q = s'a - s'r" : "q", unit_), curves,
          "p'", "q", ranges);
  }

  void yield_functions(const std::string& x, const std::string& x_label) {
    std::vector<std::string> curves;
    for (const std::string& name : yield_names(r_.ours)) curves.push_back(curve(x, name, name));
    panel(x_label, gp_label("yield function after the step", unit_), curves);
  }

  // A panel per state variable of the model, the first kStatePanels of
  // them, against the test's own abscissa.
  void state_variables(const std::string& x, const std::string& x_label) {
    const std::vector<std::string> names = state_column_names(r_.state_vars);
    for (std::size_t k = 0; k < names.size() && k < kStatePanels; ++k)
      panel(x_label, gp_label("state variable " + names[k], r_.state_vars[k].unit), {curve(x, names[k], names[k])}, x,
            names[k]);
  }

  std::string text() const {
    const std::size_t n = panels_.size();
    // One row of up to three panels, two rows of two, or rows of three.
    const int rows = n < 4 ? 1 : n == 4 ? 2 : static_cast<int>((n + 2) / 3);
    const int cols = n < 4 ? static_cast<int>(n) : n == 4 ? 2 : 3;
    const int width = n == 1 ? kSinglePanel[0] : n < 4 ? kPanelWidth * cols : n == 4 ? kPanelGrid[0] : kPanelWidth * 3;
    const int height = n == 1 ? kSinglePanel[1] : n < 4 ? kPanelRow : n == 4 ? kPanelGrid[1] : kPanelRow * rows;
    const std::string layout = std::to_string(rows) + "," + std::to_string(cols);
    const std::string size = std::to_string(width) + "," + std::to_string(height);
    std::ostringstream s;
    s << "# The plot of the soillab test " << stem_ << ", one panel a quantity of its laboratory sheet.\n"
      << "# Render in this folder with\n"
      << "#   gnuplot " << stem_ << ".gp\n"
      << "if (!exists(\"data\")) data = " << gp_quote(stem_ + ".csv") << "\n"
      << "if (!exists(\"png\")) png = " << gp_quote(stem_ + ".png") << "\n"
      << "if (!exists(\"svg\")) svg = " << gp_quote(stem_ + ".svg") << "\n"
      << "set datafile separator ','\n"
      << "set grid\n"
      << "set key outside below horizontal\n"
      << "do for [pass = 1:2] {\n"
      << "  if (pass == 1) {\n"
      << "    if (strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0) {\n"
      << "      set terminal pngcairo size " << size << " enhanced\n"
      << "    } else {\n"
      << "      set terminal png size " << size << " enhanced\n"
      << "    }\n"
      << "    set output png\n"
      << "  } else {\n"
      << "    set terminal svg size " << size << " enhanced\n"
      << "    set output svg\n"
      << "  }\n"
      << "  set multiplot layout " << layout << " title " << title(width) << "\n";
    for (const std::string& p : panels_) s << p;
    s << "  unset multiplot\n"
      << "  set output\n"
      << "}\n";
    return s.str();
  }

  const std::string& unit() const { return unit_; }

 private:
  int number(const std::string& name) const {
    for (std::size_t k = 0; k < columns_.size(); ++k)
      if (columns_[k].name == name) return static_cast<int>(k) + 1;
    return 0;
  }

  // The test, the model and its parameters with their units, wrapped into
  // lines the picture's width holds.
  std::string title(int width) const {
    const Library& library = *r_.library;
    const ModelInfo* info = library.entry(r_.model);
    // The catalogue's names, or the positions given without one.
    std::vector<std::string> names;
    if (info)
      for (const ParamInfo& p : info->params) names.push_back(p.name);
    else if (r_.info)
      names = r_.info->parameter_names;
    // Each piece as enhanced text, with its length as shown.
    std::vector<std::pair<std::string, std::size_t>> pieces;
    auto add = [&](const std::string& plain, const std::string& unit) {
      const std::string quoted = gp_text(plain);
      const std::string shown_unit = unit.empty() || unit == "-" ? "" : " " + gp_unit(unit);
      pieces.emplace_back(quoted.substr(1, quoted.size() - 2) + shown_unit,
                          plain.size() + (shown_unit.empty() ? 0 : plain_unit(unit).size() + 1));
    };
    add(stem_ + ": model " + library.model_label(r_.model), "");
    for (std::size_t k = 0; k < names.size(); ++k) {
      // A stress-like parameter is in the unit the user names the stresses in.
      std::string unit = info ? info->params[k].unit : "";
      if (!r_.unit.empty() && is_stress_unit(unit)) unit = r_.unit;
      add(names[k] + " " + format_real(r_.params[k], kTitleDigits), unit);
    }
    const std::size_t line_length = static_cast<std::size_t>(width / kTitleCharPixels);
    std::string text = "\"", line;
    std::size_t shown = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::string separator = k == 0 ? "" : ", ";
      if (k > 0 && shown + separator.size() + pieces[k].second > line_length) {
        text += line + ",\\n";
        line.clear();
        shown = 0;
      } else {
        line += separator;
        shown += separator.size();
      }
      line += pieces[k].first;
      shown += pieces[k].second;
    }
    return text + line + "\"";
  }

  const TestReport& r_;
  std::string stem_;
  std::vector<CsvColumn> columns_;
  std::string data_, unit_;
  std::vector<std::string> panels_;
};

// Lines of the sig'r against sig'a panel of the oedometer of our models:
// the elastic K0 = nu/(1 - nu), and the active side of the failure surface.
std::vector<std::string> k0_lines(const TestReport& r) {
  const std::array<double, kProps>& p = r.params;
  const double nu = p[1];
  std::vector<std::string> lines;
  if (r.ours != OurModel::None && nu < 1.0)
    lines.push_back("(" + format_real(nu / (1.0 - nu)) + "*x) with lines dt 3 title " +
                    gp_text("elastic K0 = nu/(1 - nu)"));
  if (r.ours == OurModel::MC) {
    const double s = std::sin(p[3] * kDegreeInPlot), cc = p[2] * std::cos(p[3] * kDegreeInPlot);
    lines.push_back("((x*" + format_real(1.0 - s) + " - " + format_real(2.0 * cc) + ")/" + format_real(1.0 + s) +
                    ") with lines dt 2 title " + gp_text("failure, active side"));
  } else if (r.ours == OurModel::DP) {
    const double alpha = p[2], c = p[4];
    lines.push_back("((x*" + format_real(1.0 - alpha / 3.0) + " - " + format_real(c) + ")/" +
                    format_real(1.0 + 2.0 * alpha / 3.0) + ") with lines dt 2 title " +
                    gp_text("failure, active side"));
  }
  return lines;
}

} // namespace

// The panels of an oedometer: the compression curve, sig'r against sig'a
// with the K0 lines, the stress path.
void oedometer_panels(PlotScript& plot, const TestReport& r, const std::string& axial) {
  const std::string& u = plot.unit();
  plot.panel(axial, gp_label("axial effective stress sig'a, compression positive", u),
             {plot.curve("eps_a", "sig_a", "sig'a")}, "eps_a", "sig_a");
  std::vector<std::string> k0 = {plot.curve("sig_a", "sig_r", "sig'r")};
  for (const std::string& line : k0_lines(r)) k0.push_back(line);
  plot.panel(gp_label("axial effective stress sig'a", u), gp_label("radial effective stress sig'r", u), k0, "sig_a",
             "sig_r", "  set xrange [0:*]\n  set yrange [0:*]\n");
  plot.stress_path();
}

void isotropic_panels(PlotScript& plot) {
  plot.panel(gp_label("mean effective stress p'", plot.unit()),
             gp_label("volumetric strain eps_v, compression positive", "-"), {plot.curve("p'", "eps_v", "eps_v")}, "p'",
             "eps_v");
}

std::string gnuplot_script(const TestReport& r, const std::string& stem) {
  PlotScript plot(r, stem);
  const std::string& u = plot.unit();
  const std::string axial = gp_label("axial strain eps_a, compression positive", "-");
  // A path of the user's is drawn as the standard test it is like.
  const PathShape shape = r.path->kind == TestKind::Custom ? path_shape(*r.path) : PathShape::General;
  switch (r.path->kind) {
    case TestKind::Triaxial:
      plot.panel(axial, gp_label("deviator q = s'a - s'r", u), {plot.curve("eps_a", "q", "q")}, "eps_a", "q");
      plot.panel(axial, gp_label("volumetric strain eps_v, compression positive", "-"),
                 {plot.curve("eps_a", "eps_v", "eps_v")}, "eps_a", "eps_v");
      plot.stress_path();
      if (r.path->undrained)
        plot.panel(axial, gp_label("excess pore pressure u = -Pw, compression positive", u),
                   {plot.curve("eps_a", "u", "u")}, "eps_a", "u");
      break;
    case TestKind::Oedometer: oedometer_panels(plot, r, axial); break;
    case TestKind::Isotropic: isotropic_panels(plot); break;
    case TestKind::Shear: {
      const std::string gamma = gp_label("shear strain gamma", "-");
      plot.panel(gamma, gp_label("shear stress tau", u), {plot.curve("gamma", "tau", "tau")}, "gamma", "tau");
      plot.panel(gamma, gp_label("vertical strain eps_a, compression positive", "-"),
                 {plot.curve("gamma", "eps_a", "eps_a")}, "gamma", "eps_a");
      plot.panel(gp_label("vertical effective stress sig'v, compression positive", u), gp_label("shear stress tau", u),
                 {plot.curve("sig_v", "tau", "stress path", "with linespoints pt 7 ps 0.4 lw 1.5")}, "", "",
                 "  set xrange [0:*]\n  set autoscale y\n");
      break;
    }
    case TestKind::Custom:
      if (shape == PathShape::OedometerLike) {
        oedometer_panels(plot, r, axial);
        break;
      }
      if (shape == PathShape::IsotropicLike) {
        isotropic_panels(plot);
        break;
      }
      if (shape == PathShape::Cyclic) {
        // The loops first: the deviator against the axial strain, both sides.
        plot.panel(axial, gp_label("deviator s'a - s'r", u), {plot.curve("eps_a", "q_axial", "s'a - s'r")});
        plot.stress_path();
      } else {
        plot.stress_path();
        plot.panel(axial, gp_label("deviator s'a - s'r", u), {plot.curve("eps_a", "q_axial", "s'a - s'r")});
      }
      plot.panel(axial, gp_label("volumetric strain eps_v, compression positive", "-"),
                 {plot.curve("eps_a", "eps_v", "eps_v")}, "eps_a", "eps_v");
      if (r.path->undrained)
        plot.panel(axial, gp_label("excess pore pressure u = -Pw, compression positive", u),
                   {plot.curve("eps_a", "u", "u")}, "eps_a", "u");
      else if (r.ours != OurModel::None)
        plot.yield_functions("eps_a", axial);
      break;
  }
  const bool shear = r.path->kind == TestKind::Shear,
             isotropic = r.path->kind == TestKind::Isotropic || shape == PathShape::IsotropicLike;
  plot.state_variables(shear       ? "gamma"
                       : isotropic ? "p'"
                                   : "eps_a",
                       shear       ? gp_label("shear strain gamma", "-")
                       : isotropic ? gp_label("mean effective stress p'", u)
                                   : axial);
  return plot.text();
}

CsvStream::CsvStream(const TestReport& report, const std::string& out_dir)
    : report_(report),
      columns_(csv_columns(report)),
      shown_((fs::path(out_dir) / (report.name + ".csv")).string()),
      temporary_(temporary_name(shown_)),
      every_(std::max(report.every, 1)) {
  file_ = std::fopen(temporary_.c_str(), "wb");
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

void CsvStream::commit(const std::string& path) {
  if (pending_) put(*pending_);
  pending_.reset();
  std::string why;
  if (std::fflush(file_) != 0) why = std::strerror(errno);
  if (std::fclose(file_) != 0 && why.empty()) why = std::strerror(errno);
  file_ = nullptr;
  if (!why.empty()) throw InputError("cannot write '" + shown_ + "': " + why);
  commit_file(temporary_, path);
  temporary_.clear();
}

std::string write_outputs(const TestReport& r, const std::string& out_dir, CsvStream& csv, bool render_plots) {
  const std::string stem = r.name + (r.partial ? ".partial" : "");
  const std::string base = (fs::path(out_dir) / r.name).string();
  const std::string csv_path = (fs::path(out_dir) / (stem + ".csv")).string();
  const std::string gp = (fs::path(out_dir) / (stem + ".gp")).string();
  const std::string png = (fs::path(out_dir) / (stem + ".png")).string();
  const std::string svg = (fs::path(out_dir) / (stem + ".svg")).string();
  const std::string json = (fs::path(out_dir) / (stem + ".json")).string();
  // Another run on this name waits until this one's files are all in place.
  const NameLock lock(out_dir, r.name);
  // A failed run must not leave an earlier run's complete files looking like its own.
  if (r.partial)
    for (const char* ext : {".csv", ".json", ".gp", ".png", ".svg", ".data.csv"}) remove_if_present(base + ext);

  csv.commit(csv_path);
  if (r.info) write_file_atomic(json, test_metadata(r, *r.info, csv.rows()).dump(2) + "\n");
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

  std::string text =
      "files         " + csv_path + (r.info ? " " + json : "") + " " + gp + (r.overlay ? " " + data_csv : "");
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
  const std::string variables =
      "data='" + stem + ".csv'; png='" + stem + ".png" + suffix + "'; svg='" + stem + ".svg" + suffix + "'";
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
  out << "  " << std::left << std::setw(48) << "closed-form check" << std::right << std::setw(24) << "computed"
      << std::setw(24) << "closed form" << std::setw(12) << "rel. diff" << '\n';
  for (const Check& c : checks) {
    out << "  " << std::left << std::setw(48) << c.name << std::right << std::setw(24) << format_real(c.computed)
        << std::setw(24) << format_real(c.expected);
    if (c.note.empty())
      out << std::setw(12) << format_real(c.deviation, 3);
    else
      out << "  (" << c.note << ")";
    out << '\n';
  }
}

void print_summary(const TestReport& r, std::ostream& out) {
  const RunDigest& run = *r.run;
  out << r.name << ": model " << r.library->model_label(r.model) << " (" << r.model << "), "
      << (r.path->undrained ? "undrained" : "drained") << ", " << run.rows() - 1 << " steps, " << r.library->path()
      << ", stresses in " << unit_of(r) << '\n';
  const int x = shear_axis(r) ? kShear12 : kAxial;
  const char* x_name = shear_axis(r) ? "gamma12" : "eps11";
  const Row& end = run.last();
  const Invariants e = invariants(end.state.sig);
  // Laboratory names carry the CSV's signs (compression positive, q as its
  // column has it); tensor names (eps11, gamma12, Pw) the library's. The
  // peak is of sqrt(3 J2), which is |q| on every path the summary names.
  const TestKind kind = r.path->kind;
  out << "  peak |q|      " << format_real(run.peak_q(), kSummaryDigits) << ", reached at step " << run.peak_step()
      << " (" << x_name << " " << format_real(run.peak_strain()[x], 6) << ")\n";
  out << "  end           step " << end.step << ": p' " << format_real(e.p, kSummaryDigits) << ", q "
      << format_real(lab_value(kind, "q", end.state), kSummaryDigits) << ", Pw "
      << format_real(end.state.pw, kSummaryDigits) << ", " << x_name << " " << format_real(end.state.strain[x], 6)
      << ", eps_v " << format_real(lab_value(kind, "eps_v", end.state), 6) << ", iPlastic " << end.state.iPlastic
      << '\n';
  out << "  steps         " << run.elastic() << " elastic, " << run.plastic() << " plastic, " << run.other()
      << (r.ours == OurModel::DP   ? " at the apex"
          : r.ours == OurModel::MC ? " at the cut-off or a corner"
                                   : " with another iPlastic")
      << "; " << run.total_iterations() << " stress calls, at most " << run.most_iterations() << " in a step\n";
  if (!r.state_vars.empty()) {
    const std::vector<std::string> names = state_column_names(r.state_vars);
    out << "  state at end ";
    for (std::size_t k = 0; k < names.size(); ++k)
      out << (k ? ", " : " ") << names[k] << ' ' << format_real(end.state.statev[k], kSummaryDigits)
          << (r.state_vars[k].unit.empty() ? "" : " " + plain_unit(r.state_vars[k].unit));
    out << '\n';
  }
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
  InputFile in(path, "cannot read '" + path + "'");
  Table t;
  std::string line;
  if (!in.getline(line)) throw InputError("'" + path + "' is empty");
  if (line.rfind(kByteOrderMark, 0) == 0) line.erase(0, sizeof kByteOrderMark - 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  t.header = split(line);
  while (in.getline(line)) {
    const long number = in.line_number();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<double> values;
    for (const std::string& cell : split(line)) {
      const std::optional<double> v = read_cell(cell);
      if (!v) throw InputError(path + ":" + std::to_string(number) + ": not a number: '" + printable(cell) + "'");
      values.push_back(*v);
    }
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

int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out) {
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
        if (non_finite == 0 || r < first_row || (r == first_row && c < first_col)) first_row = r, first_col = c;
        ++non_finite;
        continue;
      }
      const double d = std::fabs(x - y) / (scale > 0.0 ? scale : 1.0);
      if (d > worst) worst = d, worst_row = r, worst_col = c;
    }
  }
  if (non_finite > 0)
    out << "non-finite difference at step " << shortest_real(ta.rows[first_row][0]) << ", column "
        << ta.header[first_col] << ": " << shortest_real(ta.rows[first_row][first_col]) << " against "
        << shortest_real(tb.rows[first_row][first_col]) << " (" << non_finite << (non_finite == 1 ? " cell" : " cells")
        << " in all)\n";
  out << "largest relative difference " << format_real(worst, 3);
  if (worst > 0.0)
    out << " (column " << ta.header[worst_col] << ", step " << shortest_real(ta.rows[worst_row][0]) << ")";
  const bool ok = worst <= tolerance && non_finite == 0;
  out << ", limit " << format_real(tolerance, 3) << ": " << (ok ? "match" : "DIFFER") << '\n';
  return ok ? kExitOk : kExitFailed;
}

} // namespace soillab
