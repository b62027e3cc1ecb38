// The one place soilfem starts threads: a range of items cut into one
// contiguous chunk per thread. Each call runs to the end of every chunk;
// the first exception a chunk threw is thrown again here.
#pragma once

#include <functional>

namespace soilfem {

// body(thread, begin, end) for threads chunks of [0, count); on the calling
// thread alone when threads is 1.
void run_items(int count, int threads, const std::function<void(int thread, int begin, int end)>& body);

} // namespace soilfem
