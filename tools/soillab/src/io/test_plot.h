// The gnuplot script of a test: its panels drawn from the CSV by column
// name, with the model's failure lines and the measured points of a sheet.
#pragma once

#include <string>
#include <vector>

#include "io/test_report.h"

namespace soillab {

// The script that renders NAME.png and NAME.svg from stem's CSV.
std::string gnuplot_script(const TestReport& report, const std::string& stem);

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

// A panel of the plot: its axes' names with their units, plain text, and
// the curves drawn from the CSV (the model's lines are the script's only).
struct PlotPanel {
  std::string x_label, y_label;
  std::vector<PanelCurve> curves;
};

// The panels gnuplot_script draws, in its order, as data for another face.
std::vector<PlotPanel> test_panels(const TestReport& report);

} // namespace soillab
