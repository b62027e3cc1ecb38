// The laboratory columns of each test kind: their names, what each means
// with its sign, and their values in a state of the point.
#include "io/columns.h"

#include <algorithm>
#include <stdexcept>

#include "core/closed_forms.h"

namespace soillab {

// Ties each test kind to the names of its laboratory columns and computes their values from a
// point's state. The functions are linked only by the spelling of those names: a name added to one
// of the lists also needs a branch in lab_value, which otherwise throws. Stresses and strains of
// the state are tension positive, and lab_value turns the normal ones to compression positive.
std::string control_column(TestKind kind) {
  switch (kind) {
    case TestKind::Triaxial:
    case TestKind::Oedometer: return "eps_a";
    case TestKind::Isotropic: return "p'";
    case TestKind::Shear: return "gamma";
    // Path files leave the switch for the return below it. With no default case, compilers that
    // check enumerations can point out a kind added later.
    case TestKind::PathFile: break;
  }
  return "step";
}

// Leaves out the control column, which a sheet has anyway, but includes p' and q where they can be
// measured.
std::vector<std::string> laboratory_columns(TestKind kind) {
  switch (kind) {
    case TestKind::Triaxial: return {"q", "eps_v", "eps_r", "p'", "u"};
    case TestKind::Oedometer: return {"sig_a", "sig_r", "p'", "q"};
    case TestKind::Isotropic: return {"eps_v"};
    case TestKind::Shear: return {"tau", "eps_a"};
    case TestKind::PathFile: break;
  }
  return {};
}

// Unlike the measured list, this one includes the control column and omits p' and q, which the CSV
// already has. Isotropic tests therefore add only eps_v, their control being p'.
std::vector<std::string> added_lab_columns(TestKind kind) {
  switch (kind) {
    case TestKind::Triaxial: return {"eps_a", "eps_v", "eps_r", "u"};
    case TestKind::Oedometer: return {"eps_a", "sig_a", "sig_r"};
    case TestKind::Isotropic: return {"eps_v"};
    case TestKind::Shear: return {"gamma", "tau", "eps_a"};
    case TestKind::PathFile: break;
  }
  return {};
}

// Matches the laboratory names exactly; tensor columns such as eps11 are not included.
bool is_strain_column(const std::string& name) {
  return name == "eps_a" || name == "eps_v" || name == "eps_r" || name == "gamma";
}

bool signed_q(TestKind kind) { return kind == TestKind::Triaxial || kind == TestKind::Oedometer; }

std::string column_meaning(TestKind kind, const std::string& name) {
  const bool shear_strain = name.size() == 5 && name[3] != name[4];
  if (name == "step") return "step number over all stages; 0 is the initial state";
  if (name == "stage") return "stage as run, repeat blocks counted each time they run; 0 is the initial state";
  if (name.rfind("sigtot", 0) == 0) return "total stress, effective plus Pw on the normal components, tension positive";
  if (name.rfind("eps", 0) == 0 && name.size() == 5)
    return shear_strain ? "engineering shear strain" : "total normal strain, extension positive";
  if (name.rfind("sig", 0) == 0 && name.size() == 5)
    return "effective stress as the library gives it, tension positive";
  if (name == "Pw") return "excess pore pressure, the library's sign: negative when compressed";
  if (name == "p'") return "mean effective stress -(sig11 + sig22 + sig33)/3, compression positive";
  if (name == "q")
    return signed_q(kind) ? "deviator s'a - s'r = -sig11 + (sig22 + sig33)/2, negative in extension"
                          : "deviator sqrt(3 J2), never negative";
  if (name == "iterations")
    return "TaskStress calls made for the step, its substeps and finite differences counted; 0 for the initial state";
  if (name == "stiffness_calls")
    return "TaskStiffness and TaskElasticStiffness calls made for the step by the host's iteration; 0 for the "
           "initial state";
  if (name == "iPlastic")
    return "as the model returned it: 0 elastic, 1 on the yield surface, 2 apex, cut-off or corner";
  if (name == "f" || name == "f_MC" || name == "f_T")
    return "yield function after the step, negative inside the surface";
  if (name == "eps_a")
    return kind == TestKind::Shear ? "vertical strain -eps11, compression positive"
                                   : "axial strain -eps11, compression positive";
  if (name == "eps_v") return "volumetric strain -(eps11 + eps22 + eps33), compression positive";
  if (name == "eps_r") return "radial strain -(eps22 + eps33)/2, compression positive";
  if (name == "u") return "excess pore pressure -Pw, compression positive";
  if (name == "sig_a") return "effective axial stress -sig11, compression positive";
  if (name == "sig_r") return "effective radial stress -(sig22 + sig33)/2, compression positive";
  if (name == "gamma") return "shear strain gamma12, positive with tau";
  if (name == "tau") return "shear stress sig12, positive with gamma";
  // A name not known here, such as a model's own state variable, gives an empty text and no
  // exception.
  return "";
}

namespace {
// Minus x without a negative zero: a sheet shows an unstrained sample as 0.
double compression_positive(double x) { return 0.0 - x; }
} // namespace

// The name alone picks the quantity; kind matters only for q, which is signed in some tests and
// not in others.
double lab_value(TestKind kind, const std::string& name, const PointState& s) {
  const Vec6& e = s.strain;
  const Vec6& sig = s.sig;
  // Axial stress and the mean of the two lateral ones, compression positive.
  const double sig_a = compression_positive(sig[kAxial]);
  // Axis 1 is the sample's axis, so components 1 and 2 of the array are the lateral ones; their
  // mean stands for the radial stress even if they differ.
  const double sig_r = compression_positive((sig[1] + sig[2]) / 2.0);
  if (name == "eps_a") return compression_positive(e[kAxial]);
  // Strains of -0.02, 0.005 and 0.005 give 0.01, a loss of volume; eps_r is then -0.005, negative
  // because the sample widens.
  if (name == "eps_v") return compression_positive(e[0] + e[1] + e[2]);
  if (name == "eps_r") return compression_positive((e[1] + e[2]) / 2.0);
  if (name == "p'") return invariants(sig).p;
  // Stresses of -300, -100, -100 give 300 - 100 = 200. With -100, -300, -300 the signed form gives
  // -200, while the invariant would give 200 again and hide that the sample is in extension.
  if (name == "q") return signed_q(kind) ? sig_a - sig_r : invariants(sig).q;
  if (name == "u") return compression_positive(s.pw);
  if (name == "sig_a") return sig_a;
  if (name == "sig_r") return sig_r;
  // Shear strain and stress keep the state's sign, as compression has no meaning for them;
  // flipping one alone would break their agreement in sign.
  if (name == "gamma") return e[kShear12];
  if (name == "tau") return sig[kShear12];
  // Reached by a misspelt name and also by "step", the control of a path file, which is a count
  // and not a quantity of the state.
  throw std::logic_error("no laboratory column '" + name + "'");
}

} // namespace soillab
