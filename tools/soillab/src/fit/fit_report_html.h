// The self-contained HTML report of a fit.
#pragma once

#include <string>
#include <vector>

#include "fit/fit.h"
#include "fit/fit_figures.h"
#include "fit/fit_report.h"

namespace soillab {

// The report's tables of the parameters (value, standard error, bounds,
// interval) and of their correlation, coloured, as HTML elements.
std::string parameter_tables_html(const FitProblem& problem, const FitResult& result);

// The report: the parameters with their errors and intervals, the
// correlation in colour, the warnings, the tests, the figures (the SVG
// files given, inlined) and the command.
std::string report_html(const FitProblem& problem, const FitResult& result, const FitContext& context,
                        const std::vector<Figure>& figures, const std::vector<std::string>& svg_files);

} // namespace soillab
