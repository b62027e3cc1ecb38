// Laboratory paths: the standard tests and paths of the user's own, as stages
// of steps with per-component control, and running them on a point.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "point.h"

namespace soillab {

enum class TestKind { Triaxial, Oedometer, Isotropic, Shear, Custom };

// Component indices, 0-based: normal 11, 22, 33, then shear 12, 23, 31.
constexpr int kAxial = 0; // axis 1 is the axis of the sample
constexpr int kShear12 = 3;
extern const char* const kComponentNames[kComponents]; // "11", "22", ...

struct Stage {
  int steps = 0;
  // Per component: a strain increment over the whole stage, or (stress) the
  // target at the stage's end, total stress when undrained.
  StepControl control;
};

struct Path {
  std::string name;
  TestKind kind = TestKind::Custom;
  bool undrained = false;
  bool extension = false;
  double p0 = 0.0;     // isotropic effective confining stress, compression positive
  Vec6 initial_sig{};  // effective, tension positive
  std::vector<Stage> stages;
};

struct Row {
  int step = 0, stage = 0, iterations = 0;
  PointState state;
  Vec6 dstrain{};
};

struct StageFailure {
  int stage = 0, step = 0, component = 0; // 1-based stage and step
  double start = 0.0, reached = 0.0, target = 0.0; // over the stage
  double step_target = 0.0, step_reached = 0.0;      // in the failing step's last iteration
  int iterations = 0;
  bool non_finite = false; // the library returned a stress or Pw that is not a number
  std::string message() const;
};

struct RunResult {
  std::vector<Row> rows;  // row 0 is the initial state
  std::optional<StageFailure> failure;
};

// The number of steps of a stage as the command line gives it: a whole
// decimal number from 1 to 1,000,000 (1e3 is 1000); InputError naming the
// allowed range otherwise.
int parse_steps(const std::string& text);

// The tests. Magnitudes are positive, at most 1e100; the sign follows from the test.
Path triaxial_path(double p0, double strain, int steps, bool extension, bool undrained);
Path oedometer_path(double p0, double strain, double unload_to, int steps);
Path isotropic_path(double p0, double p, int steps);
Path shear_path(double p0, double gamma, int steps);
// The file stem a test's outputs take by default, before the model's name:
// triaxial_drained_compression, oedometer, isotropic, shear, or the path's name.
std::string default_test_name(const Path& path);

// A path file in JSON; throws InputError with the reason when it is malformed.
Path read_path_file(const std::string& file);
Path parse_path(const std::string& text, const std::string& name);

// Receives each row as soon as it is computed, row 0 (the initial state)
// first; returns false to end the run after that row.
using RowSink = std::function<bool(const Row&)>;

// How a run that hands its rows on ended: after its last step, at a stage
// that failed, or after the row at which the sink stopped it.
struct RunEnd {
  std::optional<StageFailure> failure;
  bool stopped = false;
};

// Initialises the point and runs the stages, handing every row to sink;
// stops at the first step whose stress targets cannot be reached.
RunEnd run_path(MaterialPoint& point, const Path& path, const RowSink& sink);

// The same, keeping the rows in memory: for short runs that are compared
// row by row.
RunResult run_path(MaterialPoint& point, const Path& path);

// A pure strain-controlled replay of rows[k].dstrain, in the frame rotated by R
// (row-major 3x3); the initial stress is rotated too.
RunResult run_rotated(MaterialPoint& point, const Path& path, const std::vector<Row>& rows,
                      const double (&R)[3][3]);

// Rotation of a stress vector or of an engineering strain vector.
Vec6 rotate_stress(const Vec6& s, const double (&R)[3][3]);
Vec6 rotate_strain(const Vec6& e, const double (&R)[3][3]);

} // namespace soillab
