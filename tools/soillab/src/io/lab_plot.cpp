// The gnuplot script of a test: a panel per quantity of its laboratory
// sheet, laid out and titled with the model and its parameters.
#include "io/lab_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "core/closed_forms.h"
#include "core/path_shape.h"
#include "io/columns.h"
#include "io/csv_schema.h"
#include "io/data_overlay.h"
#include "io/gnuplot_text.h"
#include "io/metadata.h"
#include "base/numbers.h"
#include "core/units.h"

namespace soillab {
namespace {

constexpr double kPlotMargin = 1.1; // room beyond the largest p' on the q-p' panel
constexpr double kDegreeInPlot = 3.14159265358979323846 / 180.0;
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
  return ", \\\n       " + gp_string(stem + ".data.csv") + " skip 1 using " + std::to_string(cx) + ":" +
         std::to_string(cy) + " with points pt 6 ps 0.8 lc rgb \"black\" title \"measured\"";
}

// An axis's name and unit (markup included), for the script and the data.
struct Label {
  std::string text, unit;
};

// A curve as gnuplot draws it, and as data: drawn from the CSV, or a
// straight line of the model's.
struct Curve {
  std::string script;
  std::optional<PanelCurve> data;
  std::optional<PanelLine> line;
};

Curve straight(const PanelLine& line) {
  return {"(" + format_real(line.intercept) + " + " + format_real(line.slope) + "*x) with lines dt " +
              (line.dotted ? "3" : "2") + " title " + gp_text(line.title),
          std::nullopt, line};
}

// The script's ranges: an end given, or "*" for the data's.
std::string range_text(const PanelRanges& r) {
  auto end = [](double v) { return std::isnan(v) ? std::string("*") : format_real(v); };
  const bool x = !std::isnan(r.x_min) || !std::isnan(r.x_max), y = !std::isnan(r.y_min) || !std::isnan(r.y_max);
  if (!x && !y) return "  set autoscale xy\n";
  return (x ? "  set xrange [" + end(r.x_min) + ":" + end(r.x_max) + "]\n" : "  set autoscale x\n") +
         (y ? "  set yrange [" + end(r.y_min) + ":" + end(r.y_max) + "]\n" : "  set autoscale y\n");
}

constexpr const char* kPathStyle = "with linespoints pt 7 ps 0.4 lw 1.5";

// The panels of a test's plot, each a set of gnuplot commands drawn from
// the CSV by column name, and the same panels as data.
class PlotScript {
 public:
  PlotScript(const TestReport& r, const std::string& stem) : r_(r), stem_(stem), columns_(csv_columns(r)) {
    // A sweep's curve has no digest: its panels are wanted as data only.
    const std::size_t rows = r.run ? csv_row_count(r.run->rows(), r.every) : 0;
    const std::size_t every = (rows + kPlotPoints - 1) / kPlotPoints;
    data_ = "data skip 1" + (every > 1 ? " every " + std::to_string(every) : std::string());
    unit_ = marked_unit_of(r);
  }

  // A quantity as a sum of CSV columns: the column of that name, or the
  // tensor columns where the CSV has no laboratory column of that name.
  std::vector<ColumnTerm> terms(const std::string& name) const {
    if (number(name)) return {{name, 1.0}};
    if (name == "eps_a") return {{"eps11", -1.0}};
    if (name == "eps_v") return {{"eps11", -1.0}, {"eps22", -1.0}, {"eps33", -1.0}};
    if (name == "gamma") return {{"eps12", 1.0}};
    if (name == "sig_v" || name == "sig_a") return {{"sig11", -1.0}};
    if (name == "sig_r") return {{"sig22", -0.5}, {"sig33", -0.5}};
    if (name == "u") return {{"Pw", -1.0}};
    // The deviator of axis 1 against the mean of the other two, signed,
    // where the CSV's q is sqrt(3 J2): a cyclic path shows its extension side.
    if (name == "q_axial")
      return signed_q(r_.path.kind) ? terms("q")
                                    : std::vector<ColumnTerm>{{"sig11", -1.0}, {"sig22", 0.5}, {"sig33", 0.5}};
    return {};
  }

  // A quantity as gnuplot's using reads it: a column's number, or an
  // expression of the columns.
  std::string value(const std::string& name) const {
    const std::vector<ColumnTerm> sum = terms(name);
    if (sum.empty()) return "0";
    if (sum.size() == 1 && sum[0].factor == 1.0) return std::to_string(number(sum[0].column));
    std::string e = "(";
    for (std::size_t k = 0; k < sum.size(); ++k) {
      const double f = sum[k].factor;
      e += f < 0.0 ? "-" : k ? "+" : "";
      if (std::fabs(f) != 1.0) e += format_real(std::fabs(f)) + "*";
      e += "column(" + std::to_string(number(sum[k].column)) + ")";
    }
    return e + ")";
  }

