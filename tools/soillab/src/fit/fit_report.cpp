#include "fit/fit_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "io/columns.h"
#include "core/errors.h"
#include "core/library.h"
#include "core/path_runner.h"
#include "io/metadata.h"
#include "io/name_lock.h"
#include "io/output.h"
#include "io/process.h"

#ifndef SOILLAB_VERSION
#define SOILLAB_VERSION "unknown"
#endif

namespace soillab {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

constexpr char kGnuplot[] = "gnuplot";
constexpr int kTableDigits = 8;
constexpr int kIntervalDigits = 6; // the printed table's interval ends
// A value shown without a standard error to round it by.
constexpr int kValueDigits = 6;
// A standard error is worth two significant digits; its value is shown to
// the same decimal place.
constexpr int kErrorDigits = 2;

// The tests' colours, the same in the overlays and the report: dark enough
// to read on white (no yellow), apart for the colour-blind. More tests than
// colours take them again in turn.
constexpr const char* kTestColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                        "#000000", "#56B4E9", "#8C510A", "#7B3294"};
const char* test_colour(std::size_t test) { return kTestColours[test % std::size(kTestColours)]; }

// The stress unit as written, markup included, for the figures.
std::string marked_unit_of(const FitProblem& p) { return p.unit.empty() ? p.library->stress_unit(p.model) : p.unit; }

std::string unit_of(const FitProblem& p) { return plain_unit(marked_unit_of(p)); }

std::string unit_for(const std::string& column, const std::string& stress_unit) {
  return is_strain_column(column) || column.rfind("eps", 0) == 0 || column == "step" || column == "iPlastic"
             ? "-"
             : stress_unit;
}

std::string test_csv_name(const FitContext& c, const ExperimentTest& t) { return c.stem + "_" + t.label + ".csv"; }

// A parameter's unit as text shows it: the catalogue's, a stress in the
// unit the user names the stresses in; empty without a catalogue.
std::string parameter_unit(const FitProblem& p, std::size_t k) {
  const ModelInfo* info = p.library->entry(p.model);
  if (!info || k >= info->params.size()) return "";
  const std::string& unit = info->params[k].unit;
  return plain_unit(!p.unit.empty() && is_stress_unit(unit) ? p.unit : unit);
}

} // namespace

std::pair<std::string, std::string> value_and_error_text(double value, double error) {
  if (!(error > 0.0) || !std::isfinite(error) || !std::isfinite(value))
    return {format_real(value, kValueDigits), format_real(error, kErrorDigits)};
  // The decimal place of the error's second significant digit, never left
  // of the units: 234.17 is shown as 234, 0.012345 as 0.012.
  const int place = std::min(static_cast<int>(std::floor(std::log10(error))) - (kErrorDigits - 1), 0);
  const int decimals = -place;
  auto fixed = [decimals](double v) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
  };
  const double unit = std::pow(10.0, place);
  std::string e = fixed(std::round(error / unit) * unit);
  std::string v = fixed(std::round(value / unit) * unit);
  if (v.find_first_not_of("-0.") == std::string::npos) v = fixed(0.0); // no "-0.00"
  return {v, e};
}

namespace {

// A quantity's figure: every test that compares it along the same control.
struct Figure {
  std::string control, column, file_stem;
  bool signed_deviator = false;
  std::vector<std::size_t> tests;
  std::vector<std::size_t> column_of; // the column's place among each test's compared columns
};

std::string file_word(const std::string& column) {
  std::string w;
  for (char c : column)
    if (c != '\'') w += c;
  return plain_file_stem(w);
}

std::vector<Figure> figures_of(const FitProblem& problem, const FitResult& result, const FitContext& context) {
  std::vector<Figure> figures;
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti) {
    const ExperimentTest& t = problem.experiment.tests[ti];
    const std::string control = control_column(t.kind);
    for (std::size_t c = 0; c < result.tests[ti].columns.size(); ++c) {
      const std::string& name = result.tests[ti].columns[c].name;
      auto it = std::find_if(figures.begin(), figures.end(),
                             [&](const Figure& f) { return f.control == control && f.column == name; });
      if (it == figures.end()) {
        Figure f;
        f.control = control;
        f.column = name;
        f.file_stem = context.stem + "_" + file_word(name) + "_" + file_word(control);
        f.signed_deviator = signed_q(t.kind);
        figures.push_back(f);
        it = figures.end() - 1;
      }
      it->tests.push_back(ti);
      it->column_of.push_back(c);
    }
  }
  return figures;
}

