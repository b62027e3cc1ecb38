// One process at a time puts the files of a name in place: a run takes the
// lock on its output name in its folder while it renames its files, so
// that two runs on one name leave the files of one of them, all of them,
// never a mixture.
#pragma once

#include <string>

namespace soillab {

class NameLock {
 public:
  // Waits while another process (or another thread) holds the name stem
  // in dir. The lock file, dir/.STEM.lock, is removed when the lock is let
  // go; one left by a process that was killed holds nothing and is reused.
  NameLock(const std::string& dir, const std::string& stem);
  ~NameLock();
  NameLock(const NameLock&) = delete;
  NameLock& operator=(const NameLock&) = delete;

 private:
  std::string path_;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

} // namespace soillab
