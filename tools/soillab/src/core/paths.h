// Laboratory paths: the standard tests and paths of the user's own, as stages
// of steps with per-component control, and running them on a point.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/point.h"

namespace soillab {

enum class TestKind { Triaxial, Oedometer, Isotropic, Shear, Custom };

// Component indices, 0-based: normal 11, 22, 33, then shear 12, 23, 31.
constexpr int kAxial = 0; // axis 1 is the axis of the sample
constexpr int kShear12 = 3;
extern const char* const kComponentNames[kComponents]; // "11", "22", ...

// A stage whose steps are the rows of a CSV file: per component a column of
// the total strain at the end of each row's step (engineering shear) or of
// the stress target there (tension positive); a component in neither keeps
// a zero strain increment.
struct StageTable {
  std::string file;                                            // as the path file names it, resolved
  std::array<int, kComponents> column{-1, -1, -1, -1, -1, -1}; // in a row; -1: not in the table
  std::array<bool, kComponents> stress{};                      // the column holds a stress target, not a strain
  std::size_t width = 0;                                       // columns per row
  std::vector<double> values;                                  // row by row
  std::vector<long> lines;                                     // the file line of each row, for messages
  std::size_t rows() const { return lines.size(); }
  double at(std::size_t row, int component) const { return values[row * width + column[component]]; }
};

// The values a series of stages differ in: per stage, one value for each
// of the components, row by row.
struct StageSeries {
  std::vector<int> components;
  std::vector<double> values;
  std::size_t stages() const { return components.empty() ? 0 : values.size() / components.size(); }
};

struct Stage {
  int steps = 0;
  // Per component: a strain increment over the whole stage, or (stress) the
  // target at the stage's end, total stress when undrained.
  StepControl control;
  // The name a combined control of a component goes by in messages ("p'",
  // "ratio 33/11"); empty where the control is the component's own stress.
  std::array<std::string, kComponents> control_name;
  // A table stage: each row one step of substeps steps.
  std::shared_ptr<const StageTable> table;
  int substeps = 1;
  // A block of stages run repeat times over (steps and control unused).
  int repeat = 0;
  std::vector<Stage> block;
  // Stages alike but for the values of some components, each of steps
  // steps and numbered as stages of their own: stage r is this one with
  // control.value of series->components[j] set to that row's j-th value.
  // A fit along a measured sheet runs one stage per data row, and holds
  // each in a few bytes instead of a whole Stage.
  std::shared_ptr<const StageSeries> series;
};

// How a triaxial test moves its lateral stresses, which stay equal: held at
// the cell pressure (the standard test), so that p' stays at p0, or so that
// the effective stress path has the slope dq/dp' = slope.
enum class LateralControl { CellPressure, ConstantP, Slope };

struct Path {
  std::string name;
  TestKind kind = TestKind::Custom;
  bool undrained = false;
  bool extension = false;
  double p0 = 0.0;                                       // isotropic effective confining stress, compression positive
  Vec6 initial_sig{};                                    // effective, tension positive
  LateralControl lateral = LateralControl::CellPressure; // triaxial only
  double slope = 3.0;                                    // dq/dp' of LateralControl::Slope
  std::vector<Stage> stages;
};

// Steps of the whole path: repeat blocks and tables counted as they run.
long long total_steps(const Path& path);
long long total_steps(const std::vector<Stage>& stages);

struct Row {
  int step = 0, stage = 0, iterations = 0;
  PointState state;
  Vec6 dstrain{};
};

struct StageFailure {
  int stage = 0, step = 0, component = 0;          // 1-based stage (as run) and step within it
  std::string control;                             // the combined control's name; empty for the component's own stress
  std::string where;                               // within the stage: the table row, when it has one
  double start = 0.0, reached = 0.0, target = 0.0; // over the stage
  double step_target = 0.0, step_reached = 0.0;    // in the failing step's last iteration
  int iterations = 0;                              // TaskStress calls the failing step made
  bool material_limit = false; // the controls ask what the material cannot carry; else the iteration failed
  bool non_finite = false;     // the library returned a stress or Pw that is not a number
  std::string message() const;
};

struct RunResult {
  std::vector<Row> rows; // row 0 is the initial state
  std::optional<StageFailure> failure;
};

// The number of steps of a stage as the command line gives it: a whole
// decimal number from 1 to 1,000,000 (1e3 is 1000); InputError naming the
// allowed range otherwise.
int parse_steps(const std::string& text);

// The tests. Magnitudes are positive, at most 1e100; the sign follows from the test.
// A triaxial path of LateralControl::ConstantP or Slope is drained.
Path triaxial_path(double p0, double strain, int steps, bool extension, bool undrained,
                   LateralControl lateral = LateralControl::CellPressure, double slope = 3.0);
Path oedometer_path(double p0, double strain, double unload_to, int steps);
Path isotropic_path(double p0, double p, int steps);
Path shear_path(double p0, double gamma, int steps);
// The file stem a test's outputs take by default, before the model's name:
// triaxial_drained_compression, oedometer, isotropic, shear, or the path's name.
std::string default_test_name(const Path& path);

// A path file in JSON; throws InputError with the reason when it is malformed.
// Table files are found relative to the path file (to base_dir for a text).
Path read_path_file(const std::string& file);
Path parse_path(const std::string& text, const std::string& name, const std::string& base_dir = "");

// A table stage's CSV; InputError naming the file and line of what is wrong.
StageTable read_stage_table(const std::string& file);

// What a path of the user's holds, for the panels its plot shows:
// OedometerLike, every strain controlled and the lateral ones kept at zero;
// IsotropicLike, the three normal components moved alike (stresses to one
// target, or strains by one increment) and the shears held; Cyclic, the
// axial component reverses at least once; General, anything else.
enum class PathShape { General, OedometerLike, IsotropicLike, Cyclic };
PathShape path_shape(const Path& path);

// The files a path reads besides itself: its tables, in order.
std::vector<std::string> table_files(const Path& path);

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
// stops at the first step whose stress targets cannot be reached. Throws
// InputError when a stage's controls cannot fix its free strains (they
// depend on one another).
RunEnd run_path(MaterialPoint& point, const Path& path, const RowSink& sink);

// The same, keeping the rows in memory: for short runs that are compared
// row by row.
RunResult run_path(MaterialPoint& point, const Path& path);

// A pure strain-controlled replay of rows[k].dstrain, in the frame rotated by R
// (row-major 3x3); the initial stress is rotated too.
RunResult run_rotated(MaterialPoint& point, const Path& path, const std::vector<Row>& rows, const double (&R)[3][3]);

// Rotation of a stress vector or of an engineering strain vector.
Vec6 rotate_stress(const Vec6& s, const double (&R)[3][3]);
Vec6 rotate_strain(const Vec6& e, const double (&R)[3][3]);

} // namespace soillab
