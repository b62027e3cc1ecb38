// The analysis's state and its calls: the Gauss-point loop of one
// residual (threads over this process's points), the assembly of the
// step's matrix, and SNES set up as the method asks.
#include "fem/analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "base/errors.h"
#include "base/interrupt.h"
#include "fem/parallel_items.h"

namespace soilfem {
namespace {

using soillab::HostCall;
using soillab::MaterialPoint;
using soillab::PointState;

// Turns PETSc's returned error codes into exceptions; what names the call that failed.
void ok(PetscErrorCode code, const char* what) {
  if (code != 0)
    throw std::runtime_error(std::string("PETSc failed in ") + what + " (error " + std::to_string(code) + ")");
}

// The plane components' places among the six: 11, 22, 33, 12.
constexpr int kPlace[kPlaneComponents] = {0, 1, 2, 3};
// A residual below this fraction of the forces that act counts as none at
// all (weightless, unloaded: nothing acts).
constexpr double kForceFloor = 1e-300;
// The library's time is sampled: one TaskStress call in this many is timed.
constexpr int kTimedEvery = 16;

// An exception must not travel through PETSc's C frames, so it ends here as an error code.
// SNESSolve then returns a nonzero code and step() reports a failed solve; the exception's own
// text is lost on the way.
PetscErrorCode residual_callback(SNES, Vec x, Vec f, void* context) {
  try {
    static_cast<Analysis*>(context)->residual(x, f);
  } catch (...) {
    return PETSC_ERR_LIB;
  }
  return 0;
}

// The same barrier for exceptions as in residual_callback. Both matrices PETSc passes are k_, as
// setup_solver() registers it twice.
PetscErrorCode jacobian_callback(SNES, Vec, Mat k, Mat, void* context) {
  try {
    static_cast<Analysis*>(context)->jacobian(k);
  } catch (...) {
    return PETSC_ERR_LIB;
  }
  return 0;
}

// Replaces PETSc's own convergence tests. The norms of the solution and of the update are ignored:
// only the residual's norm and the state left by the last residual() decide.
PetscErrorCode convergence_callback(SNES, PetscInt it, PetscReal, PetscReal, PetscReal fnorm,
                                    SNESConvergedReason* reason, void* context) {
  *reason = static_cast<Analysis*>(context)->converged(it, fnorm);
  return 0;
}

// Looks at what enters the residual, the six stresses and the pore pressure; one NaN or infinity
// among them is enough to fail.
bool finite(const PointState& s) {
  bool all = std::isfinite(s.pw);
  for (double v : s.sig) all = all && std::isfinite(v);
  return all;
}

// The 4 x 4 matrix of the plane components, with the water's stiffness
// on the normal block when undrained.
std::array<double, 16> plane_matrix(const std::array<double, soillab::kD66>& d66, double bulk_water, bool undrained) {
  // d66 is stored by columns and d by rows: the coupling of stress 11 with strain 22 (i = 0, j =
  // 1) is read from d66[6] and goes to d[1]. The water adds the same stiffness to all nine normal
  // entries, as a volume change raises the pore pressure equally in the three directions; shear
  // gets none.
  std::array<double, 16> d{};
  for (int i = 0; i < kPlaneComponents; ++i)
    for (int j = 0; j < kPlaneComponents; ++j)
      d[4 * i + j] = d66[kPlace[i] + 6 * kPlace[j]] + (undrained && i < 3 && j < 3 ? bulk_water : 0.0);
  return d;
}

} // namespace

// Usable only once PETSc is initialised, which sets up the communicator.
int process_rank() {
  int rank = 0;
  MPI_Comm_rank(PETSC_COMM_WORLD, &rank);
  return rank;
}

// Runs work on process 0 and makes its failure everyone's. It is collective: each process has to
// call it, or the broadcasts wait for ever. Any std::exception from work comes out as an
// InputError with the same text on all processes.
void on_process_zero(const std::function<void()>& work) {
  std::string error;
  int failed = 0;
  if (process_rank() == 0) {
    try {
      work();
    } catch (const std::exception& e) {
      error = e.what();
      failed = 1;
    }
  }
  // A flag of its own rather than a test of the text, so that an exception with an empty message
  // still counts as a failure.
  MPI_Bcast(&failed, 1, MPI_INT, 0, PETSC_COMM_WORLD);
  if (!failed) return;
  // The length goes ahead of the text because the receivers must size their buffer before the
  // second broadcast.
  int length = static_cast<int>(error.size());
  MPI_Bcast(&length, 1, MPI_INT, 0, PETSC_COMM_WORLD);
  error.resize(static_cast<std::size_t>(length));
  MPI_Bcast(error.data(), length, MPI_CHAR, 0, PETSC_COMM_WORLD);
  throw soillab::InputError(error);
}

// The order matters: the Gauss points and equation numbers come first, then the material points,
// whose properties decide the kind of matrix and method that setup_solver() chooses at the end.
Analysis::Analysis(const Problem& problem, const SolverOptions& options) : problem_(problem), options_(options) {
  MPI_Comm_rank(PETSC_COMM_WORLD, &rank_);
  MPI_Comm_size(PETSC_COMM_WORLD, &size_);
  options_.threads = std::max(1, options_.threads);
  const Mesh& mesh = problem_.mesh;
  const int elements = static_cast<int>(mesh.elements.size());
  // Each process its contiguous share of the elements.
  const int first = static_cast<int>(static_cast<long long>(elements) * rank_ / size_);
  // Each share ends where the next begins, so no element is missed or held twice: 10 elements on 3
  // processes split at 0, 3, 6 and 10. The product is taken in long long, as elements times rank
  // may outgrow an int.
  const int last = static_cast<int>(static_cast<long long>(elements) * (rank_ + 1) / size_);
  // An element's Gauss points are stored one after the other; assemble_matrix() relies on it to
  // finish one element before it starts the next.
  for (int e = first; e < last; ++e) {
    const std::vector<GaussGeometry> geometry = element_geometry(mesh, e, problem_.axisymmetric);
    for (std::size_t g = 0; g < geometry.size(); ++g)
      gps_.push_back({e, static_cast<int>(g), mesh.element_group[e], geometry[g]});
  }
  const int dofs = problem_.dofs();
  // Free degrees of freedom are numbered in order and prescribed ones keep -1. With four, of which
  // the second is prescribed, eq_ is 0, -1, 1, 2. Each process numbers the whole mesh and so gets
  // the same result.
  eq_.assign(dofs, -1);
  for (int d = 0; d < dofs; ++d) {
    if (problem_.prescribed[d]) {
      constrained_.push_back(d);
    } else {
      eq_[d] = static_cast<int>(equations_++);
    }
  }
  u_.assign(dofs, 0.0);
  du_ = last_du_ = f_local_ = f_committed_ = f_ext_ = u_;
  // Each thread sums forces into a vector of its own, so the loop needs no locks; residual() adds
  // the vectors up afterwards.
  f_thread_.assign(options_.threads, std::vector<double>(dofs, 0.0));
  calls_thread_.assign(options_.threads, 0);
  seconds_thread_.assign(options_.threads, 0.0);
  abort_thread_.assign(options_.threads, 0);

  // A material point per thread and material group, and the recorded one.
  points_.resize(options_.threads);
  for (int t = 0; t < options_.threads; ++t)
    for (const Material& m : problem_.materials)
      points_[t].push_back(std::make_unique<MaterialPoint>(*m.library, m.model, m.props, m.undrained, options_.log_dir,
                                                           nullptr, soillab::kUnloggedElement));
  // Checked against the whole mesh, not this process's share, so that all processes refuse the
  // same request. An element of 0 or less means nothing is recorded.
  if (options_.record_element > 0 &&
      (options_.record_element > elements || options_.record_point > gauss_rule(mesh.type).count))
    throw soillab::InputError("--record " + std::to_string(options_.record_element) + ":" +
                              std::to_string(options_.record_point) + ": the mesh has elements 1 to " +
                              std::to_string(elements) + " with Gauss points 1 to " +
                              std::to_string(gauss_rule(mesh.type).count));
  // Only the process whose share holds the point finds it, and only that one opens the recorder
  // below. The request counts from 1, the Gauss points from 0.
  for (std::size_t g = 0; g < gps_.size(); ++g)
    if (gps_[g].element + 1 == options_.record_element && gps_[g].local + 1 == options_.record_point)
      recorded_gp_ = static_cast<int>(g);
  if (recorded_gp_ >= 0) {
    const Material& m = problem_.materials[gps_[recorded_gp_].material];
    recorder_ = std::make_unique<soillab::Recorder>(options_.record_path, m.library->path(), m.library->export_set());
    recorded_ = std::make_unique<MaterialPoint>(*m.library, m.model, m.props, m.undrained, options_.log_dir,
                                                recorder_.get(), options_.record_element, options_.record_point);
  }
  // One thread's points are enough, as each thread has the same materials. A single
  // stress-dependent or unsymmetric model settles those two for the whole mesh, while Newton needs
  // a tangent from every model. All processes hold all materials, so they agree on the solver.
  for (const auto& p : points_[0]) {
    matrix_per_step_ = matrix_per_step_ || p->stress_dependent();
    unsymmetric_ = unsymmetric_ || p->non_symmetric();
    all_tangent_ = all_tangent_ && p->tangent();
  }
  setup_solver();
}

// Has to run before PetscFinalize, as PETSc's objects cannot be destroyed after it.
Analysis::~Analysis() {
  SNESDestroy(&snes_);
  MatDestroy(&k_);
  VecDestroy(&x_);
  VecDestroy(&f_);
  VecDestroy(&last_x_);
  VecDestroy(&x_all_);
  VecScatterDestroy(&to_all_);
}

// Tells which thread will handle a Gauss point in residual(), so that TaskInitState can be run on
// that thread's material point. If run_items split the work differently, a point could meet a
// material point that was never initialised for its chunk.
int Analysis::chunk_of(int gp) const {
  // run_items' split: chunk t holds [count t / threads, count (t + 1) / threads).
  const long long count = static_cast<long long>(gps_.size());
  // With 10 points on 4 threads the chunks begin at 0, 2, 5 and 7: point 5 passes the ends 2 and
  // 5, stops at 7 and belongs to chunk 2.
  int t = 0;
  while (t + 1 < options_.threads && gp >= count * (t + 1) / options_.threads) ++t;
  return t;
}

// A thread has one material point per material and reuses it for all its Gauss points, so the
// caller must copy what it needs before asking for the next one. The recorded Gauss point has its
// own, whatever the thread; as it lies in a single chunk, two threads do not meet on it within a
// loop.
MaterialPoint& Analysis::point_for(int thread, int gp) {
  if (gp == recorded_gp_) return *recorded_;
  MaterialPoint& p = *points_[thread][gps_[gp].material];
  p.locate(gps_[gp].element + 1, gps_[gp].local + 1);
  return p;
}

// Builds the vectors, the matrix with its exact pattern, the nonlinear solver and its linear
// solver. It is collective, and reads unsymmetric_ and all_tangent_, which the constructor must
// have set before.
void Analysis::setup_solver() {
  const Mesh& mesh = problem_.mesh;
  // The rows this process owns: PETSc's split of the equations.
  ok(VecCreateMPI(PETSC_COMM_WORLD, PETSC_DECIDE, equations_, &x_), "VecCreateMPI");
  ok(VecDuplicate(x_, &f_), "VecDuplicate");
  ok(VecDuplicate(x_, &last_x_), "VecDuplicate");
  ok(VecGetOwnershipRange(x_, &first_eq_, &last_eq_), "VecGetOwnershipRange");
  // Each process needs the whole solution: its elements may touch nodes whose equations belong to
  // another process.
  ok(VecScatterCreateToAll(x_, &to_all_, &x_all_), "VecScatterCreateToAll");

  // The matrix's pattern from the mesh: each owned row's couplings.
  const int nn = mesh.element_nodes();
  // Nodes couple when they share an element. The sets drop the repeats from neighbouring elements,
  // and each node is in its own set, which gives the diagonal entries their room.
  std::vector<std::set<int>> neighbours(mesh.nodes.size());
  for (const auto& e : mesh.elements)
    for (int a = 0; a < nn; ++a)
      for (int b = 0; b < nn; ++b) neighbours[e[a]].insert(e[b]);
  const PetscInt owned = last_eq_ - first_eq_;
  // PETSc wants the entries per row counted separately for columns this process owns and for the
  // others. Exact counts spare it from allocating during assembly.
  std::vector<PetscInt> diagonal(owned, 0), off(owned, 0);
  for (std::size_t node = 0; node < neighbours.size(); ++node)
    for (int d = 0; d < 2; ++d) {
      const int row = eq_[2 * node + d];
      // Drops the rows of other processes and also the prescribed ones, whose -1 lies below any
      // owned row.
      if (row < first_eq_ || row >= last_eq_) continue;
      for (int other : neighbours[node])
        for (int c = 0; c < 2; ++c) {
          const int col = eq_[2 * other + c];
          if (col < 0) continue;
          (col >= first_eq_ && col < last_eq_ ? diagonal : off)[row - first_eq_]++;
        }
    }
  ok(MatCreateAIJ(PETSC_COMM_WORLD, owned, owned, equations_, equations_, 0, diagonal.data(), 0, off.data(), &k_),
     "MatCreateAIJ");
  // Cholesky and conjugate gradients, used below for the symmetric case, depend on this property.
  ok(MatSetOption(k_, MAT_SYMMETRIC, unsymmetric_ ? PETSC_FALSE : PETSC_TRUE), "MatSetOption");

  method_ = options_.method;
  // Newton pays off when all models return a tangent; otherwise Anderson mixing speeds up the
  // iteration with a matrix that is not one.
  if (method_ == "auto") method_ = all_tangent_ ? "newton" : "anderson";
  ok(SNESCreate(PETSC_COMM_WORLD, &snes_), "SNESCreate");
  ok(SNESSetFunction(snes_, f_, residual_callback, this), "SNESSetFunction");
  ok(SNESSetJacobian(snes_, k_, k_, jacobian_callback, this), "SNESSetJacobian");
  ok(SNESSetConvergenceTest(snes_, convergence_callback, this, nullptr), "SNESSetConvergenceTest");
  // The zero tolerances leave the decision to convergence_callback, and the last argument lifts
  // the limit on function evaluations, so that only the iteration limit counts.
  ok(SNESSetTolerances(snes_, 0.0, 0.0, 0.0, options_.max_iterations, std::numeric_limits<int>::max()),
     "SNESSetTolerances");
  // The linear solver configured at the end belongs to whichever SNES solves with the matrix: the
  // outer one, or the inner one for anderson and ngmres.
  SNES linear_owner = snes_;
  if (method_ == "anderson" || method_ == "ngmres") {
    ok(SNESSetType(snes_, method_ == "anderson" ? SNESANDERSON : SNESNGMRES), "SNESSetType");
    if (method_ == "anderson")
      ok(PetscOptionsSetValue(nullptr, "-snes_anderson_m", std::to_string(options_.anderson_depth).c_str()), "options");
    // Anderson and NGMRES combine earlier iterates but do not solve with the matrix themselves.
    // The inner solver gives them that: a single Newton iteration with the full step, which
    // amounts to one linear solve on the residual.
    SNES npc = nullptr;
    ok(SNESGetNPC(snes_, &npc), "SNESGetNPC");
    ok(SNESSetType(npc, SNESNEWTONLS), "SNESSetType");
    ok(SNESSetTolerances(npc, 0.0, 0.0, 0.0, 1, std::numeric_limits<int>::max()), "SNESSetTolerances");
    SNESLineSearch ls = nullptr;
    ok(SNESGetLineSearch(npc, &ls), "SNESGetLineSearch");
    ok(SNESLineSearchSetType(ls, SNESLINESEARCHBASIC), "SNESLineSearchSetType");
    linear_owner = npc;
  } else if (method_ == "qn") {
    ok(SNESSetType(snes_, SNESQN), "SNESSetType");
    // L-BFGS builds a symmetric approximation, so an unsymmetric matrix calls for Broyden's
    // update. The Jacobian scaling starts the updates from a solve with the assembled matrix.
    ok(SNESQNSetType(snes_, unsymmetric_ ? SNES_QN_BROYDEN : SNES_QN_LBFGS), "SNESQNSetType");
    ok(SNESQNSetScaleType(snes_, SNES_QN_SCALE_JACOBIAN), "SNESQNSetScaleType");
    SNESLineSearch ls = nullptr;
    ok(SNESGetLineSearch(snes_, &ls), "SNESGetLineSearch");
    ok(SNESLineSearchSetType(ls, SNESLINESEARCHBASIC), "SNESLineSearchSetType");
  } else if (method_ == "newton" || method_ == "plain") {
    ok(SNESSetType(snes_, SNESNEWTONLS), "SNESSetType");
    SNESLineSearch ls = nullptr;
    ok(SNESGetLineSearch(snes_, &ls), "SNESGetLineSearch");
    // newton shortens a step that does not reduce the residual enough; plain always takes the full
    // one.
    ok(SNESLineSearchSetType(ls, method_ == "newton" ? SNESLINESEARCHBT : SNESLINESEARCHBASIC),
       "SNESLineSearchSetType");
  } else {
    throw soillab::InputError("--method " + soillab::printable(method_) +
                              ": choose auto, anderson, ngmres, qn, newton or plain");
  }
  KSP ksp = nullptr;
  PC pc = nullptr;
  ok(SNESGetKSP(linear_owner, &ksp), "SNESGetKSP");
  ok(KSPGetPC(ksp, &pc), "KSPGetPC");
  // Direct: PETSc's own factorisation in nested-dissection order (its
  // triangular solves, done every iteration, beat a supernodal one on these
  // 2-D meshes); on several processes each factorises the whole matrix
  // (redundant), which keeps the solve as fast as on one while the Gauss
  // points are shared. mumps: a distributed factorisation, for a mesh that
  // outgrows one process's memory.
  const PCType factor = unsymmetric_ ? PCLU : PCCHOLESKY;
  const std::string kind = unsymmetric_ ? "LU" : "Cholesky";
  if (options_.linear == "direct") {
    // The factorisation solves the system exactly up to rounding, so a single application of the
    // preconditioner is the whole solve.
    ok(KSPSetType(ksp, KSPPREONLY), "KSPSetType");
    PC inner = pc;
    // On several processes the factorisation sits one level deeper, inside the redundant
    // preconditioner, so the settings below must go to that inner PC.
    if (size_ > 1) {
      ok(PCSetType(pc, PCREDUNDANT), "PCSetType");
      KSP redundant = nullptr;
      ok(PCRedundantGetKSP(pc, &redundant), "PCRedundantGetKSP");
      ok(KSPSetType(redundant, KSPPREONLY), "KSPSetType");
      ok(KSPGetPC(redundant, &inner), "KSPGetPC");
    }
    ok(PCSetType(inner, factor), "PCSetType");
    ok(PCFactorSetMatSolverType(inner, MATSOLVERPETSC), "PCFactorSetMatSolverType");
    ok(PCFactorSetMatOrderingType(inner, MATORDERINGND), "PCFactorSetMatOrderingType");
    linear_name_ = kind + " (PETSc, nested dissection" + std::string(size_ > 1 ? ", on every process" : "") + ")";
  } else if (options_.linear == "mumps") {
    ok(KSPSetType(ksp, KSPPREONLY), "KSPSetType");
    ok(PCSetType(pc, factor), "PCSetType");
    ok(PCFactorSetMatSolverType(pc, MATSOLVERMUMPS), "PCFactorSetMatSolverType");
    linear_name_ = kind + " (MUMPS)";
  } else if (options_.linear == "iterative") {
    // Conjugate gradients need a symmetric matrix; GMRES does not.
    ok(KSPSetType(ksp, unsymmetric_ ? KSPGMRES : KSPCG), "KSPSetType");
    ok(PCSetType(pc, PCGAMG), "PCSetType");
    // With the absolute tolerance at 0 the solve stops on the relative one, 1e-10, well below the
    // default 1e-6 asked of the nonlinear residual.
    ok(KSPSetTolerances(ksp, 1e-10, 0.0, PETSC_DEFAULT, 10000), "KSPSetTolerances");
    linear_name_ = std::string(unsymmetric_ ? "GMRES" : "CG") + " with algebraic multigrid (GAMG)";
  } else {
    throw soillab::InputError("--linear " + soillab::printable(options_.linear) +
                              ": choose direct, mumps or iterative");
  }
  // PETSC_OPTIONS may still refine any of it.
  ok(SNESSetFromOptions(snes_), "SNESSetFromOptions");
}

// Must run before the first step(): it sizes and fills the committed and trial states, computes
// the starting forces and assembles the first matrix. It is collective, and an error on one
// process is raised on all of them.
void Analysis::initialise() {
  const Mesh& mesh = problem_.mesh;
  committed_.resize(gps_.size());
  dmat_.resize(gps_.size());
  std::string error;
  bool aborted = false;
  try {
    for (std::size_t g = 0; g < gps_.size(); ++g) {
      const GaussPoint& gp = gps_[g];
      // The point of the chunk that will call it: TaskInitState leaves its
      // Props in the point, as later tasks read back what it stored.
      MaterialPoint& p = point_for(chunk_of(static_cast<int>(g)), static_cast<int>(g));
      const Vec6 sig = problem_.initial_stress(gp.geometry.x, gp.geometry.y, gp.material);
      try {
        committed_[g] = p.initialise(sig, 0.0);
      } catch (const soillab::ModelAbort& a) {
        // Caught and thrown again to add the place, counted from 1.
        throw soillab::ModelAbort(std::string(a.what()) + " at element " + std::to_string(gp.element + 1) + ", point " +
                                  std::to_string(gp.local + 1));
      }
      // Taken at once, because the same material point is initialised anew for the next Gauss
      // point.
      dmat_[g] = plane_matrix(p.d66(), p.bulk_water(), p.undrained());
    }
  } catch (const soillab::ModelAbort& a) {
    error = a.what();
    aborted = true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  // 0 is fine, 1 a model's abort, 2 another error. The maximum lets 2 win over 1, so all processes
  // throw the same type; one without an error of its own uses the general text. Without this
  // exchange the others would wait in the next collective call.
  int failed = error.empty() ? 0 : aborted ? 1 : 2, any = 0;
  MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_MAX, PETSC_COMM_WORLD);
  if (any == 1)
    throw soillab::ModelAbort(error.empty() ? "a model aborted in TaskInitState on another process" : error);
  if (any == 2) throw soillab::InputError(error.empty() ? "initialising the points failed on another process" : error);
  // Gives trial_ its size as well, as residual() writes into it by index.
  trial_ = committed_;
  (void)mesh;
  // The forces of the initial state: the reactions before any step.
  for (double& v : f_local_) v = 0.0;
  for (std::size_t g = 0; g < gps_.size(); ++g) {
    const GaussPoint& gp = gps_[g];
    const auto& nodes = problem_.mesh.elements[gp.element];
    const PointState& s = committed_[g];
    // Equilibrium is in total stresses: the pore pressure is added to the three normal components
    // and not to the shear. An effective -50 with a pore pressure of -10 counts as -60.
    const double sig[4] = {s.sig[0] + s.pw, s.sig[1] + s.pw, s.sig[2] + s.pw, s.sig[3]};
    for (int c = 0; c < 2 * problem_.mesh.element_nodes(); ++c) {
      double f = 0.0;
      for (int i = 0; i < kPlaneComponents; ++i) f += gp.geometry.b[i][c] * sig[i];
      // Column c belongs to the element's node c / 2 in direction c % 2: column 5 is node 2,
      // second direction.
      f_local_[2 * nodes[c / 2] + c % 2] += f * gp.geometry.volume;
    }
  }
  MPI_Allreduce(f_local_.data(), f_committed_.data(), static_cast<int>(f_local_.size()), MPI_DOUBLE, MPI_SUM,
                PETSC_COMM_WORLD);
  // A model whose stiffness does not depend on stress is not asked again: this matrix then serves
  // all the steps.
  assemble_matrix();
}

// Asks each model for its stiffness at the committed state, with no strain increment and as
// iteration 0, and refreshes dmat_. The matrix itself changes only with the assemble_matrix() that
// step() calls next.
void Analysis::stiffness_at_start(int step_number) {
  for (std::size_t g = 0; g < gps_.size(); ++g) {
    MaterialPoint& p = point_for(0, static_cast<int>(g));
    const HostCall& c = p.call_at(soil::TaskStiffness, committed_[g], Vec6{}, step_number, 0);
    if (c.AbortFlag == 1)
      throw soillab::ModelAbort("model " + problem_.materials[gps_[g].material].name +
                                " set AbortFlag = 1 in TaskStiffness at element " +
                                std::to_string(gps_[g].element + 1) + ", point " + std::to_string(gps_[g].local + 1));
    dmat_[g] = plane_matrix(c.D66, c.BulkWater, p.undrained());
  }
}

// Adds up each element's B^T D B times volume over its Gauss points and hands it to PETSc when the
// element changes. Reads dmat_, which must be up to date.
void Analysis::assemble_matrix() {
  ok(MatZeroEntries(k_), "MatZeroEntries");
  const Mesh& mesh = problem_.mesh;
  const int n = 2 * mesh.element_nodes();
  PetscInt rows[kMaxElementDofs];
  PetscScalar ke[kMaxElementDofs * kMaxElementDofs];
  int current = -1;
  auto flush = [&] {
    if (current < 0) return;
    // MatSetValues skips negative rows and columns, so the -1 of prescribed degrees of freedom
    // drops out here without a test. Their effect on the forces comes through residual() instead.
    ok(MatSetValues(k_, n, rows, n, rows, ke, ADD_VALUES), "MatSetValues");
  };
  for (std::size_t g = 0; g < gps_.size(); ++g) {
    const GaussPoint& gp = gps_[g];
    if (gp.element != current) {
      flush();
      current = gp.element;
      for (int c = 0; c < n; ++c) rows[c] = eq_[2 * mesh.elements[current][c / 2] + c % 2];
      std::fill(ke, ke + n * n, 0.0);
    }
    const auto& b = gp.geometry.b;
    const auto& d = dmat_[g];
    // D B times the volume is formed once per point, so that the product with B^T below stays a
    // plain double loop over the columns.
    double db[kPlaneComponents][kMaxElementDofs];
    for (int i = 0; i < kPlaneComponents; ++i)
      for (int c = 0; c < n; ++c) {
        double s = 0.0;
        for (int k = 0; k < kPlaneComponents; ++k) s += d[4 * i + k] * b[k][c];
        db[i][c] = s * gp.geometry.volume;
      }
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        double s = 0.0;
        for (int i = 0; i < kPlaneComponents; ++i) s += b[i][r] * db[i][c];
        ke[r * n + c] += s;
      }
  }
  // The loop flushes an element only when the next one begins, so the last is still waiting. A
  // process without elements has current = -1 and adds nothing.
  flush();
  // Carries the contributions to rows of other processes to their owners, so each process has to
  // take part.
  ok(MatAssemblyBegin(k_, MAT_FINAL_ASSEMBLY), "MatAssemblyBegin");
  ok(MatAssemblyEnd(k_, MAT_FINAL_ASSEMBLY), "MatAssemblyEnd");
  matrix_ready_ = true;
}