std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string side_by_side_csv(const FitProblem& problem, const FitResult& result, std::size_t ti) {
  const ExperimentTest& t = problem.experiment.tests[ti];
  const TestFit& fit = result.tests[ti];
  const std::string u = unit_of(problem);
  const std::string control = control_column(t.kind);
  std::ostringstream s;
  s << control << " [" << unit_for(control, u) << "]";
  for (const ColumnFit& c : fit.columns) {
    const std::string cu = " [" + unit_for(c.name, u) + "]";
    s << ',' << c.name << cu << ',' << c.name << "_fit" << cu << ',' << c.name << "_residual" << cu;
  }
  s << '\n';
  for (std::size_t i = 0; i < t.data.rows(); ++i) {
    s << format_real(t.data.control.values[i]);
    for (const ColumnFit& c : fit.columns)
      s << ',' << format_real(c.measured[i]) << ',' << format_real(c.simulated[i]) << ','
        << format_real(c.simulated[i] - c.measured[i]);
    s << '\n';
  }
  return s.str();
}

// One script draws every figure twice, PNG and SVG. Its file names carry
// the variable suffix, so that soillab can render into temporary names.
std::string overlay_script(const FitProblem& problem, const FitContext& context, const std::vector<Figure>& figures) {
  const std::string u = marked_unit_of(problem);
  std::ostringstream s;
  s << "# Measured (points) against fitted (lines), one figure per quantity. Render in this folder with\n"
    << "#   gnuplot " << context.stem << ".gp\n"
    << "if (!exists(\"suffix\")) suffix = \"\"\n"
    << "set datafile separator ','\n"
    << "set grid\n"
    << "set key outside right top noenhanced\n"
    << "do for [pass = 1:2] {\n"
    << "  if (pass == 1) {\n"
    << "    if (strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0) {\n"
    << "      set terminal pngcairo size 1100,700 enhanced\n"
    << "    } else {\n"
    << "      set terminal png size 1100,700 enhanced\n"
    << "    }\n"
    << "    ext = \".png\"\n"
    << "  } else {\n"
    << "    set terminal svg size 1100,700 enhanced\n"
    << "    ext = \".svg\"\n"
    << "  }\n";
  for (const Figure& f : figures) {
    s << "  set output " << gp_quote(f.file_stem) << ".ext.suffix\n"
      << "  set title " << gp_text(f.column + " against " + f.control + ": measured (points) and fitted (lines)")
      << "\n"
      << "  set xlabel " << gp_label(axis_label(f.control, false, ""), unit_for(f.control, u)) << "\n"
      << "  set ylabel " << gp_label(axis_label(f.column, f.signed_deviator, ""), unit_for(f.column, u)) << "\n"
      << "  plot ";
    for (std::size_t k = 0; k < f.tests.size(); ++k) {
      const ExperimentTest& t = problem.experiment.tests[f.tests[k]];
      const std::string data = gp_quote(test_csv_name(context, t)) + ".suffix";
      const int measured = 2 + 3 * static_cast<int>(f.column_of[k]);
      const std::string colour = std::string("rgb \"") + test_colour(f.tests[k]) + "\"";
      s << (k ? ", \\\n       " : "") << data << " skip 1 using 1:" << measured << " with points pt 7 ps 0.7 lc "
        << colour << " title " << gp_quote(t.label + " measured") << ", \\\n       " << data
        << " skip 1 using 1:" << measured + 1 << " with lines lw 2 lc " << colour << " title "
        << gp_quote(t.label + " fitted");
    }
    s << "\n  set output\n";
  }
  s << "}\n";
  return s.str();
}

