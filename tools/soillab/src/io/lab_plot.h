// The gnuplot script of a test: its panels drawn from the CSV by column
// name, with the model's failure lines and the measured points of a sheet.
#pragma once

#include <string>

#include "io/lab_report.h"

namespace soillab {

// The script that renders NAME.png and NAME.svg from stem's CSV.
std::string gnuplot_script(const TestReport& report, const std::string& stem);

} // namespace soillab
