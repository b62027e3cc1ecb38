// Vector and matrix kernels: empty ranges, loop orders, aliasing and the
// numerical edge cases of lequal, arcsin and setveclen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "usrlib.h"

namespace {

constexpr double kSentinel = -777.25; // marks storage a routine must not touch
constexpr int kSentinelInt = -777;
constexpr double kPi = 3.141592653589793;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Fill, EmptyCountsLeaveArraysUntouched) {
  for (const int n : {0, -1}) {
    double a[3] = {kSentinel, kSentinel, kSentinel};
    int ia[3] = {kSentinelInt, kSentinelInt, kSentinelInt};
    soil::mzeror(a, n);
    soil::setrval(a, n, 5.0);
    soil::mzeroi(ia, n);
    soil::setival(ia, n, 5);
    double b[3] = {kSentinel, kSentinel, kSentinel};
    int ib[3] = {kSentinelInt, kSentinelInt, kSentinelInt};
    const double src[3] = {1, 2, 3};
    const int isrc[3] = {1, 2, 3};
    soil::copyrvec(src, b, n);
    soil::copyivec(isrc, ib, n);
    soil::mulvec(a, 2.0, n);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a[i], kSentinel);
      EXPECT_EQ(b[i], kSentinel);
      EXPECT_EQ(ia[i], kSentinelInt);
      EXPECT_EQ(ib[i], kSentinelInt);
    }
  }
}

