// The stepping engine: a path's stages, repeat blocks, series and table
// rows run step by step on the point, strain increments divided alike and
// stress targets approached linearly, each step's guess carried over from
// the step before.
#include "core/path_runner.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "core/suggest.h"

namespace soillab {

namespace {

// Runs the stages of a path on the point, row by row into the sink.
class PathRunner {
 public:
  PathRunner(MaterialPoint& point, const RowSink& sink) : point_(point), sink_(sink) {}

  // False when the run ends early: a stage failed or the sink stopped it.
  bool start(const PointState& initial) {
    state_ = initial;
    return emit(Row{0, 0, 0, state_, {}});
  }

  bool stages(const std::vector<Stage>& list) {
    for (const Stage& s : list) {
      if (s.repeat > 0) {
        for (int k = 0; k < s.repeat; ++k)
          if (!stages(s.block)) return false;
        continue;
      }
      if (s.series) {
        if (!series(s)) return false;
        continue;
      }
      ++stage_;
      if (!(s.table ? table(s) : steps(s, s.control, s.steps, ""))) return false;
    }
    return true;
  }

  PathOutcome end() const { return end_; }

 private:
  bool emit(const Row& row) {
    if (sink_(row)) return true;
    end_.stopped = true;
    return false;
  }

  // Each stage of the series as a stage of its own, formed as it runs.
  bool series(const Stage& s) {
    const StageSeries& series = *s.series;
    const std::size_t width = series.components.size();
    for (std::size_t r = 0; r < series.stages(); ++r) {
      StepControl control = s.control;
      for (std::size_t j = 0; j < width; ++j) control.value[series.components[j]] = series.values[r * width + j];
      ++stage_;
      if (!steps(s, control, s.steps, "")) return false;
    }
    return true;
  }

  // Each row of the table as a stage of substeps steps: strains to the
  // row's total strain, stresses to its target; guesses carried from row to row.
  bool table(const Stage& s) {
    const StageTable& t = *s.table;
    int done = 0;
    for (std::size_t r = 0; r < t.rows(); ++r) {
      StepControl row;
      for (int k = 0; k < kComponents; ++k) {
        if (t.column[k] < 0) continue;
        row.stress[k] = t.stress[k];
        row.value[k] = t.stress[k] ? t.at(r, k) : t.at(r, k) - state_.strain[k];
      }
      if (!steps(
              s, row, s.substeps,
              "row " + std::to_string(r + 1) + " of table '" + t.file + "' (line " + std::to_string(t.lines[r]) + ")",
              done))
        return false;
      done += s.substeps;
    }
    return true;
  }

  // steps steps of the stage's control: strain increments divided alike,
  // stress targets reached linearly from where the stage starts. done is the
  // number of the stage's steps before these.
  bool steps(const Stage& s, const StepControl& stage_control, int count, const std::string& where, int done = 0) {
    Vec6 start{};
    for (int k = 0; k < kComponents; ++k) start[k] = point_.controlled(state_, stage_control, k);
    // One control for all the steps: only the values change from step to
    // step, and copying the whole control each step was a measurable part
    // of the driver's cost.
    StepControl control = stage_control;
    for (int n = 1; n <= count; ++n) {
      ++step_;
      for (int k = 0; k < kComponents; ++k) {
        const double value = stage_control.value[k];
        control.value[k] = !control.stress[k] ? value / count
                           : n == count       ? value
                                              : start[k] + (value - start[k]) * n / count;
      }
      const StepResult r = point_.solve_step(state_, control, guess(control), step_);
      if (r.singular) {
        std::vector<std::string> names;
        for (int k = 0; k < kComponents; ++k)
          if (control.stress[k])
            names.push_back(s.control_name[k].empty() ? std::string("sig") + kComponentNames[k] : s.control_name[k]);
        throw InputError("stage " + std::to_string(stage_) +
                         ": its stress controls depend on one another, so the strains they leave free cannot "
                         "be found (" +
                         joined(names) + ")");
      }
      bool finite = std::isfinite(r.end.pw);
      for (double x : r.end.sig) finite = finite && std::isfinite(x);
      if (!finite || !r.converged) {
        StageFailure f;
        f.stage = stage_;
        f.step = done + n;
        f.where = where;
        f.non_finite = !finite;
        f.abort = r.abort;
        if (finite) {
          const int k = r.worst;
          f.component = k;
          f.control = s.control_name[k];
          f.start = start[k];
          f.reached = point_.controlled(state_, stage_control, k);
          f.target = stage_control.value[k];
          f.step_target = r.step_target;
          f.step_reached = r.step_reached;
          f.iterations = r.iterations;
          f.material_limit = r.failure == StepFailure::MaterialLimit;
        }
        end_.failure = f;
        return false;
      }
      last_dstrain_ = r.dstrain;
      last_drive_ = drive(control);
      last_stress_ = control.stress;
      state_ = r.end;
      if (!emit(Row{step_, stage_, r.iterations, state_, r.dstrain, r.stiffness_calls})) return false;
    }
    return true;
  }

  // What a step asks of each component: its strain increment, or the way
  // from the committed state to its stress target.
  Vec6 drive(const StepControl& control) const {
    Vec6 d{};
    for (int k = 0; k < kComponents; ++k)
      d[k] = control.stress[k] ? control.value[k] - point_.controlled(state_, control, k) : control.value[k];
    return d;
  }

  // The previous step's increment, scaled to this step: by the strain
  // increments both prescribe, or where they prescribe none, by the ways to
  // the stress targets both have. Zero before the first step.
  Vec6 guess(const StepControl& control) const {
    const Vec6 now = drive(control);
    double strain_dot = 0.0, strain_norm = 0.0, stress_dot = 0.0, stress_norm = 0.0;
    for (int k = 0; k < kComponents; ++k) {
      if (control.stress[k] != last_stress_[k]) continue;
      (control.stress[k] ? stress_dot : strain_dot) += now[k] * last_drive_[k];
      (control.stress[k] ? stress_norm : strain_norm) += last_drive_[k] * last_drive_[k];
    }
    const double scale = strain_norm > 0.0   ? strain_dot / strain_norm
                         : stress_norm > 0.0 ? stress_dot / stress_norm
                                             : 0.0;
    Vec6 g{};
    for (int k = 0; k < kComponents; ++k) g[k] = last_dstrain_[k] * scale;
    return g;
  }

  MaterialPoint& point_;
  const RowSink& sink_;
  PointState state_;
  Vec6 last_dstrain_{}, last_drive_{};
  std::array<bool, kComponents> last_stress_{};
  int step_ = 0, stage_ = 0;
  PathOutcome end_;
};

} // namespace

PathOutcome run_path(MaterialPoint& point, const LoadingPath& path, const RowSink& sink) {
  PathRunner runner(point, sink);
  if (runner.start(point.initialise(path.initial_sig))) runner.stages(path.stages);
  return runner.end();
}

PathRows run_path(MaterialPoint& point, const LoadingPath& path) {
  PathRows result;
  result.failure = run_path(point, path, [&result](const Row& row) {
                     result.rows.push_back(row);
                     return true;
                   }).failure;
  return result;
}

} // namespace soillab