  Curve curve(const std::string& x, const std::string& y, const std::string& title,
              const std::string& style = "with lines lw 1.5") const {
    return {data_ + " using " + value(x) + ":" + value(y) + " " + style + " title " + gp_text(title),
            PanelCurve{title, x, y, terms(x), terms(y), style == kPathStyle}, std::nullopt};
  }

  // One panel: labels, then the curves (with the measured points of the
  // same two quantities when a sheet was given).
  void panel(const Label& x_label, const Label& y_label, const std::vector<Curve>& curves, const std::string& x = "",
             const std::string& y = "", const PanelRanges& ranges = {}) {
    std::ostringstream p;
    p << "  set xlabel " << gp_label(x_label.text, x_label.unit) << "\n  set ylabel "
      << gp_label(y_label.text, y_label.unit) << "\n"
      << range_text(ranges) << "  plot ";
    PlotPanel data{plain_label(x_label), plain_label(y_label), {}, {}, ranges};
    for (std::size_t k = 0; k < curves.size(); ++k) {
      p << (k ? ", \\\n       " : "") << curves[k].script;
      if (curves[k].data) data.curves.push_back(*curves[k].data);
      if (curves[k].line) data.lines.push_back(*curves[k].line);
    }
    if (!x.empty()) p << measured_points(r_, stem_, x, y);
    p << "\n";
    panels_.push_back(p.str());
    data_panels_.push_back(std::move(data));
  }

  const std::vector<PlotPanel>& panels() const { return data_panels_; }

  // q against p' with the model's failure lines.
  void stress_path() {
    const double p_min = r_.run ? std::min(0.0, r_.run->p_min()) : 0.0;
    double p_max = r_.run ? std::max(0.0, r_.run->p_max()) : 0.0;
    if (p_max <= 0.0) p_max = 1.0;
    const bool signed_deviator = signed_q(r_.path.kind) || !r_.path.standard();
    const double q_min = signed_deviator && r_.run ? std::min(0.0, r_.run->axial_q_min()) : 0.0;
    std::vector<Curve> curves = {curve("p'", signed_deviator ? "q_axial" : "q", "stress path", kPathStyle)};
    for (const FailureLine& line : failure_lines(r_.ours, r_.params)) {
      // With q signed, the extension side of the surface lies below the axis.
      const bool below = signed_deviator && line.side == FailureSide::Extension;
      if (below && q_min >= 0.0) continue; // off the panel: a compression test stays above the axis
      const double sign = below ? -1.0 : 1.0;
      curves.push_back(straight({line.title, sign * line.intercept, sign * line.slope}));
      if (signed_deviator && line.side == FailureSide::Both && q_min < 0.0)
        curves.push_back(straight({line.title + ", extension", -line.intercept, -line.slope}));
    }
    // A sweep's curve, without a digest, leaves the ranges to the data.
    PanelRanges ranges;
    if (r_.run) ranges = {p_min, kPlotMargin * p_max, q_min < 0.0 ? kAutoRange : 0.0, kAutoRange};
    panel({"mean effective stress p'", unit_}, {signed_deviator ? "q = s'a - s'r" : "q", unit_}, curves, "p'", "q",
          ranges);
  }

  void yield_functions(const std::string& x, const Label& x_label) {
    std::vector<Curve> curves;
    for (const std::string& name : yield_names(r_.ours)) curves.push_back(curve(x, name, name));
    panel(x_label, {"yield function after the step", unit_}, curves);
  }

  // A panel per state variable of the model, the first kStatePanels of
  // them, against the test's own abscissa.
  void state_variables(const std::string& x, const Label& x_label) {
    const std::vector<std::string> names = state_column_names(r_.state_vars);
    for (std::size_t k = 0; k < names.size() && k < kStatePanels; ++k)
      panel(x_label, {"state variable " + names[k], r_.state_vars[k].unit}, {curve(x, names[k], names[k])}, x,
            names[k]);
  }

  std::string text() const {
    const std::size_t n = panels_.size();
    // One row of up to three panels, two rows of two, or rows of three.
    const int rows = n < 4 ? 1 : n == 4 ? 2 : static_cast<int>((n + 2) / 3);
    const int cols = n < 4 ? static_cast<int>(n) : n == 4 ? 2 : 3;
    const int width = n == 1 ? kSinglePanel[0] : n < 4 ? kPanelWidth * cols : n == 4 ? kPanelGrid[0] : kPanelWidth * 3;
    const int height = n == 1 ? kSinglePanel[1] : n < 4 ? kPanelRow : n == 4 ? kPanelGrid[1] : kPanelRow * rows;
    return gnuplot_document(stem_, "test " + stem_ + ", one panel a quantity of its laboratory sheet", rows, cols,
                            width, height, title(width), panels_);
  }

