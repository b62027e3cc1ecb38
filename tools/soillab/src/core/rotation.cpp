// Rotation of stress and strain vectors through their symmetric matrices,
// and the strain-controlled replay of a run in a rotated frame.
#include "core/rotation.h"

namespace soillab {

namespace {

// Stress and strain vector to the symmetric matrix; shear_factor is 1 for
// stresses and 1/2 for engineering shear strains.
void to_matrix(const Vec6& v, double shear_factor, double (&m)[3][3]) {
  m[0][0] = v[0];
  m[1][1] = v[1];
  m[2][2] = v[2];
  m[0][1] = m[1][0] = shear_factor * v[3];
  m[1][2] = m[2][1] = shear_factor * v[4];
  m[2][0] = m[0][2] = shear_factor * v[5];
}

Vec6 rotated(const Vec6& v, double shear_factor, const double (&R)[3][3]) {
  double m[3][3], t[3][3];
  to_matrix(v, shear_factor, m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      t[i][j] = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) t[i][j] += R[i][k] * m[k][l] * R[j][l];
    }
  return {t[0][0], t[1][1], t[2][2], t[0][1] / shear_factor, t[1][2] / shear_factor, t[2][0] / shear_factor};
}

} // namespace

Vec6 rotate_stress(const Vec6& s, const double (&R)[3][3]) { return rotated(s, 1.0, R); }
Vec6 rotate_strain(const Vec6& e, const double (&R)[3][3]) { return rotated(e, 0.5, R); }

PathRows run_rotated(MaterialPoint& point, const LoadingPath& path, const std::vector<Row>& rows,
                     const double (&R)[3][3]) {
  PathRows result;
  PointState state = point.initialise(rotate_stress(path.initial_sig, R));
  result.rows.push_back(Row{0, 0, 0, state, {}});
  for (std::size_t n = 1; n < rows.size(); ++n) {
    StepControl control;
    control.value = rotate_strain(rows[n].dstrain, R);
    const StepResult r = point.solve_step(state, control, control.value, rows[n].step);
    state = r.end;
    result.rows.push_back(Row{rows[n].step, rows[n].stage, r.iterations, state, control.value});
  }
  return result;
}

} // namespace soillab