std::string svg_element(const std::string& file) {
  const std::string text = read_text(file);
  const auto start = text.find("<svg");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// ", K stopped early by the screening", or nothing when none was.
std::string stopped_early_text(const FitResult& result) {
  const auto k = std::count(result.stopped_early.begin(), result.stopped_early.end(), true);
  return k ? ", " + std::to_string(k) + " stopped early by the screening" : std::string();
}

bool any_interval(const FitResult& result) {
  return std::any_of(result.intervals.begin(), result.intervals.end(),
                     [](const ProfileInterval& i) { return i.computed; });
}

// "[lo, hi]", an open side as "open".
std::string interval_text(const ProfileInterval& i, int digits) {
  const auto end = [&](const std::optional<double>& v) { return v ? format_real(*v, digits) : std::string("open"); };
  return "[" + end(i.lo) + ", " + end(i.hi) + "]";
}

std::string text_cell(const std::string& text) { return "<td class=\"n\">" + html_escaped(text) + "</td>"; }
std::string number_cell(double v) { return text_cell(format_real(v, kTableDigits)); }

// Red for a positive correlation, blue for a negative one, the stronger the
// deeper; the text on it black or white, whichever stands out more.
std::string correlation_style(double r) {
  const double strength = std::isfinite(r) ? std::min(std::fabs(r), 1.0) : 0.0;
  const int fade = static_cast<int>(std::lround(255.0 * (1.0 - strength)));
  const int red = r >= 0 ? 255 : fade, blue = r >= 0 ? fade : 255, green = fade;
  // Relative luminance of the sRGB colour, against the 0.179 at which black
  // and white text have the same contrast with it.
  auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double luminance = 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
  std::ostringstream s;
  s << "background:rgb(" << red << ',' << green << ',' << blue << ");color:" << (luminance > 0.179 ? "#000" : "#fff");
  return s.str();
}

std::string correlation_cell(double r, const std::string& tag = "td") {
  return "<" + tag + " class=\"n\" style=\"" + correlation_style(r) + "\">" + html_escaped(format_real(r, 3)) + "</" +
         tag + ">";
}

std::string report_html(const FitProblem& problem, const FitResult& result, const FitContext& context,
                        const std::vector<Figure>& figures, const std::vector<std::string>& svg_files) {
  const std::string model = problem.library->model_label(problem.model);
  std::ostringstream h;
  h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>soillab fit: model "
    << html_escaped(model) << "</title>\n<style>\n"
    << "body{font-family:sans-serif;margin:2em;max-width:1200px}table{border-collapse:collapse;margin:1em 0}"
    << "td,th{border:1px solid #bbb;padding:0.25em 0.6em}td.n{text-align:right;font-family:monospace}"
    << ".warn{background:#fff4d6;border-left:4px solid #e0a000;padding:0.4em 0.8em;margin:0.4em 0}"
    << "code{background:#f3f3f3;padding:0 0.2em}figure{margin:1em 0}svg{max-width:100%;height:auto}\n"
    << "</style>\n</head>\n<body>\n";
  h << "<h1>Fit of model " << html_escaped(model) << " to " << problem.experiment.tests.size() << " tests</h1>\n";
  h << "<p>soillab " << html_escaped(SOILLAB_VERSION) << ", " << html_escaped(utc_now()) << "; stresses in "
    << html_escaped(unit_of(problem)) << ".</p>\n";
  h << "<p>Library <code>" << html_escaped(problem.library->path()) << "</code> ("
    << html_escaped(problem.library->export_set()) << "), experiment <code>" << html_escaped(problem.experiment.file)
    << "</code>.</p>\n";
  h << "<p>Objective " << html_escaped(format_real(result.objective, kTableDigits)) << ", " << result.evaluations
    << " evaluations, " << result.reached_best << " of " << result.starts_run << " starts reached the best"
    << stopped_early_text(result) << ", " << (result.converged ? "converged" : "<strong>not converged</strong>") << " ("
    << html_escaped(result.stopped) << "), " << html_escaped(format_real(result.seconds, 3)) << " s.</p>\n";

  const bool intervals = any_interval(result);
  h << "<h2>Parameters</h2>\n<table>\n<tr><th>parameter</th><th>unit</th><th>value</th><th>standard error</th>"
       "<th>lower bound</th><th>upper bound</th><th></th>"
    << (intervals ? "<th>95 % profile interval</th>" : "") << "</tr>\n";
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    const auto free = std::find_if(problem.free.begin(), problem.free.end(),
                                   [&](const FreeParameter& p) { return p.index == static_cast<int>(k); });
    h << "<tr><td>" << html_escaped(problem.param_names[k]) << "</td><td>" << html_escaped(parameter_unit(problem, k))
      << "</td>";
    if (free == problem.free.end()) {
      h << text_cell(shortest_real(result.props[k])) << "<td></td><td></td><td></td><td>fixed</td>"
        << (intervals ? "<td></td>" : "") << "</tr>\n";
      continue;
    }
    const std::size_t j = static_cast<std::size_t>(free - problem.free.begin());
    if (result.stderr_of[j]) {
      const auto [value, error] = value_and_error_text(result.props[k], *result.stderr_of[j]);
      h << text_cell(value) << text_cell(error);
    } else {
      h << text_cell(format_real(result.props[k], kValueDigits)) << "<td>"
        << (result.at_bound[j] ? "none (at a bound)" : "undetermined") << "</td>";
    }
    h << text_cell(shortest_real(free->lo)) << text_cell(shortest_real(free->hi)) << "<td>"
      << (result.at_bound[j] ? "at a bound" : "fitted") << "</td>";
    if (intervals)
      h << "<td class=\"n\">"
        << (j < result.intervals.size() ? html_escaped(interval_text(result.intervals[j], kTableDigits)) : "")
        << "</td>";
    h << "</tr>\n";
  }
  h << "</table>\n<p>Values are shown to the digits their standard error supports (the error to two significant "
       "digits, the value to the same place); fit.json holds them in full, with the covariance.</p>\n";

  if (result.correlation.size() > 0) {
    h << "<h2>Correlation</h2>\n<table>\n<tr><th></th>";
    for (const std::string& n : result.correlated_names) h << "<th>" << html_escaped(n) << "</th>";
    h << "</tr>\n";
    for (Eigen::Index i = 0; i < result.correlation.rows(); ++i) {
      h << "<tr><th>" << html_escaped(result.correlated_names[i]) << "</th>";
      for (Eigen::Index j = 0; j < result.correlation.cols(); ++j) h << correlation_cell(result.correlation(i, j));
      h << "</tr>\n";
    }
    h << "</table>\n<table>\n<tr><th>colour key</th>";
    for (double r : {-1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75, 1.0}) h << correlation_cell(r);
    h << "</tr>\n</table>\n";
  }

  h << "<h2>Warnings</h2>\n";
  if (result.warnings.empty()) h << "<p>None.</p>\n";
  for (const std::string& w : result.warnings) h << "<div class=\"warn\">" << html_escaped(w) << "</div>\n";

  h << "<h2>Tests</h2>\n<table>\n<tr><th>test</th><th>kind</th><th>p0</th><th>data</th><th>column</th><th>points</th>"
       "<th>scale</th><th>RMS</th><th>unit</th></tr>\n";
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti) {
    const ExperimentTest& t = problem.experiment.tests[ti];
    for (const ColumnFit& c : result.tests[ti].columns)
      h << "<tr><td><span style=\"color:" << test_colour(ti) << "\">&#9632;</span> " << html_escaped(t.label)
        << "</td><td>" << html_escaped(t.kind_name) << (t.undrained ? ", undrained" : "") << "</td>"
        << number_cell(t.p0) << "<td><code>" << html_escaped(t.data_file) << "</code></td><td>" << html_escaped(c.name)
        << "</td><td class=\"n\">" << c.measured.size() << "</td>" << number_cell(c.scale) << number_cell(c.rms)
        << "<td>" << html_escaped(unit_for(c.name, unit_of(problem))) << "</td></tr>\n";
  }
  h << "</table>\n<p>The scale of a column is what its residuals are divided by before they are summed: the "
       "column's \"sigma\" in the experiment file, or else the range of its measured values. Each test's scaled "
       "residuals are further weighted by its \"weight\" over the square root of its points, so that a long sheet does "
       "not outweigh a short one. RMS is the root mean square of the unscaled residuals, in the column's unit.</p>\n";

  h << "<h2>Measured and fitted</h2>\n";
  if (svg_files.empty()) h << "<p>No figures: gnuplot was not run.</p>\n";
  for (std::size_t k = 0; k < svg_files.size() && k < figures.size(); ++k)
    h << "<figure>\n"
      << svg_element(svg_files[k]) << "\n<figcaption>" << html_escaped(figures[k].column) << " against "
      << html_escaped(figures[k].control) << "</figcaption>\n</figure>\n";

  h << "<h2>Command</h2>\n<p><code>" << html_escaped(context.command_line) << "</code></p>\n</body>\n</html>\n";
  return h.str();
}

} // namespace