// initialise() and step() assemble the matrix themselves, so a request from the solver during a
// step finds it ready and keeps it: the matrix stays the same through all iterations of a step.
void Analysis::jacobian(Mat) {
  if (!matrix_ready_) assemble_matrix();
}

// Computes internal minus external forces for the trial increments x. It is collective and has
// side effects: du_, trial_ and f_local_ are left for commit(), and scale_ and domain_error_ for
// converged().
void Analysis::residual(Vec x, Vec f) {
  const Mesh& mesh = problem_.mesh;
  ok(VecScatterBegin(to_all_, x, x_all_, INSERT_VALUES, SCATTER_FORWARD), "VecScatterBegin");
  ok(VecScatterEnd(to_all_, x, x_all_, INSERT_VALUES, SCATTER_FORWARD), "VecScatterEnd");
  const PetscScalar* all = nullptr;
  ok(VecGetArrayRead(x_all_, &all), "VecGetArrayRead");
  const int dofs = problem_.dofs();
  // Free increments come from the solver; a prescribed one is the step's control times its factor,
  // so a fixed support with factor 0 does not move.
  for (int d = 0; d < dofs; ++d) du_[d] = eq_[d] >= 0 ? all[eq_[d]] : d_control_ * problem_.controlled[d];
  ok(VecRestoreArrayRead(x_all_, &all), "VecRestoreArrayRead");

  const int n = 2 * mesh.element_nodes();
  // Counts residual evaluations within the step, from 1, and not the solver's iterations, as one
  // of those may evaluate the residual several times.
  const int iteration = ++iteration_;
  run_items(static_cast<int>(gps_.size()), options_.threads, [&](int thread, int begin, int end) {
    std::vector<double>& fi = f_thread_[thread];
    std::fill(fi.begin(), fi.end(), 0.0);
    int first_abort = 0;
    double seconds = 0.0;
    for (int g = begin; g < end; ++g) {
      const GaussPoint& gp = gps_[g];
      const auto& nodes = mesh.elements[gp.element];
      const auto& b = gp.geometry.b;
      // The two out-of-plane shear components stay zero: the geometry gives strains 11, 22, 33 and
      // 12 only.
      Vec6 de{};
      for (int i = 0; i < kPlaneComponents; ++i) {
        double s = 0.0;
        for (int c = 0; c < n; ++c) s += b[i][c] * du_[2 * nodes[c / 2] + c % 2];
        de[kPlace[i]] = s;
      }
      MaterialPoint& p = point_for(thread, g);
      // Each evaluation starts from the committed state and applies the whole increment so far, so
      // the path of the iterations leaves no trace in the stresses.
      const PointState& start = committed_[g];
      // One call in kTimedEvery is timed: the clock costs as much as a
      // quick model's call.
      const bool timed = (g % kTimedEvery) == 0;
      std::chrono::steady_clock::time_point before;
      if (timed) before = std::chrono::steady_clock::now();
      const HostCall& call = p.call_at(soil::TaskStress, start, de, step_number_, iteration);
      // One time stands for sixteen calls: 2 microseconds measured at point 32 add 32 to the
      // estimate.
      if (timed)
        seconds += kTimedEvery * std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
      PointState& end_state = trial_[g];
      for (int k = 0; k < soillab::kComponents; ++k) end_state.strain[k] = start.strain[k] + de[k];
      end_state.sig = call.Sig;
      end_state.pw = call.Pw;
      end_state.statev.assign(call.StateVar.data(), p.n_stat());
      end_state.iPlastic = call.iPlastic;
      // A stress that is not finite is treated like an abort, since a single NaN would spread
      // through the assembled residual.
      if (call.AbortFlag == 1 || !finite(end_state)) {
        // The point keeps its start stress in the residual; the step fails.
        if (first_abort == 0) first_abort = (gp.element + 1) * kMaxGaussPoints + gp.local;
        end_state.sig = start.sig;
        end_state.pw = start.pw;
      }
      const double sig[4] = {end_state.sig[0] + end_state.pw, end_state.sig[1] + end_state.pw,
                             end_state.sig[2] + end_state.pw, end_state.sig[3]};
      for (int c = 0; c < n; ++c) {
        double s = 0.0;
        for (int i = 0; i < kPlaneComponents; ++i) s += b[i][c] * sig[i];
        fi[2 * nodes[c / 2] + c % 2] += s * gp.geometry.volume;
      }
    }
    calls_thread_[thread] += end - begin;
    seconds_thread_[thread] += seconds;
    abort_thread_[thread] = first_abort;
  });
  // An interrupt may have left chunks unrun: the residual is not whole,
  // and the step must not converge on it.
  const bool cut_short = options_.threads > 1 && soillab::stop_requested();
  std::fill(f_local_.begin(), f_local_.end(), 0.0);
  // A cut-short loop is reported as location 1. Real locations start at kMaxGaussPoints, so the
  // smallest-first choice below keeps the 1, which step() decodes as element 0, a number no
  // element has.
  int first_abort = cut_short ? 1 : 0;
  for (int t = 0; t < options_.threads; ++t) {
    for (int d = 0; d < dofs; ++d) f_local_[d] += f_thread_[t][d];
    if (abort_thread_[t] != 0 && (first_abort == 0 || abort_thread_[t] < first_abort)) first_abort = abort_thread_[t];
  }

  // The external forces at the step's end.
  const double load = load_ + d_load_, gravity = gravity_ + d_gravity_;
  for (int d = 0; d < dofs; ++d)
    f_ext_[d] = problem_.dead_load[d] + load * problem_.factored_load[d] + gravity * problem_.gravity_load[d];

  ok(VecSet(f, 0.0), "VecSet");
  std::vector<PetscInt> rows;
  std::vector<PetscScalar> values;
  rows.reserve(dofs);
  values.reserve(dofs);
  for (int d = 0; d < dofs; ++d) {
    if (eq_[d] < 0) continue;
    double v = f_local_[d];
    // Each process adds the internal forces of its own elements, but f_ext_ is already whole on
    // each of them. Only the row's owner subtracts it; otherwise three processes would count a
    // load of 30 as 90.
    if (eq_[d] >= first_eq_ && eq_[d] < last_eq_) v -= f_ext_[d];
    if (v == 0.0) continue;
    rows.push_back(eq_[d]);
    values.push_back(v);
  }
  ok(VecSetValues(f, static_cast<PetscInt>(rows.size()), rows.data(), values.data(), ADD_VALUES), "VecSetValues");
  // Sums the contributions that different processes made to the same row.
  ok(VecAssemblyBegin(f), "VecAssemblyBegin");
  ok(VecAssemblyEnd(f), "VecAssemblyEnd");

  // The forces that act, for the tolerance: the reactions and the loads,
  // the same on every process; and any process's abort.
  std::vector<double> local(constrained_.size(), 0.0), global(local.size(), 0.0);
  for (std::size_t k = 0; k < constrained_.size(); ++k) local[k] = f_local_[constrained_[k]];
  MPI_Allreduce(local.data(), global.data(), static_cast<int>(local.size()), MPI_DOUBLE, MPI_SUM, PETSC_COMM_WORLD);
  // The first point that aborted, by element, on any process.
  const double wanted = first_abort == 0 ? std::numeric_limits<double>::max() : static_cast<double>(first_abort);
  // The largest double stands for no abort, so the minimum is a real location as soon as one
  // process has one. All processes then take the same decision in converged().
  double least = 0.0;
  MPI_Allreduce(&wanted, &least, 1, MPI_DOUBLE, MPI_MIN, PETSC_COMM_WORLD);
  double forces = 0.0;
  for (std::size_t k = 0; k < constrained_.size(); ++k) forces += global[k] * global[k];
  for (int d = 0; d < dofs; ++d) forces += f_ext_[d] * f_ext_[d];
  // The norm of reactions and external forces together: a reaction of 3 and a load of 4 give 5.
  // The reactions keep it above zero when a body is driven by prescribed displacements alone.
  scale_ = std::sqrt(forces);
  domain_error_ = least < std::numeric_limits<double>::max();
  abort_location_ = domain_error_ ? static_cast<int>(least) : 0;
}

