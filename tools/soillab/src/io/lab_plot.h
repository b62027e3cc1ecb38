// The gnuplot script of a test: its panels drawn from the CSV by column
// name, with the model's failure lines and the measured points of a sheet.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "io/lab_report.h"

namespace soillab {

// The script that renders NAME.png and NAME.svg from stem's CSV.
std::string gnuplot_script(const TestReport& report, const std::string& stem);

// The frame of every soillab plot script: the file names (which gnuplot's
// -e may give), a PNG and an SVG pass, and the panels (gnuplot commands) in
// a multiplot of rows by cols under title (enhanced text, quoted). what
// names the plot in the script's first comment.
std::string gnuplot_document(const std::string& stem, const std::string& what, int rows, int cols, int width,
                             int height, const std::string& title, const std::vector<std::string>& panels);

// A CSV column with the factor it enters a quantity by.
struct ColumnTerm {
  std::string column;
  double factor = 1.0;
};

// A curve of a panel drawn from the CSV: the quantities on its axes, each
// the sum of its terms (a quantity the CSV has not, such as eps_a of a path,
// from the tensor columns), drawn as a line, or with its points (a path).
struct PanelCurve {
  std::string title, x, y;
  std::vector<ColumnTerm> x_terms, y_terms;
  bool points = false;
};

// A straight line of the model's on a panel, y = intercept + slope x: a
// failure line, the elastic K0 (dotted).
struct PanelLine {
  std::string title;
  double intercept = 0.0, slope = 0.0;
  bool dotted = false;
};

// Where an axis's range ends are set; NaN: by the data.
inline constexpr double kAutoRange = std::numeric_limits<double>::quiet_NaN();
struct PanelRanges {
  double x_min = kAutoRange, x_max = kAutoRange, y_min = kAutoRange, y_max = kAutoRange;
};

// A panel of the plot: its axes' names with their units, plain text, the
// curves drawn from the CSV, the model's lines and the axes' ranges.
struct PlotPanel {
  std::string x_label, y_label;
  std::vector<PanelCurve> curves;
  std::vector<PanelLine> lines;
  PanelRanges ranges;
};

// The panels gnuplot_script draws, in its order, as data for another face.
std::vector<PlotPanel> test_panels(const TestReport& report);

} // namespace soillab
