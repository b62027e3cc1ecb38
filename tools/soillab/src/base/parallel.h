// The one place soillab starts threads: a loop over numbered items that
// carries a worker's error back to its caller, and a thread beside the
// caller for work that must leave the caller's thread free.
#pragma once

#include <cstddef>
#include <functional>

namespace soillab {

// The threads a job runs on when it asks for `asked`: 0 means one per core.
unsigned thread_count(unsigned asked);

// Runs item(0) .. item(count - 1) on at most thread_count(threads) threads,
// the caller's among them, and returns when every item started has ended.
//
// Its outcome does not depend on the threads: when items throw, the
// exception of the lowest-numbered one that threw is rethrown as it was
// thrown; every item below it has run to its end, and items above it that
// had not started are not started. Once an interrupt is heard (base/interrupt)
// no further item starts, and the loop returns normally: the caller looks.
//
// A loop called from inside an item shares the threads of the outermost
// loop: its items run on the caller and on whichever of those threads are
// idle, so that nesting never runs more threads than the outermost loop was
// given. With none idle it runs on the caller alone.
void parallel_for(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& item);

// Starts job on a thread beside the caller's and returns at once: one kept
// from an earlier job when one is idle, as starting a thread costs more
// than a short job. The job must not throw; it reports its own end. A
// process forked from this one starts keeping threads of its own.
void run_beside(std::function<void()> job);

} // namespace soillab
