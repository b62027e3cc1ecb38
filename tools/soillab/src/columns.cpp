/*
 * Names the laboratory columns that go with each kind of test and works out a named column from a
 * point's state. The lists hold names alone; lab_value turns a name into a number, changing stored
 * tension-positive stresses and strains to compression positive. The two sides meet through the
 * spelling of the name, so a column added to a list needs a branch in lab_value as well.
 */
#include "columns.h"

#include <algorithm>
#include <stdexcept>

#include "closed_forms.h"

namespace soillab {

std::string control_column(TestKind kind) {
  switch (kind) {
    case TestKind::Triaxial:
    case TestKind::Oedometer: return "eps_a";
    case TestKind::Isotropic: return "p'";
    case TestKind::Shear: return "gamma";
    case TestKind::Custom: break;
  }
  // lab_value has no branch for "step" and would throw, so a caller takes the step number from
  // elsewhere.
  return "step";
}

std::vector<std::string> observed_columns(TestKind kind) {
  switch (kind) {
    case TestKind::Triaxial: return {"q", "eps_v", "eps_r", "p'", "u"};
    case TestKind::Oedometer: return {"sig_a", "sig_r", "p'", "q"};
    case TestKind::Isotropic: return {"eps_v"};
    case TestKind::Shear: return {"tau", "eps_a"};
    case TestKind::Custom: break;
  }
  return {};
}

std::vector<std::string> added_lab_columns(TestKind kind) {
  switch (kind) {
    case TestKind::Triaxial: return {"eps_a", "eps_v", "eps_r", "u"};
    case TestKind::Oedometer: return {"eps_a", "sig_a", "sig_r"};
    case TestKind::Isotropic: return {"eps_v"};
    case TestKind::Shear: return {"gamma", "tau", "eps_a"};
    case TestKind::Custom: break;
  }
  return {};
}

bool is_strain_column(const std::string& name) {
  return name == "eps_a" || name == "eps_v" || name == "eps_r" || name == "gamma";
}

bool signed_q(TestKind kind) { return kind == TestKind::Triaxial || kind == TestKind::Oedometer; }

namespace {
// Minus x without a negative zero: a sheet shows an unstrained sample as 0.
double compression_positive(double x) { return 0.0 - x; }
} // namespace

double lab_value(TestKind kind, const std::string& name, const PointState& s) {
  const Vec6& e = s.strain;
  const Vec6& sig = s.sig;
  // Axial stress and the mean of the two lateral ones, compression positive.
  const double sig_a = compression_positive(sig[kAxial]);
  const double sig_r = compression_positive((sig[1] + sig[2]) / 2.0);
  if (name == "eps_a") return compression_positive(e[kAxial]);
  if (name == "eps_v") return compression_positive(e[0] + e[1] + e[2]);
  if (name == "eps_r") return compression_positive((e[1] + e[2]) / 2.0);
  if (name == "p'") return invariants(sig).p;
  // The signed form tells extension from compression: an axial stress of 50 against a lateral 100
  // gives -50 here, where the invariant gives +50.
  if (name == "q") return signed_q(kind) ? sig_a - sig_r : invariants(sig).q;
  if (name == "u") return compression_positive(s.pw);
  if (name == "sig_a") return sig_a;
  if (name == "sig_r") return sig_r;
  // Shear strain and shear stress keep their stored sign, having no compressive sense to turn
  // round.
  if (name == "gamma") return e[kShear12];
  if (name == "tau") return sig[kShear12];
  throw std::logic_error("no laboratory column '" + name + "'");
}

} // namespace soillab
