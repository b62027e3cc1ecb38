// The columns of a test's CSV: their names, units and kinds, the state
// variables' column names, and the values of one row in their order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/loading_path.h"
#include "core/model_facts.h"
#include "io/lab_report.h"

namespace soillab {

// The rows of a run's CSV: row 0, every Nth step and the last, of rows in all.
std::size_t csv_row_count(std::size_t rows, int every);

// The CSV's columns: name, unit (empty for the step) and whether its values
// are whole numbers; the values of one row, in the same order.
struct CsvColumn {
  std::string name, unit;
  bool integer = false;
};
std::vector<CsvColumn> csv_columns(const TestReport& report);
// stiffness_calls: a column of each step's TaskStiffness and
// TaskElasticStiffness calls after iterations, where a host strategy was chosen.
std::vector<CsvColumn> csv_columns(TestKind kind, OurModel ours, bool undrained, const std::string& unit,
                                   const std::vector<ParamInfo>& state_vars, bool stiffness_calls = false);
// What a measured sheet of this test may hold besides its control: the
// laboratory quantities and the state variables, or for a path file every
// column of its CSV.
std::vector<std::string> comparable_columns(TestKind kind, OurModel ours, bool undrained,
                                            const std::vector<ParamInfo>& state_vars);
// The CSV column names of the state variables, unique, by the one rule the
// CSV, --data, the fit and Python share: the catalogue's names, made plain
// for a CSV header and trimmed of blanks, and svK (svK_2 ... if that is
// taken too) for one that is empty or would repeat a column's name.
std::vector<std::string> state_column_names(const std::vector<ParamInfo>& state_vars);
// The state variable a column name stands for (its index in state_names,
// as state_column_names gives them), -1 when it names none.
int state_column_index(const std::vector<std::string>& state_names, const std::string& name);
// The value of an observable column in a state: the state variable of
// state_index (state_column_index), else the laboratory quantity.
double observed_value(TestKind kind, int state_index, const std::string& name, const PointState& state);
std::vector<double> csv_values(const TestReport& report, const Row& row);

} // namespace soillab
