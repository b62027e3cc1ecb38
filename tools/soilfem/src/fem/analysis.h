// The nonlinear analysis: a material point of soillab's core at every Gauss
// point, the global iteration through PETSc's SNES, and the step's trial
// state kept apart from the committed one until the step converges.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <petscsnes.h>

#include "core/point.h"
#include "core/record.h"
#include "fem/element.h"
#include "fem/problem.h"

namespace soilfem {

struct SolverOptions {
  // anderson, ngmres, qn (quasi-Newton scaled by the step's matrix),
  // newton (with a line search), plain (the step's matrix alone); auto:
  // newton where every model gives a tangent, anderson otherwise.
  std::string method = "auto";
  std::string linear = "direct"; // or iterative
  double tolerance = 1e-6;       // the residual against the forces that act
  int max_iterations = 500;      // per step attempt
  int threads = 1;
  int anderson_depth = 10;
  std::string log_dir;     // the library's log (OutputDir)
  int record_element = 0;  // 1-based; 0: no record
  int record_point = 0;    // 1-based
  std::string record_path; // the record's file
};

// How one step attempt ended.
struct StepOutcome {
  bool converged = false;
  int iterations = 0;
  double residual = 0.0;                  // relative, as the tolerance measures it
  std::string reason;                     // PETSc's reason, or the model's abort
  bool aborted = false;                   // a model set AbortFlag (or gave a stress that is not finite)
  int abort_element = 0, abort_point = 0; // 1-based, the first one
};

// What a Gauss point holds for the outputs.
struct PointOutput {
  double x = 0, y = 0;
  int element = 0, point = 0, material = 0;
  soillab::PointState state;
};

class Analysis {
 public:
  // PETSc is initialised; the problem outlives the analysis.
  Analysis(const Problem& problem, const SolverOptions& options);
  ~Analysis();
  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // TaskStateCount, TaskAttributes and TaskInitState at every point with the
  // problem's initial stress; the matrix assembled. Throws ModelAbort.
  void initialise();
  // One attempt of a step from the committed state by the given increments
  // of the control, the load factor and the gravity factor. The trial
  // state is kept until commit() or the next step.
  StepOutcome step(double d_control, double d_load, double d_gravity, int step_number);
  // The norm of the last attempt's increments of the free displacements,
  // the same on every process.
  double attempt_norm() const;
  // The converged step becomes the committed state.
  void commit();

  // The committed state, to come back to (strength reduction tries every
  // factor from the same initial state).
  struct Saved {
    std::vector<soillab::PointState> points;
    std::vector<double> u, last_du, f_committed;
    double control = 0, load = 0, gravity = 0;
  };
  Saved save() const;
  // Back to a saved state; the next step starts from no guess.
  void restore(const Saved& saved);
  // A material group's parameters from now on (the state is kept): the
  // points are made anew with them.
  void set_props(int material, const std::array<double, soillab::kProps>& props);

  // Committed displacements and the last committed step's increment, every
  // degree of freedom, on every process.
  const std::vector<double>& displacement() const { return u_; }
  const std::vector<double>& increment() const { return last_du_; }
  // The committed internal forces, assembled: the reactions at prescribed
  // degrees of freedom.
  const std::vector<double>& internal_force() const { return f_committed_; }
  double control() const { return control_; }
  double load_factor() const { return load_; }
  double gravity_factor() const { return gravity_; }
  // Counts over every process.
  int plastic_points() const;
  long long stress_calls() const;
  int gauss_points() const;
  // Seconds spent in the library's calls, summed over threads and processes.
  double model_seconds() const;
  // The committed points of every process, on process 0 (empty elsewhere), in element order.
  std::vector<PointOutput> gather_points() const;
  const std::string& method() const { return method_; }
  const std::string& linear_solver() const { return linear_name_; }
  bool tangent_models() const { return all_tangent_; }

  // For PETSc's callbacks.
  void residual(Vec x, Vec f);
  void jacobian(Mat k);
  SNESConvergedReason converged(PetscInt iteration, PetscReal fnorm);

 private:
  struct GaussPoint {
    int element, local, material;
    GaussGeometry geometry;
  };
  soillab::MaterialPoint& point_for(int thread, int gp);
  // The chunk of the Gauss-point loop that calls point gp.
  int chunk_of(int gp) const;
  void stiffness_at_start(int step_number);
  void assemble_matrix();
  void setup_solver();

  const Problem& problem_;
  SolverOptions options_;
  int rank_ = 0, size_ = 1;
  std::vector<GaussPoint> gps_; // this process's
  std::vector<soillab::PointState> committed_, trial_;
  std::vector<std::array<double, kPlaneComponents * kPlaneComponents>> dmat_;
  std::vector<std::vector<std::unique_ptr<soillab::MaterialPoint>>> points_; // [thread][material]
  std::unique_ptr<soillab::Recorder> recorder_;
  std::unique_ptr<soillab::MaterialPoint> recorded_;
  int recorded_gp_ = -1;
  std::vector<int> eq_; // equation of a degree of freedom, -1 when prescribed
  PetscInt equations_ = 0, first_eq_ = 0, last_eq_ = 0;
  std::vector<int> constrained_; // the prescribed degrees of freedom

  std::vector<double> u_, du_, last_du_, f_local_, f_committed_, f_ext_;
  std::vector<std::vector<double>> f_thread_;
  std::vector<long long> calls_thread_;
  std::vector<double> seconds_thread_;
  std::vector<int> abort_thread_;
  long long calls_committed_ = 0;
  double seconds_ = 0.0;
  double control_ = 0, load_ = 0, gravity_ = 0;
  double d_control_ = 0, d_load_ = 0, d_gravity_ = 0, last_step_size_ = 0;
  int step_number_ = 0, iteration_ = 0;
  double scale_ = 1.0;
  bool domain_error_ = false;
  int abort_location_ = 0;
  bool matrix_per_step_ = false, matrix_ready_ = false, unsymmetric_ = false, all_tangent_ = true;
  std::string method_, linear_name_;

  Mat k_ = nullptr;
  Vec x_ = nullptr, f_ = nullptr, x_all_ = nullptr, last_x_ = nullptr;
  VecScatter to_all_ = nullptr;
  SNES snes_ = nullptr;
};

// The rank of this process in PETSc's world: process 0 writes the files
// and the terminal.
int process_rank();
// Runs work on process 0 alone and tells every process how it ended: an
// error there is thrown on every process (InputError with its message), so
// that none is left waiting in a collective call.
void on_process_zero(const std::function<void()>& work);

} // namespace soilfem
