// Matching a run to a measured sheet as the rows arrive: each data row's
// control value met between two rows and the observed columns interpolated
// there, then written beside the measured values and summarised.
#include "io/data_overlay.h"

#include <cmath>
#include <ostream>
#include <sstream>

#include "base/numbers.h"

namespace soillab {

// Sets a simulated path against a measured sheet in one pass. add takes the run's rows in path
// order, keeps just the latest, and interpolates at the sheet rows whose control value lies
// between the two; finish turns what was gathered into a DataOverlay, which overlay_csv and
// print_overlay write out. met_ and each column of simulated_ grow together, so one index means
// the same met row in both. The sheet is held by reference and must outlive the matcher.
DataMatcher::DataMatcher(const MeasuredData& data, ValueOf value)
    : data_(data), value_(std::move(value)), simulated_(data.observed.size()) {}

void DataMatcher::add(const Row& row) {
  const std::string& control = data_.control.name;
  const double now = value_(control, row);
  if (!has_previous_) {
    has_previous_ = true;
    previous_ = row;
    // A sheet row at the initial state is met by the first row.
    while (next_ < data_.rows() && data_.control.values[next_] == now) {
      met_.push_back(next_++);
      for (std::size_t c = 0; c < data_.observed.size(); ++c)
        simulated_[c].push_back(value_(data_.observed[c].name, row));
    }
    return;
  }
  const double before = value_(control, previous_);
  const double lo = std::min(before, now), hi = std::max(before, now);
  // One step of the path may meet several sheet rows or none. The first one outside lo to hi ends
  // the loop and stays next, so it holds back the rows after it until a later step reaches it.
  while (next_ < data_.rows()) {
    const double target = data_.control.values[next_];
    if (target < lo || target > hi) break;
    // With before 1, now 3 and target 1.5, w is 0.25, and an observed value going from 100 to 120
    // gives 105. A control that stands still would divide by zero, so the new row's values are
    // taken instead.
    const double w = now == before ? 1.0 : (target - before) / (now - before);
    met_.push_back(next_++);
    for (std::size_t c = 0; c < data_.observed.size(); ++c) {
      const double a = value_(data_.observed[c].name, previous_), b = value_(data_.observed[c].name, row);
      simulated_[c].push_back(a + (b - a) * w);
    }
  }
  previous_ = row;
}

DataOverlay DataMatcher::finish() const {
  DataOverlay o;
  o.file = data_.file;
  o.control = data_.control.name;
  o.rows_in_sheet = data_.rows();
  for (std::size_t i : met_) o.control_values.push_back(data_.control.values[i]);
  for (std::size_t c = 0; c < data_.observed.size(); ++c) {
    o.columns.push_back(data_.observed[c].name);
    std::vector<double> measured;
    for (std::size_t i : met_) measured.push_back(data_.observed[c].values[i]);
    double sum = 0.0;
    for (std::size_t k = 0; k < measured.size(); ++k)
      sum += (simulated_[c][k] - measured[k]) * (simulated_[c][k] - measured[k]);
    // Differences of 3 and 4 over two met rows give sqrt(25 / 2), about 3.54; with no row met
    // there is no mean, and the result is nan.
    o.rms.push_back(measured.empty() ? std::nan("") : std::sqrt(sum / static_cast<double>(measured.size())));
    o.measured.push_back(measured);
    o.simulated.push_back(simulated_[c]);
  }
  return o;
}

std::string overlay_csv(const DataOverlay& o, const std::function<std::string(const std::string&)>& unit_of) {
  std::ostringstream s;
  s << o.control << " [" << unit_of(o.control) << "]";
  for (const std::string& c : o.columns) {
    const std::string u = " [" + unit_of(c) + "]";
    s << ',' << c << u << ',' << c << "_simulated" << u << ',' << c << "_residual" << u;
  }
  s << '\n';
  for (std::size_t i = 0; i < o.control_values.size(); ++i) {
    s << format_real(o.control_values[i]);
    for (std::size_t c = 0; c < o.columns.size(); ++c)
      s << ',' << format_real(o.measured[c][i]) << ',' << format_real(o.simulated[c][i]) << ','
        << format_real(o.simulated[c][i] - o.measured[c][i]);
    s << '\n';
  }
  return s.str();
}

void print_overlay(const DataOverlay& o, std::ostream& out) {
  out << "  data          " << o.file << ": " << o.control_values.size() << " of " << o.rows_in_sheet
      << " rows met along the path";
  if (o.control_values.size() < o.rows_in_sheet) out << " (the others lie beyond it or out of its order)";
  out << '\n';
  // Names are padded to ten characters, so q is followed by nine spaces; a name of ten or more
  // gets one.
  for (std::size_t c = 0; c < o.columns.size(); ++c)
    out << "  RMS " << o.columns[c] << std::string(o.columns[c].size() < 10 ? 10 - o.columns[c].size() : 1, ' ')
        << format_real(o.rms[c], 6) << '\n';
}

} // namespace soillab
