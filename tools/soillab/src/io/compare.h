// compare: whether two test CSVs hold the same numbers, within a tolerance.
#pragma once

#include <iosfwd>
#include <string>

namespace soillab {

// Compares two soillab CSVs column by column, each difference scaled by the
// column's largest magnitude; prints the largest and returns the exit status.
// Either may be a sheet with semicolons or tabs between its cells.
int compare_csv(const std::string& a, const std::string& b, double tolerance, std::ostream& out);

} // namespace soillab
