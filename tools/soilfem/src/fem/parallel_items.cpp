/*
 * Cuts count items into contiguous ranges, one per thread, or hands the caller's thread all of
 * them as chunk 0.
 */
#include "fem/parallel_items.h"

#include "base/parallel.h"

namespace soilfem {

void run_items(int count, int threads, const std::function<void(int, int, int)>& body) {
  if (threads <= 1 || count < 2) {
    body(0, 0, count);
    return;
  }
  soillab::parallel_for(static_cast<std::size_t>(threads), static_cast<unsigned>(threads), [&](std::size_t chunk) {
    const long long c = static_cast<long long>(chunk);
    // Ten items on 4 threads give 0-2, 2-5, 5-7 and 7-10, without gaps.
    body(static_cast<int>(chunk), static_cast<int>(count * c / threads), static_cast<int>(count * (c + 1) / threads));
  });
}

} // namespace soilfem
