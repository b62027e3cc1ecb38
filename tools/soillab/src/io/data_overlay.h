// A test's simulation set against a measured sheet (--data): each data row
// is met where the simulated path passes its control value, in the order of
// the sheet, and the observed columns are interpolated there.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/loading_path.h"
#include "io/measured.h"

namespace soillab {

struct DataOverlay {
  std::string file; // the measured sheet
  std::string control;
  std::vector<double> control_values;                   // the rows met, in the sheet's order
  std::vector<std::string> columns;                     // observed columns of the sheet
  std::vector<std::vector<double>> measured, simulated; // [column][row met]
  std::vector<double> rms;                              // per column, over the rows met
  std::size_t rows_in_sheet = 0;
};

// Meets the sheet's rows along the simulated rows as they come, so that a
// long run need not keep them. value(name, row) gives a column of a row.
class DataMatcher {
 public:
  using ValueOf = std::function<double(const std::string&, const Row&)>;
  DataMatcher(const MeasuredData& data, ValueOf value);
  void add(const Row& row);
  DataOverlay finish() const;

 private:
  const MeasuredData& data_;
  ValueOf value_;
  std::size_t next_ = 0; // the next sheet row to meet
  bool has_previous_ = false;
  Row previous_;
  std::vector<std::size_t> met_;
  std::vector<std::vector<double>> simulated_;
};

// The rows met: the control, then per column measured, simulated and
// residual (simulated minus measured), with the given unit per column.
std::string overlay_csv(const DataOverlay& overlay, const std::function<std::string(const std::string&)>& unit_of);

void print_overlay(const DataOverlay& overlay, std::ostream& out);

} // namespace soillab
