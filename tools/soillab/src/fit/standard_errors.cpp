// Standard errors and covariance of the fitted parameters: J^T J scaled to
// unit diagonal, its directions the data do not see left out (their
// parameters undetermined), the rest inverted and scaled by the residual
// variance; and the advice on which data would separate a pair.
#include "fit/standard_errors.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/numbers.h"

namespace soillab {
namespace {

// Correlations above this, in size, are reported as inseparable.
constexpr double kStrongCorrelation = 0.95;
// Smallest to largest eigenvalue of the scaled J^T J below this: singular.
constexpr double kNearSingular = 1e-10;
// A parameter with a larger share of a direction the data do not see is
// not determined by them.
constexpr double kNullShare = 0.1;

// Props positions, 0-based, that the advice on correlated pairs names.
constexpr int kG = 0, kNu = 1;
// Positions 2 to 4 carry different parameters in the two models, so an index from 2 up can be read
// only together with problem.ours: position 3 is kDpBeta in one and kMcPhi in the other.
constexpr int kDpAlpha = 2, kDpBeta = 3, kDpC = 4;
constexpr int kMcC = 2, kMcPhi = 3, kMcPsi = 4;

// Takes two Props positions in either order and returns the advice of the first case that fits.
// The caller may pass the same position twice, for a parameter that is undetermined alone; the
// two-sided test then cannot match, and only the case that looks at one position or the general
// advice applies.
std::string pair_advice(const FitProblem& problem, int a, int b) {
  const auto is = [&](int x, int y) { return (a == x && b == y) || (a == y && b == x); };
  // Leaves before any position is compared, since the constants above describe only our own
  // models' Props.
  if (problem.ours == OurModel::None)
    return "data that depend on one of them and not on the other (another kind of test) would separate them";
  const bool dp = problem.ours == OurModel::DP;
  // Stays true until a test's p0 differs from the first one's: 100, 100, 200 clears it at the
  // third test. The -1 marks that no test has been looked at yet.
  bool one_pressure = true;
  double first = -1.0;
  for (const ExperimentTest& t : problem.experiment.tests) {
    if (first < 0.0) first = t.p0;
    if (t.p0 != first) one_pressure = false;
  }
  if ((!dp && is(kMcC, kMcPhi)) || (dp && is(kDpC, kDpAlpha)))
    return one_pressure
               ? "tests at other cell pressures (p0) would separate them: one cell pressure gives one failure stress"
               : "tests over a wider range of cell pressures (p0) would separate them";
  if (is(kG, kNu))
    return "a measured volumetric or radial strain (eps_v, eps_r) beside q, or an isotropic or oedometer test, would "
           "separate them";
  // One match is enough here, unlike the pairs above, because this parameter is hard to pin down
  // whatever it is paired with.
  if (a == (dp ? kDpBeta : kMcPsi) || b == (dp ? kDpBeta : kMcPsi))
    return "volumetric strain measured well past failure would separate them";
  return "data that depend on one of them and not on the other (another kind of test) would separate them";
}

} // namespace

// Works on the Jacobian's columns of the parameters off their bounds, inverts J^T J through its
// eigenvectors and scales the result back to the parameters' units. Standard errors are cleared
// first, so that each early return leaves them all empty.
void uncertainties(const FitProblem& problem, const Objective& objective, FitResult& result, unsigned threads) {
  const std::size_t n = problem.free.size();
  result.stderr_of.assign(n, std::nullopt);
  // Maps a column of the reduced matrices to its place in problem.free. With four free parameters
  // and the second at a bound it holds 0, 2, 3, so column 1 belongs to free parameter 2; names and
  // results must be reached through it.
  std::vector<std::size_t> inner;
  for (std::size_t k = 0; k < n; ++k)
    if (!result.at_bound[k]) inner.push_back(k);
  Eigen::VectorXd r0;
  objective.evaluate(result.values, r0);
  // Both counts are made signed before subtracting: 3 values for 5 parameters give -2, where
  // unsigned sizes would wrap to a huge number and pass the test below.
  const long dof = static_cast<long>(r0.size()) - static_cast<long>(inner.size());
  if (inner.empty()) return;
  if (dof <= 0) {
    result.warnings.push_back("no standard errors: " + std::to_string(r0.size()) + " compared values for " +
                              std::to_string(inner.size()) + " free parameters leave no degree of freedom");
    return;
  }
  const Eigen::MatrixXd J_all = jacobian(objective, problem.free, result.values, r0, true, threads);
  Eigen::MatrixXd J(J_all.rows(), static_cast<Eigen::Index>(inner.size()));
  for (std::size_t k = 0; k < inner.size(); ++k) J.col(k) = J_all.col(inner[k]);
  const Eigen::MatrixXd A = J.transpose() * J;
  // The lengths of J's columns. A zero length must be caught before the scaling divides by it, and
  // the negated comparison catches NaN as well.
  const Eigen::VectorXd d = A.diagonal().cwiseSqrt();
  for (std::size_t k = 0; k < inner.size(); ++k)
    if (!(d(k) > 0.0)) {
      result.warnings.push_back(problem.free[inner[k]].name +
                                " does not change any compared value: the data cannot determine it; fix it with --set");
      return;
    }
  // Each entry becomes the cosine between two columns, whatever their units: lengths 1e-4 and 10
  // with a product of 5e-4 give 0.5. Without this the eigenvalue ratio would reflect the units
  // chosen, not the data.
  const Eigen::MatrixXd scaled = A.array() / (d * d.transpose()).array();
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(scaled);
  const Eigen::VectorXd& lambda = eigen.eigenvalues();
  const Eigen::MatrixXd& V = eigen.eigenvectors();
  // The solver returns the eigenvalues in increasing order, so the last is the largest.
  const double largest = lambda(lambda.size() - 1);
  // Directions the data do not see: the parameters that move along one of
  // them are not determined, and get no standard error.
  std::vector<bool> undetermined(inner.size(), false);
  Eigen::MatrixXd pseudo_inverse = Eigen::MatrixXd::Zero(scaled.rows(), scaled.cols());
  for (Eigen::Index k = 0; k < lambda.size(); ++k) {
    // Two proportional columns have scaled eigenvalues 0 and 2: the second is kept, the first
    // dropped, as dividing by it would swamp the covariance. A zero that rounding has made
    // slightly negative fails this test too.
    if (lambda(k) > kNearSingular * largest) {
      pseudo_inverse += V.col(k) * V.col(k).transpose() / lambda(k);
      continue;
    }
    // Eigenvectors have unit length, so among n parameters one has a share of at least 1/sqrt(n).
    // That exceeds kNullShare for n below 100, which is why front() below finds an entry.
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < inner.size(); ++i)
      if (std::fabs(V(static_cast<Eigen::Index>(i), k)) > kNullShare) moving.push_back(i);
    // Orders by Props position, so that the names and the pair chosen for the advice do not depend
    // on the order in problem.free.
    std::sort(moving.begin(), moving.end(), [&](std::size_t x, std::size_t y) {
      return problem.free[inner[x]].index < problem.free[inner[y]].index;
    });
    std::string names;
    for (std::size_t j = 0; j < moving.size(); ++j) {
      // The mark stays once set: a share in one dropped direction is enough to withhold the
      // standard error, even if the other directions are well determined.
      undetermined[moving[j]] = true;
      names += (j == 0 ? "" : j + 1 == moving.size() ? " and " : ", ") + problem.free[inner[moving[j]]].name;
    }
    // Advice is given for a pair, so only the first two names count; a lone parameter is paired
    // with itself.
    const int a = problem.free[inner[moving.front()]].index;
    const int b = problem.free[inner[moving.size() > 1 ? moving[1] : moving.front()]].index;
    result.warnings.push_back("the data do not determine " + names + " separately (J^T J is nearly singular: " +
                              "smallest to largest scaled eigenvalue " + format_real(lambda(k) / largest, 3) +
                              "); no standard error is claimed for them; " + pair_advice(problem, a, b));
  }
  // The residual variance: a squared sum of 34 over 17 degrees of freedom gives 2.
  const double s2 = r0.squaredNorm() / static_cast<double>(dof);
  // Divides by the lengths a second time, which is right for an inverse: with A = D S D, its
  // inverse is D^-1 S^-1 D^-1.
  const Eigen::MatrixXd covariance = s2 * (pseudo_inverse.array() / (d * d.transpose()).array()).matrix();
  // Holds positions in inner, not in problem.free, so reaching a parameter takes both steps,
  // inner[shown[i]]. If it is empty, both matrices come out 0 by 0.
  std::vector<Eigen::Index> shown;
  for (std::size_t i = 0; i < inner.size(); ++i)
    if (!undetermined[i]) shown.push_back(static_cast<Eigen::Index>(i));
  const Eigen::Index m = static_cast<Eigen::Index>(shown.size());
  result.correlation.resize(m, m);
  result.covariance.resize(m, m);
  for (Eigen::Index i = 0; i < m; ++i) {
    const Eigen::Index a = shown[i];
    result.stderr_of[inner[a]] = std::sqrt(covariance(a, a));
    result.correlated_names.push_back(problem.free[inner[a]].name);
    for (Eigen::Index j = 0; j < m; ++j) {
      result.covariance(i, j) = covariance(a, shown[j]);
      // A covariance of 3 between variances 4 and 9 gives 3 / 6 = 0.5.
      result.correlation(i, j) = covariance(a, shown[j]) / std::sqrt(covariance(a, a) * covariance(shown[j], shown[j]));
    }
  }
  for (Eigen::Index i = 0; i < m; ++i)
    for (Eigen::Index j = i + 1; j < m; ++j)
      if (std::fabs(result.correlation(i, j)) > kStrongCorrelation) {
        const FreeParameter& a = problem.free[inner[shown[i]]];
        const FreeParameter& b = problem.free[inner[shown[j]]];
        result.warnings.push_back(a.name + " and " + b.name + " are strongly correlated (" +
                                  format_real(result.correlation(i, j), 4) + "): the data hardly separate them; " +
                                  pair_advice(problem, a.index, b.index));
      }
}

} // namespace soillab
