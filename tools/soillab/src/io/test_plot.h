// The gnuplot script of a test: its panels drawn from the CSV by column
// name, with the model's failure lines and the measured points of a sheet.
#pragma once

#include <string>
#include <vector>

#include "io/test_report.h"

namespace soillab {

// The script that renders NAME.png and NAME.svg from stem's CSV.
std::string gnuplot_script(const TestReport& report, const std::string& stem);

// The frame of every soillab plot script: the file names (which gnuplot's
// -e may give), a PNG and an SVG pass, and the panels (gnuplot commands) in
// a multiplot of rows by cols under title (enhanced text, quoted). what
// names the plot in the script's first comment.
std::string gnuplot_document(const std::string& stem, const std::string& what, int rows, int cols, int width,
                             int height, const std::string& title, const std::vector<std::string>& panels);

} // namespace soillab