TEST(Fill, WritesExactlyNEntries) {
  double a[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  soil::setrval(a, 3, 2.5);
  EXPECT_EQ(a[2], 2.5);
  EXPECT_EQ(a[3], kSentinel);
  soil::mzeror(a, 2);
  EXPECT_TRUE(same_bits(a[0], 0.0));
  EXPECT_EQ(a[2], 2.5);

  int ia[4] = {kSentinelInt, kSentinelInt, kSentinelInt, kSentinelInt};
  soil::setival(ia, 3, 9);
  soil::mzeroi(ia, 1);
  EXPECT_EQ(ia[0], 0);
  EXPECT_EQ(ia[2], 9);
  EXPECT_EQ(ia[3], kSentinelInt);

  const double src[3] = {1.5, -2.5, 3.5};
  double dst[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  soil::copyrvec(src, dst, 3);
  EXPECT_EQ(dst[1], -2.5);
  EXPECT_EQ(dst[3], kSentinel);
  const int isrc[2] = {4, -5};
  int idst[3] = {kSentinelInt, kSentinelInt, kSentinelInt};
  soil::copyivec(isrc, idst, 2);
  EXPECT_EQ(idst[1], -5);
  EXPECT_EQ(idst[2], kSentinelInt);

  double m[3] = {1, -2, 4};
  soil::mulvec(m, -0.5, 3);
  EXPECT_EQ(m[0], -0.5);
  EXPECT_EQ(m[1], 1.0);
  EXPECT_EQ(m[2], -2.0);
}

TEST(IsZero, Cases) {
  const double z[3] = {0.0, -0.0, 0.0};
  const double tiny[2] = {0.0, 1e-300};
  EXPECT_TRUE(soil::is0arr(tiny, 0));
  EXPECT_TRUE(soil::is0arr(tiny, -1));
  EXPECT_TRUE(soil::is0arr(z, 3)); // -0.0 counts as zero
  EXPECT_FALSE(soil::is0arr(tiny, 2));
  EXPECT_TRUE(soil::is0arr(tiny, 1));

  const int iz[3] = {0, 0, 7};
  EXPECT_TRUE(soil::is0iarr(iz, 0));
  EXPECT_TRUE(soil::is0iarr(iz, 2));
  EXPECT_FALSE(soil::is0iarr(iz, 3));
}

TEST(Addvec, CombinesAndWorksInPlace) {
  const double a[3] = {1, 2, 3};
  const double b[3] = {10, 20, 30};
  double r[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  soil::addvec(a, b, 2.0, -0.5, 3, r);
  EXPECT_EQ(r[0], -3.0);
  EXPECT_EQ(r[1], -6.0);
  EXPECT_EQ(r[2], -9.0);
  EXPECT_EQ(r[3], kSentinel);

  // R the same array as A, fa = fb = 1: B added to A in place.
  double acc[3] = {1, 2, 3};
  soil::addvec(acc, b, 1.0, 1.0, 3, acc);
  EXPECT_EQ(acc[0], 11.0);
  EXPECT_EQ(acc[1], 22.0);
  EXPECT_EQ(acc[2], 33.0);
  // R the same array as B.
  double bb[3] = {10, 20, 30};
  soil::addvec(a, bb, 1.0, 1.0, 3, bb);
  EXPECT_EQ(bb[2], 33.0);
}

TEST(Dinprod, SumsInIncreasingOrder) {
  const double a[3] = {1, 2, 3};
  const double b[3] = {4, -5, 6};
  EXPECT_TRUE(same_bits(soil::dinprod(a, b, 0), 0.0));
  EXPECT_TRUE(same_bits(soil::dinprod(a, b, -3), 0.0));
  EXPECT_EQ(soil::dinprod(a, b, 3), 12.0);
  // Order shows in rounding: (1e16 + 1) - 1e16 is 0, not 1.
  const double c[3] = {1e16, 1.0, -1e16};
  const double ones[3] = {1, 1, 1};
  EXPECT_EQ(soil::dinprod(c, ones, 3), 0.0);
}

TEST(Matvec, SixBySixWithLeadingDimensionSix) {
  double A[36];
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) A[j * 6 + i] = (i + 1) * 10 + (j + 1); // A(i,j) = 10i + j
  const double v[6] = {1, -1, 2, 0, 0.5, -2};
  double r[7];
  r[6] = kSentinel;
  soil::matvec(A, 6, v, 6, r);
  // R(i) = sum_j (10i + j) v(j) = 10i * sum(v) + sum(j v(j)); sum(v) = 0.5,
  // sum(j v(j)) = 1 - 2 + 6 + 0 + 2.5 - 12 = -4.5.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i], 10.0 * (i + 1) * 0.5 - 4.5) << i;
  EXPECT_EQ(r[6], kSentinel);
}

TEST(Matvec, LeadingBlockOfLargerMatrix) {
  // 2x2 block of a matrix with LDA = 3: rows 3 must be ignored.
  const double A[6] = {1, 2, kSentinel, 3, 4, kSentinel};
  const double v[2] = {1, 1};
  double r[2];
  soil::matvec(A, 3, v, 2, r);
  EXPECT_EQ(r[0], 4.0);
  EXPECT_EQ(r[1], 6.0);
}

TEST(Matmat, ProductWithLargerLeadingDimensions) {
  // A is 3x2 stored with LDA = 6; rows 4..6 hold sentinels that must be ignored.
  double A[12];
  for (double& x : A) x = kSentinel;
  const double a[3][2] = {{1, 2}, {3, 4}, {5, 6}}; // a[i][k]
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) A[k * 6 + i] = a[i][k];
  const double B[4] = {1, 0, -1, 2}; // 2x2: B(1,1)=1 B(2,1)=0 B(1,2)=-1 B(2,2)=2
  double R[8];
  for (double& x : R) x = kSentinel;
  soil::matmat(A, 6, B, 2, 3, 2, 2, R, 4);
  // R = A B: column 1 = A(:,1); column 2 = -A(:,1) + 2 A(:,2).
  const double expected[2][3] = {{1, 3, 5}, {3, 5, 7}};
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(R[j * 4 + i], expected[j][i]) << i << "," << j;
    EXPECT_EQ(R[j * 4 + 3], kSentinel);
  }
}

TEST(Matmat, EmptyInnerDimensionWritesZerosInBlockOnly) {
  const double A[1] = {kSentinel};
  const double B[1] = {kSentinel};
  double R[9];
  for (double& x : R) x = kSentinel;
  soil::matmat(A, 3, B, 3, 2, 2, 0, R, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (i < 2 && j < 2)
        EXPECT_TRUE(same_bits(R[j * 3 + i], 0.0));
      else
        EXPECT_EQ(R[j * 3 + i], kSentinel);
    }
}

