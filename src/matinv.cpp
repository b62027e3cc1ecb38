// Matrix inversion: Gauss-Jordan with row pivoting, the one routine of the
// library with a work matrix of its own.
#include "matinv.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "flavour.h"

namespace soil {

// ---- Matrix inversion ----------------------------------------------------

void matinvpiv(const double* A, double* Ainv, const int& n) {
  if (n <= 0) return;
  const std::size_t N = static_cast<std::size_t>(n);
  const std::size_t NN = N * N;
  auto at = [N](double* M, std::size_t i, std::size_t j) -> double& { return M[j * N + i]; };

  std::unique_ptr<double[]> work;
  if (NN <= std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double)) work.reset(new (std::nothrow) double[NN]);
  if (!work) {
    // No storage for the work matrix: say so in the result rather than
    // return a stale or partial inverse.
    std::fill_n(Ainv, NN, std::numeric_limits<double>::quiet_NaN());
    return;
  }
  double* W = work.get();
  // Copy before the first write to Ainv, so Ainv may be A.
  std::copy_n(A, NN, W);
  std::fill_n(Ainv, NN, 0.0);
  for (std::size_t k = 0; k < N; ++k) at(Ainv, k, k) = 1.0;

  for (std::size_t i = 0; i < N; ++i) {
    std::size_t v = i;
    for (std::size_t k = i + 1; k < N; ++k)
      if (std::fabs(at(W, k, i)) > std::fabs(at(W, v, i))) v = k;
    if (v != i) {
      for (std::size_t c = 0; c < N; ++c) {
        std::swap(at(W, i, c), at(W, v, c));
        std::swap(at(Ainv, i, c), at(Ainv, v, c));
      }
    }
    // No singularity test: a zero pivot spreads Inf/NaN through Ainv.
    const double piv = at(W, i, i);
    if (flavour.pivot_by_reciprocal) {
      const double rpiv = 1.0 / piv;
      for (std::size_t c = 0; c < N; ++c) {
        at(W, i, c) *= rpiv;
        at(Ainv, i, c) *= rpiv;
      }
    } else {
      for (std::size_t c = 0; c < N; ++c) {
        at(W, i, c) /= piv;
        at(Ainv, i, c) /= piv;
      }
    }
    for (std::size_t j = 0; j < N; ++j) {
      if (j == i) continue;
      const double f = at(W, j, i); // before row j changes
      for (std::size_t c = 0; c < N; ++c) {
        at(W, j, c) -= f * at(W, i, c);
        at(Ainv, j, c) -= f * at(Ainv, i, c);
      }
    }
  }
}

} // namespace soil
