// The summary of a test on standard output: the model, the peak and the
// end of the run, how its steps went and the closed-form checks.
#pragma once

#include <iosfwd>
#include <vector>

#include "core/closed_forms.h"
#include "io/lab_report.h"

namespace soillab {

void print_summary(const TestReport& report, std::ostream& out);
void print_checks(const std::vector<Check>& checks, std::ostream& out);

} // namespace soillab
