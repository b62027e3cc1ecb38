// Running a loading path on a material point: its stages step by step, the
// stress targets reached by the point's Newton, each row handed on as it
// is computed.
#pragma once

#include <functional>
#include <optional>

#include "core/loading_path.h"
#include "core/point.h"

namespace soillab {

// Receives each row as soon as it is computed, row 0 (the initial state)
// first; returns false to end the run after that row.
using RowSink = std::function<bool(const Row&)>;

// How a run that hands its rows on ended: after its last step, at a stage
// that failed, or after the row at which the sink stopped it.
struct PathOutcome {
  std::optional<StageFailure> failure;
  bool stopped = false;
};

// Initialises the point and runs the stages, handing every row to sink;
// stops at the first step whose stress targets cannot be reached. Throws
// InputError when a stage's controls cannot fix its free strains (they
// depend on one another).
PathOutcome run_path(MaterialPoint& point, const LoadingPath& path, const RowSink& sink);

// The same, keeping the rows in memory: for short runs that are compared
// row by row.
PathRows run_path(MaterialPoint& point, const LoadingPath& path);

} // namespace soillab
