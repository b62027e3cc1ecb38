// The folder the command was started in, held for the whole run: a library
// that changes the working folder (chdir) changes it for the whole process,
// and every relative name the user gave would then mean another file. The
// file functions of base/ put it back before they touch a file.
#pragma once

namespace soillab {

// Holds the working folder as it is now (the command line's main, before
// any library is loaded), for the rest of the process.
void hold_working_folder();

// Makes the held folder the working folder again, should a library have
// changed it; nothing when none is held (the Python module, whose caller
// owns the working folder).
void restore_working_folder() noexcept;

// Holds the working folder for one job where no process-wide hold is (the
// Python module: a job's files go where the caller's folder says, and the
// caller gets its folder back, whatever the library did); releases it, the
// folder restored, when destroyed. Nothing where a hold is already.
class HeldWorkingFolder {
 public:
  HeldWorkingFolder();
  ~HeldWorkingFolder();
  HeldWorkingFolder(const HeldWorkingFolder&) = delete;
  HeldWorkingFolder& operator=(const HeldWorkingFolder&) = delete;

 private:
  bool holds_ = false;
};

} // namespace soillab