// The order counts. An abort comes first, because the start stresses kept in its place could make
// the residual look small. The limit on iterations comes last, so convergence at the final one
// still succeeds. With a tolerance of 1e-6 and forces of 250 the residual must fall to 2.5e-4.
SNESConvergedReason Analysis::converged(PetscInt iteration, PetscReal fnorm) {
  if (domain_error_) return SNES_DIVERGED_FUNCTION_DOMAIN;
  if (!std::isfinite(fnorm)) return SNES_DIVERGED_FNORM_NAN;
  if (fnorm <= options_.tolerance * scale_ || scale_ < kForceFloor) return SNES_CONVERGED_FNORM_ABS;
  if (iteration >= options_.max_iterations) return SNES_DIVERGED_MAX_IT;
  return SNES_CONVERGED_ITERATING;
}

// Tries one step and commits nothing: the caller looks at the outcome and calls commit(), or tries
// again with another size from the same committed state. initialise() must have run before.
StepOutcome Analysis::step(double d_control, double d_load, double d_gravity, int step_number) {
  d_control_ = d_control;
  d_load_ = d_load;
  d_gravity_ = d_gravity;
  step_number_ = step_number;
  iteration_ = 0;
  domain_error_ = false;
  if (matrix_per_step_) {
    stiffness_at_start(step_number);
    assemble_matrix();
  }
  // The guess: the last committed step's free increments, scaled to this
  // step's control (or none, at the first step).
  ok(VecCopy(last_x_, x_), "VecCopy");
  // The three increments are added into a single measure of the step's size. If the last was 0.02
  // and this is 0.01, the guess is half the last solution; after restore() the last size is 0 and
  // so is the guess.
  const double size = d_control + d_load + d_gravity;
  const double ratio = last_step_size_ != 0.0 ? size / last_step_size_ : 0.0;
  ok(VecScale(x_, ratio), "VecScale");
  StepOutcome out;
  const PetscErrorCode code = SNESSolve(snes_, nullptr, x_);
  // An exception inside a callback ends here as well, as a plain failure with converged left as
  // StepOutcome has it.
  if (code != 0) {
    out.reason = "the solver failed (PETSc error " + std::to_string(code) + ")";
    return out;
  }
  SNESConvergedReason reason;
  ok(SNESGetConvergedReason(snes_, &reason), "SNESGetConvergedReason");
  PetscInt iterations = 0;
  ok(SNESGetIterationNumber(snes_, &iterations), "SNESGetIterationNumber");
  PetscReal fnorm = 0.0;
  ok(SNESGetFunctionNorm(snes_, &fnorm), "SNESGetFunctionNorm");
  out.iterations = static_cast<int>(iterations);
  // Relative to the forces that act, and so directly comparable with the tolerance.
  out.residual = scale_ > 0 ? fnorm / scale_ : 0.0;
  // PETSc's positive reasons mean convergence and its negative ones divergence.
  out.converged = reason > 0 && !domain_error_;
  out.reason = SNESConvergedReasons[reason];
  if (domain_error_) {
    out.aborted = true;
    // Undoes the code made in residual(), (element + 1) * kMaxGaussPoints + local. If
    // kMaxGaussPoints were 4, element index 6 and point index 2 would give 30, decoded as element
    // 7 and point 3, both counted from 1.
    out.abort_element = abort_location_ / kMaxGaussPoints;
    out.abort_point = abort_location_ % kMaxGaussPoints + 1;
    out.reason = "a model aborted or returned a stress that is not finite";
  }
  return out;
}

