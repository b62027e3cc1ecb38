// The CSV columns of every test kind, the state variables' column names and
// the values of a row, in the order of the header.
#include "io/csv_schema.h"

#include <algorithm>
#include <string_view>

#include "core/closed_forms.h"
#include "io/columns.h"
#include "core/units.h"
#include "io/sheet.h"

namespace soillab {

std::vector<std::string> comparable_columns(TestKind kind, OurModel ours, bool undrained,
                                            const std::vector<ParamInfo>& state_vars) {
  std::vector<std::string> names;
  if (has_laboratory_columns(kind)) {
    names = laboratory_columns(kind);
    for (const std::string& v : state_column_names(state_vars)) names.push_back(v);
    return names;
  }
  for (const CsvColumn& c : csv_columns(kind, ours, undrained, "", state_vars))
    if (c.name != control_column(kind)) names.push_back(c.name);
  return names;
}

std::vector<CsvColumn> csv_columns(const TestReport& r) {
  return csv_columns(r.path.kind, r.ours, r.path.undrained, unit_of(r), r.state_vars, r.strategy.chosen);
}

namespace {

// The normal components, 11, 22 and 33: those the pore pressure adds to in
// the total stress.
constexpr int kNormalComponents = 3;
// Room for a row's fixed columns, so that a row's values are not moved as they grow.
constexpr std::size_t kColumnsReserved = 48;

// What a test's CSV holds, each column declared once with its name, unit,
// kind and value: walked for the header (columns) or for a row's values
// (values), each lambda called only for what is asked.
class ColumnWalk {
 public:
  ColumnWalk(std::vector<CsvColumn>* columns, std::vector<double>* values) : columns_(columns), values_(values) {}

  template <class Name, class Value>
  void add(const Name& name, std::string_view unit, bool integer, const Value& value) {
    if (columns_) columns_->push_back({std::string(name()), std::string(unit), integer});
    if (values_) values_->push_back(static_cast<double>(value()));
  }
  bool names() const { return columns_ != nullptr; }

