// This process's number, and helper programs run with their arguments as
// given, no command interpreter between, on POSIX and on Windows.
#include "base/process.h"

#include "base/working_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Starts a helper program, points its standard streams at files and the null device, waits for it
// to end and turns its exit status into the result. On Windows the arguments are joined into one
// quoted command line and the stream handles live in an object that outlasts the wait; on POSIX
// they go as an array, and a list of file actions sets up the streams inside the child. The
// availability check is an ordinary run whose output is discarded. Each run blocks its caller;
// only the Windows run with a limit stops waiting and ends the program.
extern char** environ;
#endif

namespace soillab {

unsigned long process_id() {
#if defined(_WIN32)
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

#if defined(_WIN32)

namespace {

// One argument as the C runtime of the started program splits it again:
// quoted, with backslashes doubled where a quote follows them.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A quote preceded by one backslash gets 2 * 1 + 1 = 3 backslashes: two stand for the
    // original, the third escapes the quote. Before any other character the backslashes go out as
    // counted.
    if (c == '"')
      out.append(2 * backslashes + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// The program is quoted like any argument, so a blank in its path does not split it: gnuplot with
// the argument a b gives "gnuplot" "a b".
std::string command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string command = quoted(program);
  for (const std::string& a : args) command += " " + quoted(a);
  return command;
}

// A started program's standard streams: input from NUL, output and errors
// both into one file (into ours if that cannot be opened); the handles are
// inherited by the program and closed here once it has ended.
class ChildStreams {
 public:
  ChildStreams(const std::string& sink_path, DWORD share) {
    // TRUE makes both handles inheritable; without it the child could not use them.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    sink_ =
        CreateFileA(sink_path.c_str(), GENERIC_WRITE, share, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    nothing_ = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    startup_.cb = sizeof startup_;
    startup_.dwFlags = STARTF_USESTDHANDLES;
    startup_.hStdInput = nothing_;
    startup_.hStdOutput = sink_ != INVALID_HANDLE_VALUE ? sink_ : GetStdHandle(STD_ERROR_HANDLE);
    // One handle for both streams means one file position, so output and errors follow each other
    // instead of overwriting.
    startup_.hStdError = startup_.hStdOutput;
  }
  ~ChildStreams() {
    if (sink_ != INVALID_HANDLE_VALUE) CloseHandle(sink_);
    if (nothing_ != INVALID_HANDLE_VALUE) CloseHandle(nothing_);
  }
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;
  STARTUPINFOA* startup() { return &startup_; }

 private:
  HANDLE sink_;
  HANDLE nothing_;
  STARTUPINFOA startup_{};
};

} // namespace

bool run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                 const std::string& errors_path) {
  std::string command = command_line(program, args);
  ChildStreams streams(errors_path, FILE_SHARE_READ);
  PROCESS_INFORMATION process{};
  // With no application name given, the program is taken from the start of the command line, which
  // must be a writable buffer. The first TRUE lets the child inherit the stream handles.
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      dir.empty() ? nullptr : dir.c_str(), streams.startup(), &process);
  // Starts as a failure, so a status that cannot be read does not count as success.
  DWORD status = 1;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return started && status == 0;
}

bool program_available(const std::string& program) { return run_program(program, {"--version"}, "", "NUL"); }

LimitedEnd run_limited(const std::string& program, const std::vector<std::string>& args, const std::string& output_path,
                       double seconds) {
  std::string command = command_line(program, args);
  // Wider sharing than in run_program: others may open the output for writing, or delete it, while
  // the program runs.
  ChildStreams streams(output_path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  PROCESS_INFORMATION process{};
  // No dialog for a crash: the child ends, and its code says how.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  LimitedEnd end;
  end.started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               streams.startup(), &process) != 0;
  // The child took the mode over when it was created, so this process gets its own back at once.
  SetErrorMode(mode);
  if (end.started) {
    const DWORD limit = static_cast<DWORD>(seconds * 1000.0);
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_TIMEOUT) {
      end.timed_out = true;
      TerminateProcess(process.hProcess, 1);
      // Termination only begins with the call above; this waits until the process has really
      // ended, so that its exit code is final.
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    end.code = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return end;
}

std::string own_program() {
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // n is the length without the terminator; on failure it is 0 and the result is empty.
  return std::string(path, n);
}

#else

bool run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                 const std::string& errors_path) {
  restore_working_folder();
  std::vector<char*> argv;
  std::string name = program;
  // The argument array wants writable char pointers, so it points into these copies, which must
  // stay unchanged until the spawn.
  std::vector<std::string> copies(args);
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // The error file first, while relative names still mean what they meant here.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the opening of standard error, which it duplicates; both streams then share one
  // file position.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  // Changes the folder in the child alone; this process stays where it is.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  // Looks the program up on PATH when its name has no slash, and returns an error number rather
  // than setting errno.
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal handled here can interrupt the wait with EINTR; the child is still running then, so
  // the wait is repeated.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  // A child killed by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool program_available(const std::string& program) { return run_program(program, {"--version"}, "", "/dev/null"); }

#endif

} // namespace soillab
