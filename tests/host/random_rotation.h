// Stress vectors with given principal values in random directions, for the
// tests and the benchmark. Random is any source with uniform(lo, hi).
#pragma once

#include <algorithm>
#include <cmath>

namespace soilhost {

// Stress vector R diag(s) R^T for a random rotation R (unit quaternion).
template <class Random>
void randomly_rotated(Random& rnd, const double s[3], double* Sig) {
  double q[4], len2;
  do {
    for (double& x : q) x = rnd.uniform(-1.0, 1.0);
    len2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  } while (len2 < 0.01 || len2 > 1.0);
  const double l = std::sqrt(len2);
  const double w = q[0] / l, x = q[1] / l, y = q[2] / l, z = q[3] / l;
  const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  double S[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += R[i][k] * s[k] * R[j][k];
      S[i][j] = sum;
    }
  const double v[6] = {S[0][0], S[1][1], S[2][2], S[0][1], S[1][2], S[2][0]};
  std::copy(v, v + 6, Sig);
}

} // namespace soilhost