std::string fit_json(const FitProblem& problem, const FitResult& result, const FitContext& context,
                     const std::vector<std::string>& files) {
  ordered_json j;
  j["soillab"] = SOILLAB_VERSION;
  j["model"] = problem.library->model_label(problem.model);
  j["model_number"] = problem.model;
  j["library"] = problem.library->path();
  j["library_sha256"] = problem.library->sha256();
  j["export_set"] = problem.library->export_set();
  j["stress_unit"] = unit_of(problem);
  j["experiment"] = problem.experiment.file;
  ordered_json parameters = ordered_json::object(), fixed = ordered_json::array();
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    parameters[problem.param_names[k]] = result.props[k];
    if (std::none_of(problem.free.begin(), problem.free.end(),
                     [&](const FreeParameter& p) { return p.index == static_cast<int>(k); }))
      fixed.push_back(problem.param_names[k]);
  }
  j["parameters"] = parameters;
  j["fixed"] = fixed;
  ordered_json free = ordered_json::object();
  for (std::size_t k = 0; k < problem.free.size(); ++k) {
    const FreeParameter& p = problem.free[k];
    ordered_json f;
    f["value"] = result.values[k];
    f["stderr"] = result.stderr_of[k] ? ordered_json(*result.stderr_of[k]) : ordered_json();
    f["lo"] = p.lo;
    f["hi"] = p.hi;
    f["at_bound"] = static_cast<bool>(result.at_bound[k]);
    if (k < result.intervals.size() && result.intervals[k].computed) {
      const ProfileInterval& i = result.intervals[k];
      f["interval"] = {i.lo ? ordered_json(*i.lo) : ordered_json(), i.hi ? ordered_json(*i.hi) : ordered_json()};
    }
    free[p.name] = f;
  }
  j["free"] = free;
  auto rows_of = [](const Eigen::MatrixXd& m) {
    ordered_json rows = ordered_json::array();
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
      ordered_json row = ordered_json::array();
      for (Eigen::Index c = 0; c < m.cols(); ++c) row.push_back(m(i, c));
      rows.push_back(row);
    }
    return rows;
  };
  j["correlation"] = {{"names", result.correlated_names}, {"matrix", rows_of(result.correlation)}};
  j["covariance"] = {{"names", result.correlated_names}, {"matrix", rows_of(result.covariance)}};
  ordered_json tests = ordered_json::array();
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti) {
    const ExperimentTest& t = problem.experiment.tests[ti];
    ordered_json test, rms = ordered_json::object(), scale = ordered_json::object();
    test["data"] = t.data_file;
    test["test"] = t.kind_name;
    test["label"] = t.label;
    if (t.kind != TestKind::Custom) test["p0"] = t.p0;
    test["undrained"] = t.undrained;
    test["weight"] = t.weight;
    test["points"] = t.data.rows();
    for (const ColumnFit& c : result.tests[ti].columns) {
      rms[c.name] = c.rms;
      scale[c.name] = c.scale;
    }
    test["rms"] = rms;
    test["scale"] = scale;
    test["file"] = test_csv_name(context, t);
    tests.push_back(test);
  }
  j["tests"] = tests;
  j["objective"] = result.objective;
  j["evaluations"] = result.evaluations;
  j["infeasible_evaluations"] = result.infeasible;
  ordered_json objectives = ordered_json::array();
  for (const std::optional<double>& o : result.start_objectives)
    objectives.push_back(o ? ordered_json(*o) : ordered_json());
  ordered_json stopped = ordered_json::array();
  for (std::size_t k = 0; k < result.stopped_early.size(); ++k)
    if (result.stopped_early[k]) stopped.push_back(k + 1);
  j["starts"] = {{"run", result.starts_run},
                 {"reached_best", result.reached_best},
                 {"objectives", objectives},
                 {"stopped_early", stopped}};
  j["converged"] = result.converged;
  j["stopped"] = result.stopped;
  j["warnings"] = result.warnings;
  j["seconds"] = result.seconds;
  j["command"] = context.command_line;
  if (!files.empty()) j["files"] = files;
  return j.dump(2) + "\n";
}

