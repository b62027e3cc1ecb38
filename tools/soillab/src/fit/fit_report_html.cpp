// The HTML report of a fit: its tables as cells escaped for HTML, the
// correlation coloured by strength, the figures' SVG inlined.
#include "fit/fit_report_html.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/library.h"
#include "fit/fit_report_format.h"
#include "io/metadata.h"
#include "base/numbers.h"

namespace soillab {
namespace {

// Builds the report page as one string. report_html streams the head, the summary, the warnings,
// the tests and the figures in page order, and takes the parameter and correlation tables from
// parameter_tables_html, which also works alone. The small helpers above them turn one value each
// into a finished cell or style. Names, paths and messages are escaped just as they enter the
// markup, while the SVG goes in as read. Nothing is kept between calls, but the lists passed in
// are matched by position, so their order matters.
std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      // Each source character is replaced once, in a single pass, so the ampersand that an entity
      // brings in is not escaped again.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Drops whatever stands before the svg tag, such as an XML declaration, which has no place inside
// an HTML body. A file that cannot be read gives an empty string, and its figure then shows the
// caption alone.
std::string svg_element(const std::string& file) {
  const std::string text = read_text(file);
  const auto start = text.find("<svg");
  return start == std::string::npos ? std::string() : text.substr(start);
}

// Escapes its argument itself, so callers hand over raw text; text already escaped would show its
// entities.
std::string text_cell(const std::string& text) { return "<td class=\"n\">" + html_escaped(text) + "</td>"; }
std::string number_cell(double v) { return text_cell(format_real(v, kTableDigits)); }

// Red for a positive correlation, blue for a negative one, the stronger the
// deeper; the text on it black or white, whichever stands out more.
std::string correlation_style(double r) {
  // A correlation that is not finite counts as strength 0 and comes out white; one rounded
  // slightly past 1 is held at full colour.
  const double strength = std::isfinite(r) ? std::min(std::fabs(r), 1.0) : 0.0;
  // The channels that fade go from 255 at no correlation to 0 at a full one: r = -0.5 gives 128,
  // hence rgb(128,128,255).
  const int fade = static_cast<int>(std::lround(255.0 * (1.0 - strength)));
  const int red = r >= 0 ? 255 : fade, blue = r >= 0 ? fade : 255, green = fade;
  // Relative luminance of the sRGB colour, against the 0.179 at which black
  // and white text have the same contrast with it.
  auto linear = [](int c) {
    // Undoes the sRGB encoding, since luminance is a weighted sum of linear light and not of the
    // stored channel values.
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  // Full red has luminance 0.2126 and so takes black text; full blue has 0.0722 and takes white.
  const double luminance = 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
  std::ostringstream s;
  s << "background:rgb(" << red << ',' << green << ',' << blue << ");color:" << (luminance > 0.179 ? "#000" : "#fff");
  return s.str();
}

std::string correlation_cell(double r, const std::string& tag = "td") {
  return "<" + tag + " class=\"n\" style=\"" + correlation_style(r) + "\">" + html_escaped(format_real(r, 3)) + "</" +
         tag + ">";
}

} // namespace

// Two numberings meet here: props and param_names go by the parameter's index k, while stderr_of,
// at_bound and intervals go by its place j among the free ones. The interval column exists only
// when some parameter has an interval, and every row must then add its cell to stay aligned.
std::string parameter_tables_html(const FitProblem& problem, const FitResult& result) {
  std::ostringstream h;
  const bool intervals = any_interval(result);
  h << "<h2>Parameters</h2>\n<table>\n<tr><th>parameter</th><th>unit</th><th>value</th><th>standard error</th>"
       "<th>lower bound</th><th>upper bound</th><th></th>"
    << (intervals ? "<th>95 % profile interval</th>" : "") << "</tr>\n";
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    const auto free = std::find_if(problem.free.begin(), problem.free.end(),
                                   [&](const FreeParameter& p) { return p.index == static_cast<int>(k); });
    h << "<tr><td>" << html_escaped(problem.param_names[k]) << "</td><td>" << html_escaped(parameter_unit(problem, k))
      << "</td>";
    // A fixed parameter has no place j, so the row ends here, with empty cells for the error and
    // both bounds.
    if (free == problem.free.end()) {
      h << text_cell(shortest_real(result.props[k])) << "<td></td><td></td><td></td><td>fixed</td>"
        << (intervals ? "<td></td>" : "") << "</tr>\n";
      continue;
    }
    // With free parameters of index 2 and 5, k = 5 gives j = 1.
    const std::size_t j = static_cast<std::size_t>(free - problem.free.begin());
    // The value and its error are rounded together; without an error nothing tells how many digits
    // hold, so a fixed number is used.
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

  // An empty matrix leaves out the whole section. Otherwise correlated_names needs a name for
  // every row, as it is indexed by row below.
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
    // The key is drawn by the same function as the table, so its colours follow any change to the
    // scale.
    for (double r : {-1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75, 1.0}) h << correlation_cell(r);
    h << "</tr>\n</table>\n";
  }
  return h.str();
}

// Returns the page without writing it. problem.library must be set, and result.tests must follow
// the order of the experiment's tests and be no longer. The time of the call is printed, so two
// reports of the same fit can differ.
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
  // stopped_early_text brings its own leading comma or is empty, so no separator is written before
  // it.
  h << "<p>Objective " << html_escaped(format_real(result.objective, kTableDigits)) << ", " << result.evaluations
    << " evaluations, " << result.reached_best << " of " << result.starts_run << " starts reached the best"
    << stopped_early_text(result) << ", " << (result.converged ? "converged" : "<strong>not converged</strong>") << " ("
    << html_escaped(result.stopped) << "), " << html_escaped(format_real(result.seconds, 3)) << " s.</p>\n";