// The size of the last attempt's free displacement increments, whether it converged or not. Read
// it before the next step(), which overwrites x_.
double Analysis::attempt_norm() const {
  PetscReal norm = 0.0;
  ok(VecNorm(x_, NORM_2, &norm), "VecNorm");
  return norm;
}

// Accepts the last step(). It takes trial_, du_ and f_local_ as the last residual evaluation left
// them, so nothing may evaluate the residual in between, and calling it twice would add the
// increments twice.
void Analysis::commit() {
  committed_.swap(trial_);
  trial_ = committed_;
  for (std::size_t d = 0; d < u_.size(); ++d) u_[d] += du_[d];
  last_du_ = du_;
  control_ += d_control_;
  load_ += d_load_;
  gravity_ += d_gravity_;
  // Kept with its step size, so that the next step() can scale it into a first guess.
  ok(VecCopy(x_, last_x_), "VecCopy");
  last_step_size_ = d_control_ + d_load_ + d_gravity_;
  MPI_Allreduce(f_local_.data(), f_committed_.data(), static_cast<int>(f_local_.size()), MPI_DOUBLE, MPI_SUM,
                PETSC_COMM_WORLD);
}

// Copies the committed state and the totals. The matrix, the guess and the material points'
// properties are not part of it.
Analysis::Saved Analysis::save() const {
  return Saved{committed_, u_, last_du_, f_committed_, control_, load_, gravity_};
}

