// The files soillab reads (sheets, tables, path and experiment files, the
// CSVs it compares): regular files only, read in pieces so that an
// interrupt is heard and no line can take unbounded memory.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace soillab {

// The longest line a sheet or a table may have, in bytes.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
const char* const kMaxLineText = "1 MiB";

// An interrupt (SIGINT, SIGTERM) arrived while an input was read: nothing
// was computed, nothing is written.
struct ReadInterrupted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class InputFile {
 public:
  // Opens path for reading. Anything but a regular file (a folder, a FIFO,
  // a device such as /dev/zero) is refused before it is opened, and again
  // on the descriptor opened, so that a FIFO put in its place cannot block:
  // InputError "CANNOT_READ: REASON" ("cannot read table 'F': it is a folder").
  InputFile(const std::string& path, const std::string& cannot_read);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The next line without its line break; false at the end of the file.
  // InputError "FILE:LINE: ..." for a line longer than kMaxLineBytes.
  bool getline(std::string& line);
  // Lines read so far: the number of the last one getline gave.
  long line_number() const { return line_number_; }
  // The rest of the file.
  std::string read_all();
  const std::string& path() const { return path_; }

 private:
  bool fill();

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  std::size_t at_ = 0; // the first byte of buffer_ not yet given out
  bool end_ = false;
  long line_number_ = 0;
};

} // namespace soillab