  h << parameter_tables_html(problem, result);

  h << "<h2>Warnings</h2>\n";
  if (result.warnings.empty()) h << "<p>None.</p>\n";
  for (const std::string& w : result.warnings) h << "<div class=\"warn\">" << html_escaped(w) << "</div>\n";

  h << "<h2>Tests</h2>\n<table>\n<tr><th>test</th><th>kind</th><th>p0</th><th>data</th><th>column</th><th>points</th>"
       "<th>scale</th><th>RMS</th><th>unit</th></tr>\n";
  // One row per compared column: a test with three columns takes three rows, all with the colour
  // test_colour gives its position.
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti) {
    const ExperimentTest& t = problem.experiment.tests[ti];
    for (const ColumnFit& c : result.tests[ti].columns)
      h << "<tr><td><span style=\"color:" << test_colour(ti) << "\">&#9632;</span> " << html_escaped(t.label)
        << "</td><td>" << html_escaped(t.kind_name) << (t.undrained ? ", undrained" : "") << "</td>"
        << number_cell(t.p0) << "<td><code>" << html_escaped(t.data_file) << "</code></td><td>" << html_escaped(c.name)
        << "</td><td class=\"n\">" << c.measured.size() << "</td>" << number_cell(c.scale) << number_cell(c.rms)
        << "<td>" << html_escaped(unit_for(c.name, unit_of(problem))) << "</td></tr>\n";
  }
  // This text is fixed, so a change in how residuals are scaled or weighted has to be carried into
  // it by hand.
  h << "</table>\n<p>The scale of a column is what its residuals are divided by before they are summed: the "
       "column's \"sigma\" in the experiment file, or else the range of its measured values. Each test's scaled "
       "residuals are further weighted by its \"weight\" over the square root of its points, so that a long sheet does "
       "not outweigh a short one. RMS is the root mean square of the unscaled residuals, in the column's unit.</p>\n";

  h << "<h2>Measured and fitted</h2>\n";
  if (svg_files.empty()) h << "<p>No figures: gnuplot was not run.</p>\n";
  // Files and figures are paired by position and the shorter list ends the loop: two files for
  // three figures show the first two.
  for (std::size_t k = 0; k < svg_files.size() && k < figures.size(); ++k)
    h << "<figure>\n"
      << svg_element(svg_files[k]) << "\n<figcaption>" << html_escaped(figures[k].column) << " against "
      << html_escaped(figures[k].control) << "</figcaption>\n</figure>\n";

  h << "<h2>Command</h2>\n<p><code>" << html_escaped(context.command_line) << "</code></p>\n</body>\n</html>\n";
  return h.str();
}

} // namespace soillab
