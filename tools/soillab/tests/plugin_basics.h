// What the test plug-ins share: a catalogue text handed back to the host,
// and the elastic matrix most of their models answer with.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

namespace test_plugin {

// Catalogue texts are length-prefixed: character 1 holds the length, the
// text follows, cut to the host's buffer of length characters.
inline void put(const std::string& text, char* out, int length) {
  if (length <= 1) return;
  const int n = std::min(static_cast<int>(text.size()), length - 1);
  out[0] = static_cast<char>(n);
  std::memcpy(out + 1, text.data(), static_cast<std::size_t>(n));
}

// Isotropic linear elasticity, 6 x 6, column-major.
inline void elastic(double E, double nu, double* D66) {
  const double G = E / (2.0 * (1.0 + nu)), lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  std::fill(D66, D66 + 36, 0.0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) D66[i + 6 * j] = lambda;
    D66[i + 6 * i] = lambda + 2.0 * G;
    D66[(i + 3) + 6 * (i + 3)] = G;
  }
}

} // namespace test_plugin
