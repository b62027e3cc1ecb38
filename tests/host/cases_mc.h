// Model 2 (Mohr-Coulomb with tension cut-off) material-point cases, as plain
// data, and the driver that runs one through the entry point: TaskInitState,
// then TaskStress on the same Props. Shared by the native host tests and the
// Windows host program.
//
// Material of the worked cases: G = 1000, nu = 0.3, C = 10, Phi = 30 deg,
// Psi = 0, Tens = 5; TaskInitState stores sin 30 deg = 0.49999999999999994,
// 0 and 10 cos 30 deg = 8.660254037844387 = c. In the compression-positive
// principal space of the return (s = -Sig, most compressive first), with
// a = G/(1 - 2 nu) = 2500 and b = 0.4:
// - region 2 surface: rm = (1000, 0, -1000), Hm = 1000, fme = (s1 - s3)/2 -
//   (s1 + s3)/4 - c, result s1 - fme, s3 + fme;
// - region 1 (s2 = s3 averaged): rm = (1000, -500, -500), Hm = 625;
// - region 3 (s1 = s2 averaged): rm = (500, 500, -1000), Hm = 875;
// - cut-off: region 2 and 3 rt = -(1500, 1500, 3500), Ht = 3500; region 1
//   rt = -(1500, 2500, 2500), Ht = 2500.
// The references are those closed forms evaluated to 17 digits.
#pragma once

#include <cmath>
#include <string>

#include "host_library.h"
#include "stress_case.h"

