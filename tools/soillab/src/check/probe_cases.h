// The cases of the probe: the base paths, every parameter at a limit,
// hostile strain increments, non-finite starts, tasks out of order, task
// codes and model numbers out of range; and the concurrency check, threads
// calling at once against the serial results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "check/probe.h"
#include "check/probe_child.h"
#include "check/probe_session.h"

namespace soillab::probing {

struct PlannedCase {
  std::string group, name;
  std::function<void(Session&, const Report&)> run;
};

// The first case, which asks TaskStateCount and reports the count (COUNT).
PlannedCase state_count_case();
// The concurrency check as a case: thread_check with o's threads.
PlannedCase threads_case(UserModFunction entry, const ProbeOptions& o, int n_stat);

// Every case, in the order they run, for a model of n_stat state variables
// in a library of n_models models (0: not known).
std::vector<PlannedCase> cases(const ProbeOptions& o, int n_stat, int n_models);

// The concurrency check: N threads, each its own point, the same path at
// once; their results against the serial ones, bit for bit.
void thread_check(const Report& report, UserModFunction entry, const ProbeOptions& o, int n_stat);

} // namespace soillab::probing
