// Opening the files soillab reads (regular files only, each refusal with
// its reason) and reading them line by line in bounded pieces.
#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "base/errors.h"
#include "base/working_folder.h"
#include "base/interrupt.h"

namespace soillab {
namespace {

// Bytes read at a time; an interrupt is looked at between reads.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;

#if defined(_WIN32)
// There are no FIFOs to block on, and no O_NONBLOCK; files are read as bytes.
constexpr int kOpenFlags = O_RDONLY | O_BINARY;
#else
// O_NONBLOCK: a FIFO that became the path after the check opens at once
// instead of waiting for a writer, and fstat then refuses it.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

// Why a file of this mode is not read; empty for a regular file.
std::string refusal(const struct stat& s) {
  if (S_ISREG(s.st_mode)) return "";
  if (S_ISDIR(s.st_mode)) return "it is a folder";
#if !defined(_WIN32)
  if (S_ISFIFO(s.st_mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(s.st_mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode)) return "it is a device, not a regular file";
#endif
  return "it is not a regular file";
}

} // namespace

InputFile::InputFile(const std::string& path, const std::string& cannot_read) : path_(path) {
  restore_working_folder();
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) throw InputError(cannot_read + ": " + std::strerror(errno));
  if (const std::string why = refusal(before); !why.empty()) throw InputError(cannot_read + ": " + why);
  fd_ = ::open(path.c_str(), kOpenFlags);
  if (fd_ < 0) throw InputError(cannot_read + ": " + std::strerror(errno));
  struct stat opened {};
  std::string why = ::fstat(fd_, &opened) != 0 ? std::string(std::strerror(errno)) : refusal(opened);
  if (!why.empty()) {
    ::close(fd_);
    fd_ = -1;
    throw InputError(cannot_read + ": " + why);
  }
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::fill() {
  if (end_) return false;
  if (stop_requested())
    throw ReadInterrupted(std::string("interrupted (") + stop_signal_name() + ") while reading '" + path_ + "'");
  buffer_.erase(0, at_);
  at_ = 0;
  const std::size_t kept = buffer_.size();
  buffer_.resize(kept + kReadPiece);
  for (;;) {
    const auto n = ::read(fd_, &buffer_[kept], static_cast<unsigned>(kReadPiece));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string why = std::strerror(errno);
      throw InputError("cannot read '" + path_ + "': " + why);
    }
    buffer_.resize(kept + static_cast<std::size_t>(n));
    if (n == 0) end_ = true;
    return n > 0;
  }
}

bool InputFile::getline(std::string& line) {
  std::size_t searched = at_;
  for (;;) {
    const std::size_t newline = buffer_.find('\n', searched);
    const std::size_t length = (newline == std::string::npos ? buffer_.size() : newline) - at_;
    if (length > kMaxLineBytes)
      throw InputError(path_ + ":" + std::to_string(line_number_ + 1) + ": the line is longer than " + kMaxLineText +
                       ", the most soillab reads in one line");
    if (newline != std::string::npos) {
      line.assign(buffer_, at_, newline - at_);
      at_ = newline + 1;
      ++line_number_;
      return true;
    }
    searched = buffer_.size() - at_; // fill moves what is kept to the front
    if (!fill()) {
      if (at_ == buffer_.size()) return false;
      line.assign(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      ++line_number_;
      return true;
    }
  }
}

std::string InputFile::read_all() {
  while (fill()) {
  }
  std::string rest = buffer_.substr(at_);
  at_ = buffer_.size();
  return rest;
}

} // namespace soillab