void print_fit_summary(const FitProblem& problem, const FitResult& result, std::ostream& out) {
  std::size_t values = 0;
  for (const TestFit& t : result.tests)
    for (const ColumnFit& c : t.columns) values += c.measured.size();
  out << "fit of model " << problem.library->model_label(problem.model) << " to " << result.tests.size() << " tests ("
      << values << " compared values), " << problem.library->path() << ", stresses in " << unit_of(problem) << '\n';
  out << "  " << std::left << std::setw(12) << "parameter" << std::right << std::setw(18) << "value" << std::setw(18)
      << "+- stderr" << std::setw(14) << "lo" << std::setw(14) << "hi";
  const bool intervals = any_interval(result);
  if (intervals) out << "  95 % profile interval";
  out << '\n';
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    const auto free = std::find_if(problem.free.begin(), problem.free.end(),
                                   [&](const FreeParameter& p) { return p.index == static_cast<int>(k); });
    out << "  " << std::left << std::setw(12) << problem.param_names[k] << std::right << std::setw(18);
    if (free == problem.free.end()) {
      out << shortest_real(result.props[k]) << std::setw(18) << "fixed" << '\n';
      continue;
    }
    const std::size_t j = static_cast<std::size_t>(free - problem.free.begin());
    if (result.stderr_of[j]) {
      const auto [value, error] = value_and_error_text(result.props[k], *result.stderr_of[j]);
      out << value << std::setw(18) << "+- " + error;
    } else {
      out << format_real(result.props[k], kValueDigits) << std::setw(18)
          << (result.at_bound[j] ? "at bound" : "undetermined");
    }
    out << std::setw(14) << shortest_real(free->lo) << std::setw(14) << shortest_real(free->hi);
    if (intervals && j < result.intervals.size()) out << "  " << interval_text(result.intervals[j], kIntervalDigits);
    out << '\n';
  }
  out << "  " << std::left << std::setw(24) << "test" << std::setw(10) << "column" << std::right << std::setw(18)
      << "RMS" << std::setw(8) << "points" << '\n';
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti)
    for (const ColumnFit& c : result.tests[ti].columns)
      out << "  " << std::left << std::setw(24) << problem.experiment.tests[ti].label << std::setw(10) << c.name
          << std::right << std::setw(18) << format_real(c.rms, 6) << std::setw(8) << c.measured.size() << '\n';
  out << "  objective " << format_real(result.objective, kTableDigits) << ", " << result.evaluations << " evaluations, "
      << result.reached_best << " of " << result.starts_run << " starts reached the best" << stopped_early_text(result)
      << ", " << (result.converged ? "converged" : "NOT converged") << " (" << result.stopped << "), "
      << format_real(result.seconds, 3) << " s\n";
  for (const std::string& w : result.warnings) out << "  warning: " << w << '\n';
}