void Analysis::restore(const Saved& saved) {
  committed_ = saved.points;
  trial_ = committed_;
  u_ = saved.u;
  last_du_ = saved.last_du;
  f_committed_ = saved.f_committed;
  control_ = saved.control;
  load_ = saved.load;
  gravity_ = saved.gravity;
  // The last solution belongs to the path being left, so the next step starts from a zero guess.
  last_step_size_ = 0.0;
  ok(VecSet(last_x_, 0.0), "VecSet");
}

// Replaces one material's points on all threads with new ones that have the given properties.
// Committed stresses, dmat_ and the assembled matrix stay as they are, and problem_ keeps the old
// properties.
void Analysis::set_props(int material, const std::array<double, soillab::kProps>& props) {
  const Material& m = problem_.materials[material];
  for (int t = 0; t < options_.threads; ++t)
    points_[t][material] = std::make_unique<MaterialPoint>(*m.library, m.model, props, m.undrained, options_.log_dir,
                                                           nullptr, soillab::kUnloggedElement);
  // The recorded point is separate from the threads' points and has to be replaced too; it goes on
  // writing to the same recorder.
  if (recorded_gp_ >= 0 && gps_[recorded_gp_].material == material)
    recorded_ = std::make_unique<MaterialPoint>(*m.library, m.model, props, m.undrained, options_.log_dir,
                                                recorder_.get(), options_.record_element, options_.record_point);
  // TaskInitState leaves in a point what later tasks read back: each new
  // point meets it as initialise() had it, at the committed stress (the
  // state it returns is not taken: the committed one stays).
  for (std::size_t g = 0; g < gps_.size(); ++g) {
    if (gps_[g].material != material) continue;
    MaterialPoint& p = point_for(chunk_of(static_cast<int>(g)), static_cast<int>(g));
    const PointState& c = committed_[g];
    p.initialise(c.sig, c.pw);
  }
}

