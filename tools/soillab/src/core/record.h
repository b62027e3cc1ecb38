// Every entry-point call as one JSON line (task, all inputs, all outputs), and
// the replay of such a file through another build.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>

#include "core/host_call.h"

namespace soillab {

class Recorder : public CallObserver {
 public:
  // Writes to a temporary name; the file gets its own name when the recorder closes.
  Recorder(const std::string& path, const std::string& library, const std::string& export_set);
  ~Recorder() override;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Keeps the inputs of the call about to be made, as far as they are
  // recorded; write records them with the call's outputs.
  void before(const HostCall& call) override;
  void after(const HostCall& call) override;

 private:
  HostCall before_;
  std::string path_, temporary_;
  std::ofstream out_;
  long calls_ = 0;
};

// Makes the recorded calls through the library at library_path and reports
// the first output that differs by more than tolerance (relative) and the
// largest difference. Returns the exit status.
int replay(const std::string& record_path, const std::string& library_path, const std::string& log_dir,
           double tolerance, std::ostream& out);

} // namespace soillab
