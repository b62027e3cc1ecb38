// The figures of a fit: measured against fitted values of each compared
// quantity, the side-by-side CSVs they read and the gnuplot script that
// draws them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "fit/fit.h"
#include "fit/fit_report.h"

namespace soillab {

// A quantity's figure: every test that compares it along the same control.
struct Figure {
  std::string control, column, file_stem;
  bool signed_deviator = false;
  std::vector<std::size_t> tests;
  std::vector<std::size_t> column_of; // the column's place among each test's compared columns
};

std::vector<Figure> figures_of(const FitProblem& problem, const FitResult& result, const FitContext& context);
// The same from the names of each test's compared columns, known before the fit.
std::vector<Figure> figures_of(const FitProblem& problem, const std::vector<std::vector<std::string>>& compared,
                               const FitContext& context);

// A test's colour, the same in the overlays and the report.
const char* test_colour(std::size_t test);

// Test ti's control, and per compared column its measured and fitted
// values and their residual, row by row.
std::string side_by_side_csv(const FitProblem& problem, const FitResult& result, std::size_t ti);

// One script draws every figure twice, PNG and SVG. Its file names carry
// the variable suffix, so that soillab can render into temporary names.
std::string overlay_script(const FitProblem& problem, const FitContext& context, const std::vector<Figure>& figures);

// A test in a figure: its label and colour, and row by row its control,
// measured and fitted values.
struct OverlayCurve {
  std::string label, colour;
  std::vector<double> control, measured, fitted;
};

// A figure as data, for another face to draw: its title, its axes' names
// with their units (plain text) and its tests.
struct OverlayFigure {
  std::string title, control, column, x_label, y_label;
  std::vector<OverlayCurve> tests;
};

std::vector<OverlayFigure> overlay_figures(const FitProblem& problem, const FitResult& result,
                                           const std::vector<Figure>& figures);

// The name of a quantity's axis, with its sign convention and unit.
std::string axis_label(const std::string& column, bool signed_q, const std::string& unit);

} // namespace soillab
