// The lock on an output name in its folder, taken while a run puts its
// files in place, on POSIX and on Windows.
#include "base/name_lock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/errors.h"
#include "base/working_folder.h"

namespace soillab {

namespace {

std::string lock_path(const std::string& dir, const std::string& stem) {
  return (std::filesystem::path(dir) / ("." + stem + ".lock")).string();
}

#if defined(_WIN32)
// How long to wait before trying again for a lock file another process has open.
constexpr auto kRetry = std::chrono::milliseconds(10);
#endif

} // namespace

#if defined(_WIN32)

// A file opened with no sharing is the lock; it goes when its handle is closed.
NameLock::NameLock(const std::string& dir, const std::string& stem) : path_(lock_path(dir, stem)) {
  restore_working_folder();
  for (;;) {
    // A link planted at the name is not followed, nor removed: it is not ours.
    const DWORD attributes = GetFileAttributesA(path_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      throw InputError("cannot lock '" + path_ + "': it is a symbolic link, which soillab does not follow");
    HANDLE h = CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      return;
    }
    const DWORD error = GetLastError();
    // Held, or being deleted by the one that held it.
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
      throw InputError("cannot lock '" + path_ + "': error " + std::to_string(error));
    std::this_thread::sleep_for(kRetry);
  }
}

NameLock::~NameLock() { CloseHandle(static_cast<HANDLE>(handle_)); }

#else

NameLock::NameLock(const std::string& dir, const std::string& stem) : path_(lock_path(dir, stem)) {
  restore_working_folder();
  for (;;) {
    // A link planted at the lock's name is not followed: it would create or
    // lock a file elsewhere.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0 && errno == ELOOP)
      throw InputError("cannot lock '" + path_ + "': it is a symbolic link, which soillab does not follow");
    if (fd_ < 0) throw InputError("cannot lock '" + path_ + "': " + std::strerror(errno));
    int held = 0;
    while ((held = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (held != 0) {
      const std::string why = std::strerror(errno);
      ::close(fd_);
      throw InputError("cannot lock '" + path_ + "': " + why);
    }
    // The holder before removes the file as it lets go: a lock taken on a
    // file no longer under the name holds nothing, so take the new one.
    struct stat opened {
    }, named{};
    if (::fstat(fd_, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
      return;
    ::close(fd_);
  }
}

NameLock::~NameLock() {
  ::unlink(path_.c_str());
  ::close(fd_);
}

#endif

} // namespace soillab
