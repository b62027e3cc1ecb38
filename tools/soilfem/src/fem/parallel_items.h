// The Gauss-point loop's threads, through soillab's one parallel loop: a
// range of items cut into one contiguous chunk per thread, so that each
// chunk owns its buffers and its material points.
#pragma once

#include <functional>

namespace soilfem {

// body(chunk, begin, end) for threads chunks of [0, count). After an
// interrupt, chunks not yet started do not run: the caller looks.
void run_items(int count, int threads, const std::function<void(int chunk, int begin, int end)>& body);

} // namespace soilfem