namespace {

// The files an earlier fit in dir wrote, by the list in its fit.json (the
// side-by-side CSVs of one written before fits listed their files); none
// when there is no fit.json or it cannot be read.
std::vector<std::string> earlier_fit_files(const fs::path& dir, const std::string& json_name) {
  std::vector<std::string> files;
  std::error_code error;
  const fs::path json_path = dir / json_name;
  if (!fs::is_regular_file(json_path, error)) return files;
  const nlohmann::json earlier = nlohmann::json::parse(read_text(json_path.string()), nullptr, false);
  if (!earlier.is_object()) return files;
  auto take = [&](const nlohmann::json& name) {
    // Plain names in the folder only: a damaged file reaches nothing else.
    if (!name.is_string()) return;
    try {
      check_file_stem(name.get<std::string>());
      files.push_back(name.get<std::string>());
    } catch (const InputError&) {
    }
  };
  if (earlier.contains("files") && earlier["files"].is_array()) {
    for (const nlohmann::json& name : earlier["files"]) take(name);
  } else if (earlier.contains("tests") && earlier["tests"].is_array()) {
    for (const nlohmann::json& test : earlier["tests"])
      if (test.is_object() && test.contains("file")) take(test["file"]);
  }
  return files;
}

} // namespace

std::string fit_json_name(const std::string& stem) { return stem + ".json"; }

std::string fit_report_name(const std::string& stem) {
  return stem == kDefaultFitStem ? "report.html" : stem + "_report.html";
}

