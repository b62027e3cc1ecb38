// The list of temporaries in fixed storage: each slot is claimed, filled
// and freed through its atomic state, so that a signal handler reading the
// list never meets a name half written and never allocates.
#include "base/temporaries.h"

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <cstdio>
#else
#include <unistd.h>
#endif

#include "base/working_folder.h"

namespace soillab {
namespace {

constexpr std::size_t kLongestPath = 4096;

enum SlotState : int { kFree = 0, kBusy = 1, kHeld = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  std::array<char, kLongestPath> path{};
};

std::array<Slot, kNotedTemporaries> g_slots;

// The name as the folder the command started in gives it, whatever folder
// a library has made the working one since.
std::string absolute(const std::string& path) {
  restore_working_folder();
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.string();
}

} // namespace

void note_temporary(const std::string& path) {
  const std::string full = absolute(path);
  if (full.size() >= kLongestPath) return;
  for (int pass = 0; pass < 2; ++pass) {
    for (Slot& slot : g_slots) {
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kBusy)) continue;
      std::memcpy(slot.path.data(), full.c_str(), full.size() + 1);
      slot.state.store(kHeld);
      return;
    }
    // All taken: names whose file is gone (removed by a writer that did not
    // say so) make room.
    for (Slot& slot : g_slots) {
      std::error_code error;
      int expected = kHeld;
      if (slot.state.load() == kHeld && !std::filesystem::exists(slot.path.data(), error))
        slot.state.compare_exchange_strong(expected, kFree);
    }
  }
}

void forget_temporary(const std::string& path) {
  const std::string full = absolute(path);
  for (Slot& slot : g_slots) {
    int expected = kHeld;
    if (slot.state.load() != kHeld || std::strcmp(slot.path.data(), full.c_str()) != 0) continue;
    if (slot.state.compare_exchange_strong(expected, kBusy)) {
      slot.path[0] = '\0';
      slot.state.store(kFree);
    }
  }
}

void remove_noted_temporaries() noexcept {
  for (Slot& slot : g_slots)
    if (slot.state.load() == kHeld) {
#if defined(_WIN32)
      std::remove(slot.path.data());
#else
      unlink(slot.path.data());
#endif
    }
}

} // namespace soillab
