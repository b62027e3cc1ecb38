// The lines a test prints when it ends, and the table of its checks.
#include "io/summary.h"

#include <iomanip>
#include <ostream>
#include <string>

#include "io/columns.h"
#include "io/csv_schema.h"
#include "base/numbers.h"
#include "core/units.h"

namespace soillab {
namespace {

constexpr int kSummaryDigits = 15;

// The strain the plot puts on its horizontal axes: axial compression, or the
// shear strain of a simple-shear test.
bool shear_axis(const TestReport& r) { return r.path.kind == TestKind::Shear; }

} // namespace

void print_checks(const std::vector<Check>& checks, std::ostream& out) {
  if (checks.empty()) return;
  out << "  " << std::left << std::setw(48) << "closed-form check" << std::right << std::setw(24) << "computed"
      << std::setw(24) << "closed form" << std::setw(12) << "rel. diff" << '\n';
  for (const Check& c : checks) {
    out << "  " << std::left << std::setw(48) << c.name << std::right << std::setw(24) << format_real(c.computed)
        << std::setw(24) << format_real(c.expected);
    if (c.note.empty())
      out << std::setw(12) << format_real(c.deviation, 3);
    else
      out << "  (" << c.note << ")";
    out << '\n';
  }
}

void print_summary(const TestReport& r, std::ostream& out) {
  const TestDigest& run = *r.run;
  out << r.name << ": model " << r.library.model_label << " (" << r.model << "), "
      << (r.path.undrained ? "undrained" : "drained") << ", " << run.rows() - 1 << " steps, " << r.library.path
      << ", stresses in " << unit_of(r) << '\n';
  const int x = shear_axis(r) ? kShear12 : kAxial;
  const char* x_name = shear_axis(r) ? "gamma12" : "eps11";
  const Row& end = run.last();
  const Invariants e = invariants(end.state.sig);
  // Laboratory names carry the CSV's signs (compression positive, q as its
  // column has it); tensor names (eps11, gamma12, Pw) the library's. The
  // peak is of sqrt(3 J2), which is |q| on every path the summary names.
  const TestKind kind = r.path.kind;
  out << "  peak |q|      " << format_real(run.peak_q(), kSummaryDigits) << ", reached at step " << run.peak_step()
      << " (" << x_name << " " << format_real(run.peak_strain()[x], 6) << ")\n";
  out << "  end           step " << end.step << ": p' " << format_real(e.p, kSummaryDigits) << ", q "
      << format_real(lab_value(kind, "q", end.state), kSummaryDigits) << ", Pw "
      << format_real(end.state.pw, kSummaryDigits) << ", " << x_name << " " << format_real(end.state.strain[x], 6)
      << ", eps_v " << format_real(lab_value(kind, "eps_v", end.state), 6) << ", iPlastic " << end.state.iPlastic
      << '\n';
  // Another model's iPlastic is its own: no yield surface is assumed.
  if (r.ours == OurModel::None)
    out << "  steps         iPlastic 0 / 1 / other as the model reports it: " << run.elastic() << " / " << run.plastic()
        << " / " << run.other();
  else
    out << "  steps         " << run.elastic() << " elastic, " << run.plastic() << " plastic, " << run.other()
        << (r.ours == OurModel::DP ? " at the apex" : " at the cut-off or a corner");
  out << "; " << run.total_iterations() << " stress calls, at most " << run.most_iterations() << " in a step\n";
  if (r.strategy.chosen)
    out << "  iteration     " << strategy_name(r.strategy.newton) << " (on abort: " << policy_name(r.strategy.on_abort)
        << "): " << run.total_iterations() << " stress calls and " << run.total_stiffness_calls() << " matrix calls in "
        << run.rows() - 1 << " steps, "
        << format_real(
               run.rows() > 1 ? static_cast<double>(run.total_iterations()) / static_cast<double>(run.rows() - 1) : 0.0,
               3)
        << " stress calls a step\n";
  if (!r.state_vars.empty()) {
    const std::vector<std::string> names = state_column_names(r.state_vars);
    out << "  state at end ";
    for (std::size_t k = 0; k < names.size(); ++k)
      out << (k ? ", " : " ") << names[k] << ' ' << format_real(end.state.statev[k], kSummaryDigits)
          << (r.state_vars[k].unit.empty() ? "" : " " + plain_unit(r.state_vars[k].unit));
    out << '\n';
  }
  print_checks(r.checks, out);
}

} // namespace soillab