 private:
  std::vector<CsvColumn>* columns_;
  std::vector<double>* values_;
};

// The columns before the state variables. row and params are looked at only for values.
// stiffness_calls: the column of the matrix calls, where a host strategy was chosen.
void walk_fixed_columns(ColumnWalk& w, TestKind kind, OurModel ours, bool undrained, const std::string& u,
                        bool stiffness_calls, const Row* row, const std::array<double, kProps>* params) {
  const auto state = [row]() -> const PointState& { return row->state; };
  w.add([] { return "step"; }, "", true, [&] { return row->step; });
  w.add([] { return "stage"; }, "", true, [&] { return row->stage; });
  for (int k = 0; k < kComponents; ++k)
    w.add([k] { return std::string("eps") + kComponentNames[k]; }, "-", false, [&] { return state().strain[k]; });
  for (int k = 0; k < kComponents; ++k)
    w.add([k] { return std::string("sig") + kComponentNames[k]; }, u, false, [&] { return state().sig[k]; });
  w.add([] { return "Pw"; }, u, false, [&] { return state().pw; });
  w.add([] { return "p'"; }, u, false, [&] { return lab_value(kind, "p'", state()); });
  w.add([] { return "q"; }, u, false, [&] { return lab_value(kind, "q", state()); });
  w.add([] { return "iPlastic"; }, "-", true, [&] { return state().iPlastic; });
  // The yield functions' names and values, each asked for only when wanted.
  const std::vector<std::string> yields = w.names() ? yield_names(ours) : std::vector<std::string>();
  const std::vector<double> yield_at = params ? yield_values(ours, *params, state().sig) : std::vector<double>();
  for (std::size_t k = 0; k < std::max(yields.size(), yield_at.size()); ++k)
    w.add([&] { return yields[k]; }, u, false, [&] { return yield_at[k]; });
  if (undrained)
    for (int k = 0; k < kComponents; ++k)
      w.add([k] { return std::string("sigtot") + kComponentNames[k]; }, u, false,
            [&] { return state().sig[k] + (k < kNormalComponents ? state().pw : 0.0); });
  for (const std::string& name : added_lab_columns(kind))
    w.add([&] { return name; }, is_strain_column(name) ? std::string_view("-") : std::string_view(u), false,
          [&] { return lab_value(kind, name, state()); });
  w.add([] { return "iterations"; }, "", true, [&] { return row->iterations; });
  if (stiffness_calls) w.add([] { return "stiffness_calls"; }, "", true, [&] { return row->stiffness_calls; });
}

std::vector<CsvColumn> fixed_columns(TestKind kind, OurModel ours, bool undrained, const std::string& u,
                                     bool stiffness_calls) {
  std::vector<CsvColumn> c;
  ColumnWalk w(&c, nullptr);
  walk_fixed_columns(w, kind, ours, undrained, u, stiffness_calls, nullptr, nullptr);
  return c;
}

// Names every test kind's fixed columns may take, and those a sheet may give.
bool taken_name(const std::string& name) {
  static const std::vector<std::string> taken = [] {
    std::vector<std::string> names;
    for (TestKind kind :
         {TestKind::Triaxial, TestKind::Oedometer, TestKind::Isotropic, TestKind::Shear, TestKind::PathFile}) {
      for (const CsvColumn& c : fixed_columns(kind, OurModel::None, true, "", true)) names.push_back(c.name);
      names.push_back(control_column(kind));
    }
    return names;
  }();
  return std::find(taken.begin(), taken.end(), name) != taken.end();
}

// A header cell holds no separator, quote or unit bracket.
std::string plain_header_text(std::string text) {
  // Without the cast, bytes above 127 would be negative where char is signed, and the letters of
  // UTF-8 names would turn into underscores.
  for (char& ch : text)
    if (ch == ',' || ch == '"' || ch == '[' || ch == ']' || static_cast<unsigned char>(ch) < ' ') ch = '_';
  return text;
}

} // namespace

std::vector<std::string> state_column_names(const std::vector<ParamInfo>& state_vars) {
  std::vector<std::string> names;
  auto used = [&](const std::string& name) {
    return taken_name(name) || std::find(names.begin(), names.end(), name) != names.end();
  };
  for (std::size_t k = 0; k < state_vars.size(); ++k) {
    // Trimmed as the sheet's reader trims a header cell, so that --data finds it.
    std::string name = plain_header_text(trimmed_cell(state_vars[k].name));
    if (name.empty() || used(name)) {
      const std::string numbered = "sv" + std::to_string(k + 1);
      name = numbered;
      // A catalogue may itself name a variable svK: the number is made unique.
      for (int again = 2; used(name); ++again) name = numbered + "_" + std::to_string(again);
    }
    names.push_back(name);
  }
  return names;
}

int state_column_index(const std::vector<std::string>& state_names, const std::string& name) {
  const auto at = std::find(state_names.begin(), state_names.end(), name);
  return at == state_names.end() ? -1 : static_cast<int>(at - state_names.begin());
}

double observed_value(TestKind kind, int state_index, const std::string& name, const PointState& state) {
  // An index of -1 falls through to lab_value, which throws for a name it does not know.
  return state_index >= 0 ? state.statev[static_cast<std::size_t>(state_index)] : lab_value(kind, name, state);
}

namespace {

// Every column: the fixed ones, then the state variables'.
void walk_columns(ColumnWalk& w, TestKind kind, OurModel ours, bool undrained, const std::string& u,
                  const std::vector<ParamInfo>& state_vars, bool stiffness_calls, const Row* row,
                  const std::array<double, kProps>* params) {
  walk_fixed_columns(w, kind, ours, undrained, u, stiffness_calls, row, params);
  const std::vector<std::string> names = w.names() ? state_column_names(state_vars) : std::vector<std::string>();
  for (std::size_t k = 0; k < state_vars.size(); ++k)
    w.add([&] { return names[k]; }, w.names() ? plain_header_text(plain_unit(state_vars[k].unit)) : std::string(),
          false, [&] { return row->state.statev[k]; });
}

} // namespace

std::vector<CsvColumn> csv_columns(TestKind kind, OurModel ours, bool undrained, const std::string& u,
                                   const std::vector<ParamInfo>& state_vars, bool stiffness_calls) {
  std::vector<CsvColumn> c;
  ColumnWalk w(&c, nullptr);
  walk_columns(w, kind, ours, undrained, u, state_vars, stiffness_calls, nullptr, nullptr);
  return c;
}

std::vector<double> csv_values(const TestReport& r, const Row& row) {
  std::vector<double> v;
  v.reserve(kColumnsReserved + r.state_vars.size());
  ColumnWalk w(nullptr, &v);
  walk_columns(w, r.path.kind, r.ours, r.path.undrained, "", r.state_vars, r.strategy.chosen, &row, &r.params);
  return v;
}

// Row 0 is counted apart, and a last step that is no multiple of n adds one more. With 11 rows and
// every = 4 the rows are 0, 4, 8 and 10, so the result is 4; with every = 5 it is 3. Values of
// every below 1 count as 1.
std::size_t csv_row_count(std::size_t rows, int every) {
  if (rows == 0) return 0;
  const std::size_t steps = rows - 1, n = static_cast<std::size_t>(std::max(every, 1));
  return 1 + steps / n + (steps % n ? 1 : 0);
}

} // namespace soillab