// Counts committed states, not the trial of a running step. Like the three totals below it is
// collective: all processes must call it, not just the one that prints.
int Analysis::plastic_points() const {
  int local = 0, global = 0;
  for (const PointState& s : committed_) local += s.iPlastic != 0 ? 1 : 0;
  MPI_Allreduce(&local, &global, 1, MPI_INT, MPI_SUM, PETSC_COMM_WORLD);
  return global;
}

// Counts all evaluations since construction, failed attempts included, as the counters are not
// reset between steps.
long long Analysis::stress_calls() const {
  long long local = 0, global = 0;
  for (long long c : calls_thread_) local += c;
  MPI_Allreduce(&local, &global, 1, MPI_LONG_LONG, MPI_SUM, PETSC_COMM_WORLD);
  return global;
}

int Analysis::gauss_points() const {
  int local = static_cast<int>(gps_.size()), global = 0;
  MPI_Allreduce(&local, &global, 1, MPI_INT, MPI_SUM, PETSC_COMM_WORLD);
  return global;
}

// An estimate from the sampled calls, added over threads and processes, so it can exceed the time
// that passed on the clock.
double Analysis::model_seconds() const {
  double local = 0.0, global = 0.0;
  for (double s : seconds_thread_) local += s;
  MPI_Allreduce(&local, &global, 1, MPI_DOUBLE, MPI_SUM, PETSC_COMM_WORLD);
  return global;
}