namespace soilhost {

// Props 1 to 10 of the worked material: G, nu, C, Phi, Psi, Tens.
#define SOIL_MC_PROPS \
  { 1000, 0.3, 10, 30, 0, 5, 0, 0, 0, 0 }
#define SOIL_MC_PROPS_TENS_100 \
  { 1000, 0.3, 10, 30, 0, 100, 0, 0, 0, 0 }
#define SOIL_MC_PROPS_PHI_0 \
  { 1000, 0.3, 10, 0, 0, 100, 0, 0, 0, 0 }
#define SOIL_MC_PROPS_TENS_INF \
  { 1000, 0.3, 10, 30, 0, HUGE_VAL, 0, 0, 0, 0 }
#define SOIL_MC_PROPS_PHI_0_TENS_INF \
  { 1000, 0.3, 10, 0, 0, HUGE_VAL, 0, 0, 0, 0 }
constexpr double kMcSoilProps[10] = SOIL_MC_PROPS;

// A step with dStrain = 0 from a SigStart whose ascending, tension-positive
// principal values lie on the axes 1, 2, 3; Sig must have the principal
// values `principal` on the same axes (or, for a rotated SigStart, in the
// same rotated directions).
struct McExpectation {
  StressCase input;
  double principal[3];
  int iplastic;
};

#define SOIL_MC_CASE(name, props, s1, s2, s3)                         \
  {                                                                   \
    name, 2, 0, props, {s1, s2, s3, 0, 0, 0}, 0, { 0, 0, 0, 0, 0, 0 } \
  }

inline const McExpectation kMcCases[] = {
    // fme = 10 - 45 - c < 0 and s3 = 80 above the limit -5: elastic.
    {SOIL_MC_CASE("mc_elastic", SOIL_MC_PROPS, -100, -90, -80), {-100, -90, -80}, 0},
    // fme = 37.5 - c: (300 - fme, 100, 50 + fme), in order, one call.
    {SOIL_MC_CASE("mc_surface_general", SOIL_MC_PROPS, -300, -100, -50),
     {-271.16025403784437, -100, -78.83974596215562},
     1},
    // Region 2 gives s3 = 50 + (55 - c) > s2 = 60: rerun on edge 1 from
    // (300, 55, 55), fme = 33.75 - c: (300 - 1.6 fme, 55 + 0.8 fme, same).
    {SOIL_MC_CASE("mc_rerun_edge_minor", SOIL_MC_PROPS, -300, -60, -50),
     {-259.856406460551, -75.07179676972449, -75.07179676972449},
     1},
    // Region 2 gives s1 = 300 - (57.5 - c) < s2 = 290: rerun on edge 3 from
    // (295, 295, 50), fme = 36.25 - c: (295 - 4 fme/7, same, 50 + 8 fme/7).
    {SOIL_MC_CASE("mc_rerun_edge_major", SOIL_MC_PROPS, -300, -290, -50),
     {-279.2344308787682, -279.2344308787682, -81.53113824246356},
     1},
    // Region 2 ends on the cut-off at (-50 + 195/7, -60 + 195/7, -5), s3 > s2;
    // edge 1 from (-50, -65, -65) reaches (-14, -5, -5) and moves s1 to -5.
    {SOIL_MC_CASE("mc_all_tensile", SOIL_MC_PROPS, 50, 60, 70), {5, 5, 5}, 2},
    // Trial (5, 0, -30): the surface return leaves s3 = -30 + fme below the
    // limit; the cut-off return, lambda = 25/3500, gives (5 + 75/7, 75/7, -5)
    // with fm < 0. In order, so kept with iPlastic 2 and no rerun (a rerun on
    // an edge would leave two of the values equal).
    {SOIL_MC_CASE("mc_cut_off_in_order", SOIL_MC_PROPS, -5, 0, 30), {-15.714285714285714, -10.714285714285714, 5}, 2},
    // Tens = 100 is above the apex C/tan Phi = 10 sqrt 3: the apex bounds it.
    {SOIL_MC_CASE("mc_tension_limited_by_apex", SOIL_MC_PROPS_TENS_100, 150, 160, 170),
     {17.320508075688772, 17.320508075688772, 17.320508075688772},
     2},
    // Phi = 0 has no apex: Tens is used as it is.
    {SOIL_MC_CASE("mc_tension_without_friction", SOIL_MC_PROPS_PHI_0, 150, 160, 170), {100, 100, 100}, 2},
    // An infinite Tens is bounded by the apex like any other above it.
    {SOIL_MC_CASE("mc_infinite_tension_limited_by_apex", SOIL_MC_PROPS_TENS_INF, 150, 160, 170),
     {17.320508075688772, 17.320508075688772, 17.320508075688772},
     2},
    // Without friction an infinite Tens leaves no cut-off: Tresca alone.
    // s = (-150, -160, -200), fme = 25 - C = 15: region 2 gives s1 = -165 <
    // s2, so edge 3 from (-155, -155, -200), fme = 22.5 - C = 12.5, rm =
    // (500, 500, -1000), Hm = 750: s1 = s2 = -155 - 25/3, s3 = -200 + 50/3.
    {SOIL_MC_CASE("mc_infinite_tension_without_friction", SOIL_MC_PROPS_PHI_0_TENS_INF, 150, 160, 200),
     {163.33333333333334, 163.33333333333334, 183.33333333333334},
     1},
};

// A rotation given by the unit quaternion (1, 2, 3, 4)/sqrt 30: entries k/15.
// Row-major; its columns are the directions of the principal values.
constexpr double kMcRotation[9] = {-10.0 / 15, 2.0 / 15, 11.0 / 15, 10.0 / 15, -5.0 / 15,
                                   10.0 / 15,  5.0 / 15, 14.0 / 15, 2.0 / 15};
constexpr double kMcIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Stress vector of R diag(p) R^T.
inline void mc_principal_to_vector(const double* R, const double* p, double* sig) {
  double M[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += R[3 * i + k] * p[k] * R[3 * j + k];
      M[i][j] = sum;
    }
  const double v[6] = {M[0][0], M[1][1], M[2][2], M[0][1], M[1][2], M[2][0]};
  for (int k = 0; k < 6; ++k) sig[k] = v[k];
}

// A parameter that TaskInitState rejects: Props `position` (1-based) set to
// `value` in kMcSoilProps; the message box shows `message`.
struct McRejectCase {
  const char* name;
  int position;
  double value;
  const char* message;
};

constexpr double kMcInf = HUGE_VAL;
inline const double kMcNaN = std::nan("");

inline const McRejectCase kMcRejectCases[] = {
    {"G_zero", 1, 0.0, " Invalid value for \"G\" (param 1)"},
    {"G_negative", 1, -1000, " Invalid value for \"G\" (param 1)"},
    {"G_nan", 1, kMcNaN, " Invalid value for \"G\" (param 1)"},
    {"G_inf", 1, kMcInf, " Invalid value for \"G\" (param 1)"},
    {"nu_half", 2, 0.5, " Invalid value for \"nu\" (param 2)"},
    {"nu_minus_one", 2, -1.0, " Invalid value for \"nu\" (param 2)"},
    {"nu_nan", 2, kMcNaN, " Invalid value for \"nu\" (param 2)"},
    {"nu_inf", 2, -kMcInf, " Invalid value for \"nu\" (param 2)"},
    {"Phi_90", 4, 90, " Invalid value for \"Phi\" (param 4)"},
    {"Phi_minus_90", 4, -90, " Invalid value for \"Phi\" (param 4)"},
    {"Phi_nan", 4, kMcNaN, " Invalid value for \"Phi\" (param 4)"},
    {"Psi_90", 5, 90, " Invalid value for \"Psi\" (param 5)"},
    {"Psi_minus_120", 5, -120, " Invalid value for \"Psi\" (param 5)"},
    {"Psi_inf", 5, kMcInf, " Invalid value for \"Psi\" (param 5)"},
    {"C_nan", 3, kMcNaN, " Invalid value for \"C\" (param 3)"},
    // A pyramid that opens the wrong way.
    {"Phi_negative", 4, -30, " Invalid value for \"Phi\" (param 4)"},
    {"Phi_tiny_negative", 4, -1e-300, " Invalid value for \"Phi\" (param 4)"},
    // Past the end of the accepted range (sin Phi = (1 - 1e-10)/(1 + 1e-10)
    // at 89.9988541 degrees; a millionth of a degree moves the sine by some
    // 3000 ulps, far more than any platform's sine differs), up to the
    // angles whose sine rounds to 1.
    {"Phi_past_the_end", 4, 89.998855, " Invalid value for \"Phi\" (param 4)"},
    {"Phi_89_9999", 4, 89.9999, " Invalid value for \"Phi\" (param 4)"},
    {"Phi_sine_one", 4, 89.9999999, " Invalid value for \"Phi\" (param 4)"},
    {"Tens_nan", 6, kMcNaN, " Invalid value for \"Tens\" (param 6)"},
    {"Tens_minus_inf", 6, -kMcInf, " Invalid value for \"Tens\" (param 6)"},
    // D11 = 3.5 G overflows.
    {"G_overflows_elastic_matrix", 1, 1e308, " Invalid value for \"G\" (param 1)"},
    // D11 is finite, the corner determinant (of order G^2) of the return is not.
    {"G_overflows_corner_determinant", 1, 1e200, " Invalid value for \"G\" (param 1)"},
};

// Values at the edge of the accepted ranges, and materials accepted as they
// are (negative Tens, Psi > Phi, C = 0).
inline const McRejectCase kMcAcceptCases[] = {
    {"G_tiny", 1, 1e-300, ""},
    {"nu_just_below_half", 2, 0.49999999, ""},
    {"nu_just_above_minus_one", 2, -0.99999999, ""},
    {"Phi_89_9", 4, 89.9, ""},
    {"Psi_minus_89_9", 5, -89.9, ""},
    {"Psi_above_Phi", 5, 40, ""},
    {"C_zero", 3, 0.0, ""},
    {"Tens_negative", 6, -5, ""},
    {"Phi_zero", 4, 0.0, ""},
    {"Phi_minus_zero", 4, -0.0, ""},
    {"Phi_at_the_end", 4, 89.998854, ""},
    {"Tens_inf", 6, kMcInf, ""},
    {"G_huge_but_finite_terms", 1, 1e150, ""},
};

inline void mc_set_props(Call& c, const double* props) {
  for (int k = 0; k < 10; ++k) c.Props[k] = props[k];
}

// One point through TaskInitState and TaskStress (model 2, drained unless
// the caller sets iUndrained). The first call of a loaded library opens its
// log in output_dir.
inline void mc_run_point(UserModFunction entry, Call& c, const std::string& output_dir) {
  c.iModel = 2;
  c.set_output_dir(output_dir);
  c.IDTask = 1; // TaskInitState
  c.invoke(entry);
  if (c.AbortFlag != 0) return;
  c.IDTask = 2; // TaskStress
  c.invoke(entry);
}

#undef SOIL_MC_CASE
#undef SOIL_MC_PROPS
#undef SOIL_MC_PROPS_TENS_100
#undef SOIL_MC_PROPS_PHI_0
#undef SOIL_MC_PROPS_TENS_INF
#undef SOIL_MC_PROPS_PHI_0_TENS_INF

} // namespace soilhost
