// The forked child of a probe case and the parent's watch over it: the
// pipe read against the time limit, the child killed when it is up, the
// wait status turned into an outcome.

#if !defined(_WIN32) // the probe forks a child per case: Linux only
#include "check/probe_child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/library_call.h"
#include "base/temporaries.h"

namespace soillab::probing {

constexpr std::size_t kFirstLine = 4096; // of a case's output, the most kept

OutputFile::OutputFile(const std::string& dir) : path_(temporary_name(dir + "/probe.case-output")) {
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    const std::string why = std::strerror(errno);
    forget_temporary(path_);
    throw InputError("cannot write in the output folder '" + dir + "' (creating a temporary file for the cases' " +
                     "output): " + why);
  }
}

OutputFile::~OutputFile() {
  close(fd_);
  remove_if_present(path_);
}

namespace {

constexpr int kWatchSliceMs = 10; // how often the parent looks whether the child has ended

// Reads what the pipe holds now, without waiting; false once it is closed.
bool drain(int fd, std::string& text) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0; // EAGAIN: open and empty; 0: closed
  }
}

} // namespace

ChildEnd run_in_child(const std::function<void(const Report&)>& body, double time_limit, const OutputFile& output) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe for a probe case");
  if (ftruncate(output.fd(), 0) != 0 || lseek(output.fd(), 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot empty the probe's output file");
  std::cout.flush();
  std::cerr.flush();
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork a probe case");
  if (pid == 0) {
    // The library's faults end the child as they would end a host: no
    // handler of this program (interrupts, the guard of library calls, a
    // sanitizer's) in between.
    setpgid(0, 0);
    // Out of the terminal's group, it would outlive a probe that was
    // interrupted, a hanging case for ever: it ends with its parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(1);
    unguard_library_calls();
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM}) std::signal(sig, SIG_DFL);
    close(fds[0]);
    dup2(output.fd(), 1);
    dup2(output.fd(), 2);
    const Report report(fds[1]);
    body(report);
    report.line("END", "");
    _exit(0);
  }
  setpgid(pid, pid); // as the child does: whichever runs first
  close(fds[1]);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  ChildEnd end;
  std::string text;
  bool timed_out = false, pipe_open = true, ended_process = false;
  int status = 0;
  while (!ended_process) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int left_ms = static_cast<int>(std::max(0.0, time_limit - elapsed) * 1000.0);
    if (left_ms == 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int slice = std::min(left_ms, kWatchSliceMs);
    if (pipe_open) {
      if (poll(&p, 1, slice) > 0) pipe_open = drain(fds[0], text);
    } else {
      poll(nullptr, 0, 1);
    }
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    ended_process = reaped == pid;
  }
  if (pipe_open) drain(fds[0], text);
  close(fds[0]);
  // A helper the library left would go on holding the files: it ends too.
  kill(-pid, SIGKILL);
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::istringstream in(text);
  bool ended = false;
  for (std::string l; std::getline(in, l);) {
    const std::size_t space = l.find(' ');
    const std::string tag = l.substr(0, space), rest = space == std::string::npos ? "" : l.substr(space + 1);
    if (tag == "END") ended = true;
    end.lines.emplace_back(tag, rest);
  }
  char first[kFirstLine];
  const ssize_t n = pread(output.fd(), first, sizeof first, 0);
  end.output.assign(first, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  end.output = end.output.substr(0, end.output.find('\n'));
  if (timed_out) {
    end.outcome = "hang";
    std::ostringstream d;
    d << "no end after " << std::setprecision(3) << time_limit << " s";
    end.detail = d.str();
  } else if (WIFSIGNALED(status)) {
    end.outcome = "signal";
    const int sig = WTERMSIG(status);
    const char* name = strsignal(sig);
    end.detail = "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
  } else if (!ended) {
    end.outcome = "exit";
    end.detail = "exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  } else {
    end.outcome = "completed";
  }
  return end;
}

} // namespace soillab::probing

#endif