// Collects the committed points on process 0; the others take part and get an empty vector.
// Elements are shared out in order and gathered by rank, so the result is in element order.
std::vector<PointOutput> Analysis::gather_points() const {
  // Fixed-size records: place, numbers, strain, stress, Pw, iPlastic and
  // the state variables.
  constexpr int kFixed = 5 + 6 + 6 + 2;
  // The extra place holds the number of state variables in use. Each record has room for the
  // maximum, so that all have one length whatever the material.
  constexpr int kRecord = kFixed + soillab::kMaxStateVars + 1;
  std::vector<double> local(gps_.size() * kRecord, 0.0);
  for (std::size_t g = 0; g < gps_.size(); ++g) {
    double* r = &local[g * kRecord];
    const GaussPoint& gp = gps_[g];
    const PointState& s = committed_[g];
    r[0] = gp.geometry.x;
    r[1] = gp.geometry.y;
    r[2] = gp.element;
    r[3] = gp.local;
    r[4] = gp.material;
    std::copy(s.strain.begin(), s.strain.end(), r + 5);
    std::copy(s.sig.begin(), s.sig.end(), r + 11);
    r[17] = s.pw;
    r[18] = s.iPlastic;
    r[kFixed] = s.statev.size();
    std::copy(s.statev.begin(), s.statev.end(), r + kFixed + 1);
  }
  int count = static_cast<int>(local.size());
  // Counts and offsets are in doubles, not records: with 3 points on process 0, process 1's data
  // begin at 3 * kRecord.
  std::vector<int> counts(size_), offsets(size_, 0);
  MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, PETSC_COMM_WORLD);
  int total = 0;
  if (rank_ == 0)
    for (int r = 0; r < size_; ++r) {
      offsets[r] = total;
      total += counts[r];
    }
  std::vector<double> all(rank_ == 0 ? total : 0);
  MPI_Gatherv(local.data(), count, MPI_DOUBLE, all.data(), counts.data(), offsets.data(), MPI_DOUBLE, 0,
              PETSC_COMM_WORLD);
  std::vector<PointOutput> out;
  for (int k = 0; k + kRecord <= static_cast<int>(all.size()); k += kRecord) {
    const double* r = &all[k];
    PointOutput p;
    p.x = r[0];
    p.y = r[1];
    // Indices travelled as doubles, which hold whole numbers of this size exactly. They stay
    // counted from 0.
    p.element = static_cast<int>(r[2]);
    p.point = static_cast<int>(r[3]);
    p.material = static_cast<int>(r[4]);
    std::copy(r + 5, r + 11, p.state.strain.begin());
    std::copy(r + 11, r + 17, p.state.sig.begin());
    p.state.pw = r[17];
    p.state.iPlastic = static_cast<int>(r[18]);
    p.state.statev.assign(r + kFixed + 1, static_cast<int>(r[kFixed]));
    out.push_back(p);
  }
  return out;
}

} // namespace soilfem