std::string write_fit_outputs(const FitProblem& problem, const FitResult& result, const FitContext& context,
                              std::string* json_written) {
  const fs::path dir(context.out_dir);
  // Fits into one folder under one stem take turns, and the files of the
  // earlier one go as this one's take their place; fits under other stems
  // are left alone.
  const NameLock lock(context.out_dir, context.stem);
  const std::string json_name = fit_json_name(context.stem);
  const std::vector<std::string> earlier = earlier_fit_files(dir, json_name);
  // One suffix for every temporary: the script reads the CSVs and writes
  // the plots under it.
  const std::string suffix = temporary_suffix();
  std::vector<std::pair<std::string, std::string>> pending; // temporary, final
  std::vector<std::string> names;                           // the final names in the folder
  auto stage = [&](const std::string& name, const std::string& text) {
    const std::string final_path = (dir / name).string();
    try {
      pending.emplace_back(write_temporary(final_path, text, suffix), final_path);
      names.push_back(name);
    } catch (const InputError&) {
      for (const auto& p : pending) remove_quietly(p.first);
      throw;
    }
  };
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti)
    stage(test_csv_name(context, problem.experiment.tests[ti]), side_by_side_csv(problem, result, ti));
  const std::vector<Figure> figures = figures_of(problem, result, context);
  stage(context.stem + ".gp", overlay_script(problem, context, figures));

  std::vector<std::string> svg_files;
  std::string note;
  if (!context.plots) {
    note = "plots not asked for";
  } else if (!program_available(kGnuplot)) {
    note = "gnuplot was not found";
  } else {
    const std::string messages = (dir / (context.stem + ".gp.log" + suffix)).string();
    const bool rendered = run_program(kGnuplot, {"-e", "suffix='" + suffix + "'", context.stem + ".gp" + suffix},
                                      context.out_dir, messages);
    if (!rendered) {
      std::ifstream remarks(messages);
      std::cerr << remarks.rdbuf();
      note = "gnuplot failed";
    }
    remove_quietly(messages);
    for (const Figure& f : figures)
      for (const char* ext : {".png", ".svg"}) {
        const std::string final_path = (dir / (f.file_stem + ext)).string();
        if (rendered) {
          pending.emplace_back(final_path + suffix, final_path);
          names.push_back(f.file_stem + ext);
        } else {
          remove_quietly(final_path + suffix);
        }
        if (rendered && std::string(ext) == ".svg") svg_files.push_back(final_path + suffix);
      }
  }
  if (!note.empty())
    for (const Figure& f : figures)
      for (const char* ext : {".png", ".svg"}) remove_quietly((dir / (f.file_stem + ext)).string());
  stage(fit_report_name(context.stem), report_html(problem, result, context, figures, svg_files));
  names.push_back(json_name);
  const std::string json_text = fit_json(problem, result, context, names);
  stage(json_name, json_text);
  if (json_written) *json_written = json_text;

  std::string files;
  for (const auto& [temporary, final_path] : pending) {
    commit_file(temporary, final_path);
    files += (files.empty() ? "" : " ") + final_path;
  }
  // What this fit reads stays, whatever the fit before wrote under its name.
  auto read_by_this_fit = [&](const fs::path& file) {
    std::vector<std::string> inputs = {problem.experiment.file};
    for (const ExperimentTest& t : problem.experiment.tests) {
      inputs.push_back(t.data_file);
      if (!t.path_file.empty()) inputs.push_back(t.path_file);
      for (const std::string& table : table_files(t.run_path)) inputs.push_back(table);
    }
    std::error_code error;
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const std::string& input) { return fs::equivalent(file, input, error); });
  };
  for (const std::string& name : earlier)
    if (std::find(names.begin(), names.end(), name) == names.end() && !read_by_this_fit(dir / name))
      remove_quietly((dir / name).string());
  std::string text = "files         " + files;
  if (!note.empty())
    text += "\n              " + note + ": render the overlays with  cd '" + context.out_dir + "' && gnuplot " +
            context.stem + ".gp";
  return text;
}

std::string axis_label(const std::string& column, bool signed_deviator, const std::string& unit) {
  static const std::map<std::string, std::string> names = {
      {"eps_a", "axial strain eps_a, compression positive"},
      {"eps_v", "volumetric strain eps_v, compression positive"},
      {"eps_r", "radial strain eps_r, compression positive"},
      {"p'", "mean effective stress p', compression positive"},
      {"u", "excess pore pressure u, compression positive"},
      {"sig_a", "effective axial stress s'a, compression positive"},
      {"sig_r", "effective radial stress s'r, compression positive"},
      {"gamma", "shear strain gamma"},
      {"tau", "shear stress tau"},
      {"step", "step"},
  };
  std::string name;
  if (column == "q")
    name = signed_deviator ? "deviator stress q = s'a - s'r" : "deviatoric stress q = sqrt(3 J2)";
  else if (auto it = names.find(column); it != names.end())
    name = it->second;
  else
    name = column;
  return unit.empty() ? name : name + " [" + unit + "]";
}

} // namespace soillab
