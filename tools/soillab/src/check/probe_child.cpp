// The forked child of a probe case and the parent's watch over it: the
// pipe read against the time limit, the child killed when it is up, the
// wait status turned into an outcome.

#if !defined(_WIN32) // the probe forks a child per case: Linux only
#include "check/probe_child.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace soillab::probing {

// Turns newlines in the text into spaces, so that one report stays one line for the getline in
// run_in_child, and writes it straight to the pipe: nothing waits in a buffer of this process that
// a crash could lose.
void Report::line(const std::string& tag, const std::string& text) const {
  std::string l = tag + " " + text;
  std::replace(l.begin(), l.end(), '\n', ' ');
  l += '\n';
  const char* p = l.data();
  std::size_t left = l.size();
  // A write may take fewer bytes than it is given, so the loop goes on from the first byte not yet
  // sent. On an error the rest of the line is dropped, since the child has no other way to tell
  // its parent.
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

ChildEnd run_in_child(const std::function<void(const Report&)>& body, double time_limit,
                      const std::string& output_file) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe for a probe case");
  // Text still buffered at the fork would exist in both processes, and could come out a second
  // time in the child's output file.
  std::cout.flush();
  std::cerr.flush();
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork a probe case");
  if (pid == 0) {
    // The library's faults end the child as they would end a host: no
    // handler of this program (interrupts, a sanitizer's) in between.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGTERM}) std::signal(sig, SIG_DFL);
    close(fds[0]);
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      // The descriptors are redirected rather than the C++ streams, so that text the library
      // prints through another runtime lands in the file too.
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
    const Report report(fds[1]);
    body(report);
    // END marks that body returned. A library that ends the process itself, even with status 0,
    // leaves it out and is told apart by that. _exit then skips the exit handlers and stream
    // buffers inherited from the parent.
    report.line("END", "");
    _exit(0);
  }
  // While the parent held its own copy of the write end, read would never see the end of the pipe
  // after the child's death.
  close(fds[1]);
  ChildEnd end;
  std::string text;
  bool timed_out = false;
  char chunk[4096];
  for (;;) {
    // The wait shrinks by the time spent since the fork: with a limit of 10 s and 2.5 s gone, poll
    // waits at most 7500 ms.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int left_ms = static_cast<int>(std::max(0.0, time_limit - elapsed) * 1000.0);
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, left_ms);
    if (ready == 0) {
      timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) continue;
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child on both ways out of the loop, so that no zombie stays behind, and yields the
  // status read below.
  waitpid(pid, &status, 0);
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::istringstream in(text);
  bool ended = false;
  for (std::string l; std::getline(in, l);) {
    const std::size_t space = l.find(' ');
    const std::string tag = l.substr(0, space), rest = space == std::string::npos ? "" : l.substr(space + 1);
    if (tag == "END") ended = true;
    end.lines.emplace_back(tag, rest);
  }
  std::ifstream out_in(output_file, std::ios::binary);
  std::getline(out_in, end.output);
  std::remove(output_file.c_str());
  // Asked first, because the parent's own SIGKILL would otherwise be reported as a signal of the
  // library.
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
