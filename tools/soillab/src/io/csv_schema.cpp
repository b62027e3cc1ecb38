// The CSV columns of every test kind, the state variables' column names and
// the values of a row, in the order of the header.
#include "io/csv_schema.h"

#include <algorithm>

#include "core/closed_forms.h"
#include "io/columns.h"
#include "io/sheet.h"

namespace soillab {

std::vector<std::string> comparable_columns(TestKind kind, OurModel ours, bool undrained,
                                            const std::vector<ParamInfo>& state_vars) {
  std::vector<std::string> names;
  if (kind != TestKind::PathFile) {
    names = laboratory_columns(kind);
    for (const std::string& v : state_column_names(state_vars)) names.push_back(v);
    return names;
  }
  for (const CsvColumn& c : csv_columns(kind, ours, undrained, "", state_vars))
    if (c.name != control_column(kind)) names.push_back(c.name);
  return names;
}

std::vector<CsvColumn> csv_columns(const TestReport& r) {
  return csv_columns(r.path->kind, r.ours, r.path->undrained, unit_of(r), r.state_vars);
}

namespace {
// The columns before the state variables.
std::vector<CsvColumn> fixed_columns(TestKind kind, OurModel ours, bool undrained, const std::string& u) {
  std::vector<CsvColumn> c;
  c.push_back({"step", "", true});
  c.push_back({"stage", "", true});
  for (const char* k : kComponentNames) c.push_back({std::string("eps") + k, "-", false});
  for (const char* k : kComponentNames) c.push_back({std::string("sig") + k, u, false});
  c.push_back({"Pw", u, false});
  c.push_back({"p'", u, false});
  c.push_back({"q", u, false});
  c.push_back({"iPlastic", "-", true});
  for (const std::string& y : yield_names(ours)) c.push_back({y, u, false});
  if (undrained)
    for (const char* k : kComponentNames) c.push_back({std::string("sigtot") + k, u, false});
  for (const std::string& name : added_lab_columns(kind)) c.push_back({name, is_strain_column(name) ? "-" : u, false});
  c.push_back({"iterations", "", true});
  return c;
}

// Names every test kind's fixed columns may take, and those a sheet may give.
bool taken_name(const std::string& name) {
  static const std::vector<std::string> taken = [] {
    std::vector<std::string> names;
    for (TestKind kind :
         {TestKind::Triaxial, TestKind::Oedometer, TestKind::Isotropic, TestKind::Shear, TestKind::PathFile}) {
      for (const CsvColumn& c : fixed_columns(kind, OurModel::None, true, "")) names.push_back(c.name);
      names.push_back(control_column(kind));
    }
    return names;
  }();
  return std::find(taken.begin(), taken.end(), name) != taken.end();
}

// A header cell holds no separator, quote or unit bracket.
std::string plain_header_text(std::string text) {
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
  return state_index >= 0 ? state.statev[static_cast<std::size_t>(state_index)] : lab_value(kind, name, state);
}

std::vector<CsvColumn> csv_columns(TestKind kind, OurModel ours, bool undrained, const std::string& u,
                                   const std::vector<ParamInfo>& state_vars) {
  std::vector<CsvColumn> c = fixed_columns(kind, ours, undrained, u);
  const std::vector<std::string> names = state_column_names(state_vars);
  for (std::size_t k = 0; k < names.size(); ++k)
    c.push_back({names[k], plain_header_text(plain_unit(state_vars[k].unit)), false});
  return c;
}

std::vector<double> csv_values(const TestReport& r, const Row& row) {
  const PointState& st = row.state;
  const TestKind kind = r.path->kind;
  std::vector<double> v;
  v.push_back(row.step);
  v.push_back(row.stage);
  v.insert(v.end(), st.strain.begin(), st.strain.end());
  v.insert(v.end(), st.sig.begin(), st.sig.end());
  v.push_back(st.pw);
  v.push_back(lab_value(kind, "p'", st));
  v.push_back(lab_value(kind, "q", st));
  v.push_back(st.iPlastic);
  for (double f : yield_values(r.ours, r.params, st.sig)) v.push_back(f);
  if (r.path->undrained)
    for (int k = 0; k < kComponents; ++k) v.push_back(st.sig[k] + (k < 3 ? st.pw : 0.0));
  for (const std::string& name : added_lab_columns(kind)) v.push_back(lab_value(kind, name, st));
  v.push_back(row.iterations);
  for (std::size_t k = 0; k < r.state_vars.size(); ++k) v.push_back(st.statev[k]);
  return v;
}

std::size_t csv_row_count(std::size_t rows, int every) {
  if (rows == 0) return 0;
  const std::size_t steps = rows - 1, n = static_cast<std::size_t>(std::max(every, 1));
  return 1 + steps / n + (steps % n ? 1 : 0);
}

} // namespace soillab
