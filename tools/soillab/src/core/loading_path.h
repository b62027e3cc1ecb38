// A loading path as the runner takes it: stages of steps with per-component
// control (strain increments, stress targets, combined controls, tables,
// repeat blocks, series), the rows a run yields and how a stage fails.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/point.h"

namespace soillab {

enum class TestKind { Triaxial, Oedometer, Isotropic, Shear, PathFile };

// The test kinds' names, "run" a path file's, in the order of TestKind.
const std::vector<std::string>& test_kind_names();
std::string test_kind_name(TestKind kind);
// The kind of a name; InputError naming where, with the nearest name, otherwise.
TestKind test_kind(const std::string& name, const std::string& where);

// What a test kind is, decided here alone. A standard test has a fixed
// shape made from its options, p0 among them, its laboratory columns and
// its own panels; a path file's test ("run") takes its stages, its initial
// state and its name from its file, is met with a sheet by any column of
// its CSV along the step, and is drawn as the standard test it is like.
bool is_standard_test(TestKind kind);
// The initial state is the isotropic p0 of the test's options.
bool takes_p0(TestKind kind);
// A measured sheet is met by the kind's laboratory columns, not the CSV's.
bool has_laboratory_columns(TestKind kind);
// Without a name from the user, the outputs go by the path's own name.
bool named_by_path(TestKind kind);

// Component indices, 0-based: normal 11, 22, 33, then shear 12, 23, 31.
constexpr int kAxial = 0; // axis 1 is the axis of the sample
constexpr int kLateral2 = 1, kLateral3 = 2;
constexpr int kShear12 = 3;
extern const char* const kComponentNames[kComponents]; // "11", "22", ...

// Steps per stage. Rows are written out as they are computed, so this
// bounds the time and the size of the CSV (a row takes some 200 to 400
// bytes), not memory.
constexpr long long kMaxSteps = 1000000;
// Steps of a whole path: the step counter of a row is an int, and a run of
// this many steps already writes some hundreds of gigabytes.
constexpr long long kMaxPathSteps = 1000000000;

// InputError unless 0 < steps <= kMaxSteps; given is the count as the user
// wrote it. A double holds every count that matters here exactly, and
// compares right against the bound beyond that.
void require_steps(double steps, const std::string& given);

// The isotropic effective stress of a confining pressure p0 (compression
// positive), tension positive.
inline Vec6 isotropic_stress(double p0) { return {-p0, -p0, -p0, 0.0, 0.0, 0.0}; }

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

// Stress quantities a stage may hold, as weights on the stress components:
// p' compression positive, q = s'a - s'r (axis 1 against the mean of 22 and
// 33) signed as the triaxial CSV has it.
constexpr Vec6 kMeanStress = {-1.0 / 3.0, -1.0 / 3.0, -1.0 / 3.0, 0.0, 0.0, 0.0};
constexpr Vec6 kDeviator = {-1.0, 0.5, 0.5, 0.0, 0.0, 0.0};

// Component k of the stage controlled by the combination weight . sig (the
// effective stress, or the total) reaching target; name shows in messages.
void combine(Stage& s, int k, const Vec6& weight, double target, bool effective, const std::string& name);

// The lateral stresses kept equal, 22 and 33 found by the iteration: the
// first for the quantity held (weight . sig' = target), the second for their
// difference.
void hold_with_equal_lateral(Stage& s, int k, const Vec6& weight, double target, const std::string& name);

// How a triaxial test moves its lateral stresses, which stay equal: held at
// the cell pressure (the standard test), so that p' stays at p0, or so that
// the effective stress path has the slope dq/dp' = slope.
enum class LateralControl { CellPressure, ConstantP, Slope };

struct LoadingPath {
  std::string name;
  TestKind kind = TestKind::PathFile;
  bool undrained = false;
  bool extension = false;
  double p0 = 0.0;                                       // isotropic effective confining stress, compression positive
  Vec6 initial_sig{};                                    // effective, tension positive
  LateralControl lateral = LateralControl::CellPressure; // triaxial only
  double slope = 3.0;                                    // dq/dp' of LateralControl::Slope
  std::vector<Stage> stages;

  bool standard() const { return is_standard_test(kind); }
};

// Steps of the whole path: repeat blocks and tables counted as they run;
// at most kMaxPathSteps + 1, however many more there are.
long long total_steps(const LoadingPath& path);
long long total_steps(const std::vector<Stage>& stages);

// The files a path reads besides itself: its tables, in order.
std::vector<std::string> table_files(const LoadingPath& path);

struct Row {
  int step = 0, stage = 0, iterations = 0;
  PointState state;
  Vec6 dstrain{};
  int stiffness_calls = 0; // TaskStiffness and TaskElasticStiffness calls of the step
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
  std::string abort;           // the model's last AbortFlag, where every try was cut for one
  std::string message() const;
};

struct PathRows {
  std::vector<Row> rows; // row 0 is the initial state
  std::optional<StageFailure> failure;
};

} // namespace soillab