  const std::string& unit() const { return unit_; }

 private:
  static std::string plain_label(const Label& l) { return l.text + " [" + plain_unit(l.unit) + "]"; }

  int number(const std::string& name) const {
    for (std::size_t k = 0; k < columns_.size(); ++k)
      if (columns_[k].name == name) return static_cast<int>(k) + 1;
    return 0;
  }

  // The test, the model and its parameters with their units, wrapped into
  // lines the picture's width holds.
  std::string title(int width) const {
    const std::optional<ModelInfo>& info = r_.library.entry;
    // The catalogue's names, or the positions given without one.
    std::vector<std::string> names;
    if (info)
      for (const ParamInfo& p : info->params) names.push_back(p.name);
    else if (r_.info)
      names = r_.info->parameter_names;
    // Each piece as enhanced text, with its length as shown.
    std::vector<std::pair<std::string, std::size_t>> pieces;
    auto add = [&](const std::string& plain, const std::string& unit) {
      const bool has_unit = !unit.empty() && unit != "-";
      pieces.emplace_back(enhanced_text(plain) + (has_unit ? " " + enhanced_unit(unit) : ""),
                          plain.size() + (has_unit ? plain_unit(unit).size() + 1 : 0));
    };
    add(stem_ + ": model " + r_.library.model_label, "");
    for (std::size_t k = 0; k < names.size(); ++k) {
      // A stress-like parameter is in the unit the user names the stresses in.
      std::string unit = info ? info->params[k].unit : "";
      if (!r_.unit.empty() && is_stress_unit(unit)) unit = r_.unit;
      add(names[k] + " " + format_real(r_.params[k], kTitleDigits), unit);
    }
    const std::size_t line_length = static_cast<std::size_t>(width / kTitleCharPixels);
    std::string text, line;
    std::size_t shown = 0;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::string separator = k == 0 ? "" : ", ";
      if (k > 0 && shown + separator.size() + pieces[k].second > line_length) {
        text += line + ",\n";
        line.clear();
        shown = 0;
      } else {
        line += separator;
        shown += separator.size();
      }
      line += pieces[k].first;
      shown += pieces[k].second;
    }
    return gp_string(text + line);
  }

  const TestReport& r_;
  std::string stem_;
  std::vector<CsvColumn> columns_;
  std::string data_, unit_;
  std::vector<std::string> panels_;
  std::vector<PlotPanel> data_panels_;
};

// Lines of the sig'r against sig'a panel of the oedometer of our models:
// the elastic K0 = nu/(1 - nu), and the active side of the failure surface.
std::vector<Curve> k0_lines(const TestReport& r) {
  const std::array<double, kProps>& p = r.params;
  const double nu = p[1];
  std::vector<Curve> lines;
  if (r.ours != OurModel::None && nu < 1.0)
    lines.push_back(straight({"elastic K0 = nu/(1 - nu)", 0.0, nu / (1.0 - nu), true}));
  if (r.ours == OurModel::MC) {
    const double s = std::sin(p[3] * kDegreeInPlot), cc = p[2] * std::cos(p[3] * kDegreeInPlot);
    lines.push_back(straight({"failure, active side", -2.0 * cc / (1.0 + s), (1.0 - s) / (1.0 + s)}));
  } else if (r.ours == OurModel::DP) {
    const double alpha = p[2], c = p[4];
    lines.push_back(straight(
        {"failure, active side", -c / (1.0 + 2.0 * alpha / 3.0), (1.0 - alpha / 3.0) / (1.0 + 2.0 * alpha / 3.0)}));
  }
  return lines;
}

// The panels of an oedometer: the compression curve, sig'r against sig'a
// with the K0 lines, the stress path.
void oedometer_panels(PlotScript& plot, const TestReport& r, const Label& axial) {
  const std::string& u = plot.unit();
  plot.panel(axial, {"axial effective stress sig'a, compression positive", u}, {plot.curve("eps_a", "sig_a", "sig'a")},
             "eps_a", "sig_a");
  std::vector<Curve> k0 = {plot.curve("sig_a", "sig_r", "sig'r")};
  for (Curve& line : k0_lines(r)) k0.push_back(std::move(line));
  plot.panel({"axial effective stress sig'a", u}, {"radial effective stress sig'r", u}, k0, "sig_a", "sig_r",
             {0.0, kAutoRange, 0.0, kAutoRange});
  plot.stress_path();
}