TEST(Matmat, EmptyOuterDimensionsWriteNothing) {
  const double A[4] = {1, 2, 3, 4};
  double R[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  soil::matmat(A, 2, A, 2, 0, 2, 2, R, 2);
  soil::matmat(A, 2, A, 2, 2, 0, 2, R, 2);
  soil::matmat(A, 2, A, 2, -1, 2, 2, R, 2);
  for (const double x : R) EXPECT_EQ(x, kSentinel);
  soil::matmatsq(0, A, A, R);
  for (const double x : R) EXPECT_EQ(x, kSentinel);
}

TEST(Matmatsq, SquareProduct) {
  const double A[4] = {1, 3, 2, 4}; // rows (1 2), (3 4)
  const double B[4] = {0, 1, 1, 0}; // rows (0 1), (1 0): swaps columns
  double R[4];
  soil::matmatsq(2, A, B, R);
  EXPECT_EQ(R[0], 2.0);
  EXPECT_EQ(R[1], 4.0);
  EXPECT_EQ(R[2], 1.0);
  EXPECT_EQ(R[3], 3.0);
}

TEST(Lequal, Cases) {
  struct Case {
    double a, b, tol;
    bool equal;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Equal when a == b, else when |a - b| < 0.5 tol (|a| + |b| + tol).
  const Case cases[] = {
      {1, 1, 0, true},             // exact
      {1, 1 + 1e-12, 1e-10, true}, // well within
      {1, 1.1, 1e-3, false},       // outside
      {0, 1e-300, 0, false},       // tol 0: only exact equality
      {inf, inf, 0, true},         // exact, even infinite
      {0, 0.5, 1, true},           // 0.5 < 0.5 * 1 * 1.5 = 0.75
      {0, 2, 1, false},            // 2 > 0.5 * 1 * 3 = 1.5
      {1, -1, 1, false},           // 2 = 0.5 * 1 * 4: on the bound is not equal
  };
  for (const Case& c : cases) EXPECT_EQ(soil::lequal(c.a, c.b, c.tol), c.equal) << c.a << " " << c.b << " " << c.tol;
}

TEST(Crossprod, UnitAxesAndGeneral) {
  const double e1[3] = {1, 0, 0};
  const double e2[3] = {0, 1, 0};
  double r[3];
  soil::crossprod(e1, e2, r);
  EXPECT_EQ(r[0], 0.0);
  EXPECT_EQ(r[1], 0.0);
  EXPECT_EQ(r[2], 1.0);
  const double a[3] = {1, 2, 3};
  const double b[3] = {4, 5, 6};
  soil::crossprod(a, b, r);
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4)
  EXPECT_EQ(r[0], -3.0);
  EXPECT_EQ(r[1], 6.0);
  EXPECT_EQ(r[2], -3.0);
}

TEST(Arcsin, ClampsAndNeverFlagsAnError) {
  struct Case {
    double s, expected;
  };
  const Case cases[] = {
      {1.0 + 1e-15, kPi / 2},                                             // slightly above 1: clamped
      {-2.0, -kPi / 2},       {1.0, kPi / 2}, {0.0, 0.0}, {0.5, kPi / 6}, // atan2(0.5, sqrt(0.75)), to rounding
  };
  for (const Case& c : cases) {
    int ierr = kSentinelInt;
    const double r = soil::arcsin(c.s, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(r, c.expected, 4e-16) << c.s;
  }
  int ierr = kSentinelInt;
  EXPECT_EQ(soil::arcsin(5.0, ierr), std::atan2(5.0, 0.0)); // exactly pi/2 of atan2
}

TEST(Setveclen, RescalesFirstThreeComponents) {
  double v[3] = {3, 4, 0};
  soil::setveclen(v, 3, 10.0);
  EXPECT_EQ(v[0], 6.0);
  EXPECT_EQ(v[1], 8.0);
  EXPECT_EQ(v[2], 0.0);

  double z[3] = {0, 0, 0};
  soil::setveclen(z, 3, 10.0);
  for (const double x : z) EXPECT_TRUE(same_bits(x, 0.0));

  // n = 4: length measured over four components, only three rescaled.
  double w[4] = {0, 0, 3, 4};
  soil::setveclen(w, 4, 10.0);
  EXPECT_EQ(w[2], 6.0);
  EXPECT_EQ(w[3], 4.0);
  // n = 1: length of (2), all three components scaled by 5 / 2.
  double u[3] = {2, 2, 2};
  soil::setveclen(u, 1, 5.0);
  EXPECT_EQ(u[0], 5.0);
  EXPECT_EQ(u[1], 5.0);
  EXPECT_EQ(u[2], 5.0);
}

} // namespace
