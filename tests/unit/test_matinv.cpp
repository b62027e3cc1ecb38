// Gauss-Jordan inversion with row pivoting.
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <random>
#include <vector>

#include "usrlib.h"

namespace {
bool g_refuse_nothrow_array_new = false; // set by the out-of-storage test
} // namespace

// The work matrix comes from the nothrow array new; this replacement lets a
// test refuse it. Otherwise it forwards to the ordinary array new, so the
// matching delete[] releases it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuse_nothrow_array_new) return nullptr;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

constexpr double kSentinel = -777.25;

// Matrices are given row by row here for readability and stored column by
// column for the routine.
std::vector<double> columns(int n, std::initializer_list<double> rows) {
  std::vector<double> m(static_cast<std::size_t>(n * n));
  int k = 0;
  for (const double x : rows) {
    const int i = k / n, j = k % n;
    m[static_cast<std::size_t>(j * n + i)] = x;
    ++k;
  }
  return m;
}

struct InverseCase {
  const char* name;
  int n;
  std::vector<double> a;   // column by column
  std::vector<double> inv; // column by column
};

// Each inverse derived by hand, step by step as the elimination runs, so
// the doubles are exact. equal_magnitudes: no exchange; row 1 stays
// (1 2 | 1 0), row 2 becomes (0 5 | 1 1), then (0 1 | 0.2 0.2), and row 1
// (1 0 | 1 - 0.4, -0.4) with 1 - 0.4 == 0.6 in doubles. (An exchange would
// give 0 + 3 * 0.2 = 0.6000000000000001 instead.)
std::vector<InverseCase> inverse_cases() {
  return {
      {"one_by_one", 1, {4.0}, {0.25}},
      {"identity", 3, columns(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), columns(3, {1, 0, 0, 0, 1, 0, 0, 0, 1})},
      {"diagonal", 2, columns(2, {2, 0, 0, 4}), columns(2, {0.5, 0, 0, 0.25})},
      // Zero pivot at i = 1: rows exchanged.
      {"exchange", 2, columns(2, {0, 1, 1, 0}), columns(2, {0, 1, 1, 0})},
      // |1| = |-1| in column 1: no exchange. det = 5, inverse (3 -2; 1 1) / 5.
      {"equal_magnitudes", 2, columns(2, {1, 2, -1, 3}), columns(2, {0.6, -0.4, 0.2, 0.2})},
  };
}

TEST(Matinvpiv, HandCheckedInverses) {
  for (const InverseCase& c : inverse_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<double> original = c.a;
    std::vector<double> inv(c.a.size(), kSentinel);
    soil::matinvpiv(c.a.data(), inv.data(), c.n);
    for (std::size_t k = 0; k < inv.size(); ++k) EXPECT_EQ(inv[k], c.inv[k]) << k;
    EXPECT_EQ(c.a, original); // A only read
  }
}

TEST(Matinvpiv, InPlace) {
  std::vector<double> m = columns(2, {1, 2, -1, 3});
  soil::matinvpiv(m.data(), m.data(), 2);
  const std::vector<double> expected = columns(2, {0.6, -0.4, 0.2, 0.2});
  for (std::size_t k = 0; k < m.size(); ++k) EXPECT_EQ(m[k], expected[k]) << k;
}

TEST(Matinvpiv, EmptyOrderWritesNothing) {
  const double a[1] = {2.0};
  for (const int n : {0, -1}) {
    double inv[1] = {kSentinel};
    soil::matinvpiv(a, inv, n);
    EXPECT_EQ(inv[0], kSentinel);
  }
}

TEST(Matinvpiv, SingularGivesNonFiniteEntries) {
  // Rows (1 2) and (2 4): exchange at i = 1, zero pivot at i = 2.
  const std::vector<double> a = columns(2, {1, 2, 2, 4});
  std::vector<double> inv(4, kSentinel);
  soil::matinvpiv(a.data(), inv.data(), 2);
  for (const double x : inv) EXPECT_FALSE(std::isfinite(x)) << x;
}

TEST(Matinvpiv, NoStorageGivesQuietNaNs) {
  const std::vector<double> a = columns(2, {1, 2, -1, 3});
  std::vector<double> inv(4, kSentinel);
  g_refuse_nothrow_array_new = true;
  soil::matinvpiv(a.data(), inv.data(), 2);
  g_refuse_nothrow_array_new = false;
  for (const double x : inv) EXPECT_TRUE(std::isnan(x)) << x;
}

TEST(Matinvpiv, RandomSixBySixTimesInverseIsIdentity) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  constexpr int n = 6;
  constexpr double kProductTol = 1e-11; // diagonally weighted, well conditioned
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<double> a(n * n);
    for (double& x : a) x = entry(rng);
    for (int i = 0; i < n; ++i) a[i * n + i] += 3.0;
    std::vector<double> inv(n * n, kSentinel);
    soil::matinvpiv(a.data(), inv.data(), n);
    std::vector<double> prod(n * n);
    soil::matmatsq(n, a.data(), inv.data(), prod.data());
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        ASSERT_NEAR(prod[j * n + i], i == j ? 1.0 : 0.0, kProductTol) << trial << " " << i << j;
  }
}

} // namespace