void isotropic_panels(PlotScript& plot) {
  plot.panel({"mean effective stress p'", plot.unit()}, {"volumetric strain eps_v, compression positive", "-"},
             {plot.curve("p'", "eps_v", "eps_v")}, "p'", "eps_v");
}

} // namespace

std::string gnuplot_document(const std::string& stem, const std::string& what, int rows, int cols, int width,
                             int height, const std::string& title, const std::vector<std::string>& panels) {
  const std::string layout = std::to_string(rows) + "," + std::to_string(cols);
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  std::ostringstream s;
  s << "# The plot of the soillab " << what << ".\n"
    << "# Render in this folder with\n"
    << "#   gnuplot " << stem << ".gp\n"
    << "if (!exists(\"data\")) data = " << gp_string(stem + ".csv") << "\n"
    << "if (!exists(\"png\")) png = " << gp_string(stem + ".png") << "\n"
    << "if (!exists(\"svg\")) svg = " << gp_string(stem + ".svg") << "\n"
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
    << "  set multiplot layout " << layout << " title " << title << "\n";
  for (const std::string& p : panels) s << p;
  s << "  unset multiplot\n"
    << "  set output\n"
    << "}\n";
  return s.str();
}

namespace {

// The panels of a test, chosen by its path, into plot.
void draw_panels(PlotScript& plot, const TestReport& r) {
  const std::string& u = plot.unit();
  const Label axial{"axial strain eps_a, compression positive", "-"};
  // A path of the user's is drawn as the standard test it is like.
  const PathShape shape = r.path.standard() ? PathShape::General : path_shape(r.path);
  switch (r.path.kind) {
    case TestKind::Triaxial:
      plot.panel(axial, {"deviator q = s'a - s'r", u}, {plot.curve("eps_a", "q", "q")}, "eps_a", "q");
      plot.panel(axial, {"volumetric strain eps_v, compression positive", "-"}, {plot.curve("eps_a", "eps_v", "eps_v")},
                 "eps_a", "eps_v");
      plot.stress_path();
      if (r.path.undrained)
        plot.panel(axial, {"excess pore pressure u = -Pw, compression positive", u}, {plot.curve("eps_a", "u", "u")},
                   "eps_a", "u");
      break;
    case TestKind::Oedometer: oedometer_panels(plot, r, axial); break;
    case TestKind::Isotropic: isotropic_panels(plot); break;
    case TestKind::Shear: {
      const Label gamma{"shear strain gamma", "-"};
      plot.panel(gamma, {"shear stress tau", u}, {plot.curve("gamma", "tau", "tau")}, "gamma", "tau");
      plot.panel(gamma, {"vertical strain eps_a, compression positive", "-"}, {plot.curve("gamma", "eps_a", "eps_a")},
                 "gamma", "eps_a");
      plot.panel({"vertical effective stress sig'v, compression positive", u}, {"shear stress tau", u},
                 {plot.curve("sig_v", "tau", "stress path", kPathStyle)}, "", "", {0.0, kAutoRange});
      break;
    }
    case TestKind::PathFile:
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
        plot.panel(axial, {"deviator s'a - s'r", u}, {plot.curve("eps_a", "q_axial", "s'a - s'r")});
        plot.stress_path();
      } else {
        plot.stress_path();
        plot.panel(axial, {"deviator s'a - s'r", u}, {plot.curve("eps_a", "q_axial", "s'a - s'r")});
      }
      plot.panel(axial, {"volumetric strain eps_v, compression positive", "-"}, {plot.curve("eps_a", "eps_v", "eps_v")},
                 "eps_a", "eps_v");
      if (r.path.undrained)
        plot.panel(axial, {"excess pore pressure u = -Pw, compression positive", u}, {plot.curve("eps_a", "u", "u")},
                   "eps_a", "u");
      else if (r.ours != OurModel::None)
        plot.yield_functions("eps_a", axial);
      break;
  }
  const bool shear = r.path.kind == TestKind::Shear,
             isotropic = r.path.kind == TestKind::Isotropic || shape == PathShape::IsotropicLike;
  plot.state_variables(shear       ? "gamma"
                       : isotropic ? "p'"
                                   : "eps_a",
                       shear       ? Label{"shear strain gamma", "-"}
                       : isotropic ? Label{"mean effective stress p'", u}
                                   : axial);
}

} // namespace

std::string gnuplot_script(const TestReport& r, const std::string& stem) {
  PlotScript plot(r, stem);
  draw_panels(plot, r);
  return plot.text();
}

std::vector<PlotPanel> test_panels(const TestReport& r) {
  PlotScript plot(r, r.name);
  draw_panels(plot, r);
  return plot.panels();
}

} // namespace soillab
