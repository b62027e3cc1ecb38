#include "check/probe.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/errors.h"
#include "io/atomic_file.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace soillab {

std::size_t ProbeResult::findings() const {
  std::size_t n = 0;
  for (const ProbeCase& c : cases) n += c.findings.size();
  return n;
}

bool probe_available() {
#if defined(_WIN32)
  return false;
#else
  return true;
#endif
}

#if !defined(_WIN32)
namespace {

using soil::TaskAttributes;
using soil::TaskElasticStiffness;
using soil::TaskInitState;
using soil::TaskStateCount;
using soil::TaskStiffness;
using soil::TaskStress;

constexpr int kGuard = 8;                  // sentinel elements past the end of every array
constexpr double kRealSentinel = -7.77e77; // compared bit for bit
constexpr int kIntSentinel = -777777;
constexpr int kArguments = 31;
constexpr int kPathSteps = 10;        // steps of the base path
constexpr int kLeavingSteps = 5;      // steps of a tension or shear path that leaves the surface
constexpr int kThreadSteps = 50;      // steps each thread makes in the concurrency check
constexpr double kThreadLimits = 4.0; // case time limits the concurrency check may take
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kHuge = 1e300;

// The base increment: compression along axis 1, some of every other component.
constexpr std::array<double, kComponents> kBaseIncrement = {-1e-3, 2e-4, 3e-4, 2e-4, -1e-4, 1e-4};

const char* task_name(int task) {
  switch (task) {
    case TaskInitState: return "TaskInitState";
    case TaskStress: return "TaskStress";
    case TaskStiffness: return "TaskStiffness";
    case TaskStateCount: return "TaskStateCount";
    case TaskAttributes: return "TaskAttributes";
    case TaskElasticStiffness: return "TaskElasticStiffness";
    default: return nullptr;
  }
}

std::string task_label(int task) {
  const char* name = task_name(task);
  return name ? name : "IDTask " + std::to_string(task);
}

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  std::ostringstream s;
  s << std::setprecision(6) << v;
  return s.str();
}

std::uint64_t bits(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// One argument of the entry point: its elements and kGuard sentinels past them.
struct Buffer {
  const char* name = "";
  bool real = true;
  int n = 1;
  std::vector<double> r;
  std::vector<int> i;

  void shape(const char* argument, bool is_real, int count) {
    name = argument;
    real = is_real;
    n = count;
    r.assign(is_real ? count + kGuard : 0, kRealSentinel);
    i.assign(is_real ? 0 : count + kGuard, kIntSentinel);
  }
  const unsigned char* data() const {
    return real ? reinterpret_cast<const unsigned char*>(r.data()) : reinterpret_cast<const unsigned char*>(i.data());
  }
  std::size_t element() const { return real ? sizeof(double) : sizeof(int); }
  bool same_element(const Buffer& other, int k) const {
    return std::memcmp(data() + k * element(), other.data() + k * element(), element()) == 0;
  }
  bool guard_intact(int k) const {
    if (real) return bits(r[k]) == bits(kRealSentinel);
    return i[k] == kIntSentinel;
  }
  // Sentinels again past the end, once a write there has been reported.
  void restore_guard() {
    if (real)
      std::fill(r.begin() + n, r.end(), kRealSentinel);
    else
      std::fill(i.begin() + n, i.end(), kIntSentinel);
  }
  void fill_sentinel() {
    if (real)
      std::fill(r.begin(), r.begin() + n, kRealSentinel);
    else
      std::fill(i.begin(), i.begin() + n, kIntSentinel);
  }
};

// "Sig element 1 and 5 more", or the name of a scalar.
std::string elements(const Buffer& b, const std::vector<int>& positions) {
  std::string text = b.name;
  if (b.n > 1) text += " element " + std::to_string(positions.front());
  if (positions.size() > 1) text += " and " + std::to_string(positions.size() - 1) + " more";
  return text;
}

enum Arg {
  aIDTask,
  aiModel,
  aiUndrained,
  aiStep,
  aiTer,
  aiElement,
  aiPoint,
  aHost8,
  aHost9,
  aHost10,
  aHost11,
  aHost12,
  aProps,
  aSigStart,
  aPwStart,
  aStateVarStart,
  adStrain,
  aD66,
  aBulkWater,
  aSig,
  aPw,
  aStateVar,
  aiPlastic,
  anStat,
  aNonSym,
  aStrsDep,
  aTimeDep,
  aTangent,
  aOutputDir,
  aOutputDirLen,
  aAbortFlag
};

// What each task may write; every other argument must come back as passed.
std::vector<Arg> owned_by(int task) {
  switch (task) {
    case TaskInitState: return {aProps, aStateVar, aAbortFlag};
    case TaskStress: return {aSig, aPw, aStateVar, aiPlastic, aBulkWater, aAbortFlag};
    case TaskStiffness:
    case TaskElasticStiffness: return {aD66, aBulkWater, aAbortFlag};
    case TaskStateCount: return {anStat, aAbortFlag};
    case TaskAttributes: return {aNonSym, aStrsDep, aTimeDep, aTangent, aAbortFlag};
    default: return {aAbortFlag};
  }
}

// What each task reads, for telling finite input from non-finite.
std::vector<Arg> real_inputs(int task) {
  if (task == TaskStress) return {aProps, aSigStart, aPwStart, aStateVarStart, adStrain, aD66, aBulkWater};
  return {aProps, aSigStart, aPwStart, aStateVarStart, adStrain};
}

// Streams a child's report to its parent, line by line, as it happens: what
// came before a crash survives it.
class Report {
 public:
  explicit Report(int fd) : fd_(fd) {}
  void line(const std::string& tag, const std::string& text) const {
    std::string l = tag + " " + text;
    std::replace(l.begin(), l.end(), '\n', ' ');
    l += '\n';
    const char* p = l.data();
    std::size_t left = l.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n <= 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

// One material point as a host holds it, every call checked.
class Session {
 public:
  Session(UserModFunction entry, const ProbeOptions& o, int n_stat, const Report& report)
      : entry_(entry), report_(report), n_stat_(n_stat) {
    const int dir_length = static_cast<int>(o.log_dir.size());
    const struct {
      Arg arg;
      const char* name;
      bool real;
      int n;
    } shapes[kArguments] = {{aIDTask, "IDTask", false, 1},
                            {aiModel, "iModel", false, 1},
                            {aiUndrained, "iUndrained", false, 1},
                            {aiStep, "iStep", false, 1},
                            {aiTer, "iTer", false, 1},
                            {aiElement, "iElement", false, 1},
                            {aiPoint, "iPoint", false, 1},
                            {aHost8, "argument 8", true, 1},
                            {aHost9, "argument 9", true, 1},
                            {aHost10, "argument 10", true, 1},
                            {aHost11, "argument 11", true, 1},
                            {aHost12, "argument 12", true, 1},
                            {aProps, "Props", true, kProps},
                            {aSigStart, "SigStart", true, kComponents},
                            {aPwStart, "PwStart", true, 1},
                            {aStateVarStart, "StateVarStart", true, n_stat},
                            {adStrain, "dStrain", true, kComponents},
                            {aD66, "D66", true, kD66},
                            {aBulkWater, "BulkWater", true, 1},
                            {aSig, "Sig", true, kComponents},
                            {aPw, "Pw", true, 1},
                            {aStateVar, "StateVar", true, n_stat},
                            {aiPlastic, "iPlastic", false, 1},
                            {anStat, "nStat", false, 1},
                            {aNonSym, "NonSym", false, 1},
                            {aStrsDep, "StrsDep", false, 1},
                            {aTimeDep, "TimeDep", false, 1},
                            {aTangent, "Tangent", false, 1},
                            {aOutputDir, "OutputDir", false, dir_length},
                            {aOutputDirLen, "OutputDirLen", false, 1},
                            {aAbortFlag, "AbortFlag", false, 1}};
    for (const auto& s : shapes) b_[s.arg].shape(s.name, s.real, s.n);
    // A host's start: parameters, zero state, zero outputs.
    for (int k = 0; k < kProps; ++k) b_[aProps].r[k] = o.props[k];
    for (Arg a : {aSigStart, aPwStart, aStateVarStart, adStrain, aD66, aBulkWater, aSig, aPw, aStateVar})
      std::fill(b_[a].r.begin(), b_[a].r.begin() + b_[a].n, 0.0);
    for (Arg a : {aiPlastic, anStat, aNonSym, aStrsDep, aTimeDep, aTangent, aAbortFlag, aiUndrained}) b_[a].i[0] = 0;
    for (Arg a : {aHost8, aHost9, aHost10, aHost11, aHost12}) b_[a].r[0] = 0.0;
    b_[aiModel].i[0] = o.model;
    b_[aiStep].i[0] = 1;
    b_[aiTer].i[0] = 1;
    b_[aiElement].i[0] = 1;
    b_[aiPoint].i[0] = 1;
    for (int k = 0; k < dir_length; ++k) b_[aOutputDir].i[k] = static_cast<unsigned char>(o.log_dir[k]);
    b_[aOutputDirLen].i[0] = dir_length;
    for (int k = 0; k < 3; ++k) b_[aSigStart].r[k] = -o.p0;
    set_increment(kBaseIncrement);
  }

  double* real(Arg a) { return b_[a].r.data(); }
  int* integer(Arg a) { return b_[a].i.data(); }
  bool aborted() const { return aborted_; }
  bool stiffness_depends() const { return strs_dep_ || tangent_; }

  void set_increment(const std::array<double, kComponents>& d) {
    increment_ = d;
    std::copy(d.begin(), d.end(), real(adStrain));
  }

  // One call as a host makes it: AbortFlag 0 before it, the task's own
  // outputs filled with sentinels (D66 and BulkWater carry the latest
  // matrix into TaskStress). False once the library has asked to abort.
  bool call(int task, const std::string& label = "") {
    if (aborted_ || stopped_) return false;
    const std::string name = label.empty() ? task_label(task) : label;
    report_.line("CALL", name);
    integer(aIDTask)[0] = task;
    integer(aAbortFlag)[0] = 0;
    const std::vector<Arg> owned = owned_by(task);
    for (Arg a : owned)
      if (a != aProps && a != aAbortFlag && !(task == TaskStress && a == aBulkWater)) b_[a].fill_sentinel();
    const std::array<Buffer, kArguments> before = b_;
    invoke();
    check(task, name, owned, before);
    if (task == TaskAttributes) {
      strs_dep_ = integer(aStrsDep)[0] == 1;
      tangent_ = integer(aTangent)[0] == 1;
    }
    if (integer(aAbortFlag)[0] != 0) {
      aborted_ = true;
      report_.line("ABORT", name);
      return false;
    }
    return !stopped_;
  }

  // The host's order: the state count and attributes, then the state,
  // which the first step starts from.
  bool start() {
    if (!call(TaskStateCount) || !call(TaskAttributes) || !call(TaskInitState)) return false;
    std::copy_n(real(aStateVar), n_stat_, real(aStateVarStart));
    return true;
  }

  int matrix_task() const { return stiffness_depends() ? TaskStiffness : TaskElasticStiffness; }

  // A step: the matrix the attributes ask for, formed before the increment
  // is known (dStrain 0), then the stress for the increment, then the end
  // state carried into the next step's start.
  bool step() {
    const std::array<double, kComponents> increment = increment_;
    set_increment({});
    const bool formed = call(matrix_task());
    set_increment(increment);
    if (!formed || !call(TaskStress)) return false;
    std::copy_n(real(aSig), kComponents, real(aSigStart));
    real(aPwStart)[0] = real(aPw)[0];
    std::copy_n(real(aStateVar), n_stat_, real(aStateVarStart));
    return true;
  }

  std::vector<double> snapshot(Arg a) const {
    std::vector<double> v(static_cast<std::size_t>(b_[a].n));
    std::copy_n(b_[a].r.data(), b_[a].n, v.data());
    return v;
  }

 private:
  void invoke() {
    entry_(integer(aIDTask), integer(aiModel), integer(aiUndrained), integer(aiStep), integer(aiTer),
           integer(aiElement), integer(aiPoint), real(aHost8), real(aHost9), real(aHost10), real(aHost11),
           real(aHost12), real(aProps), real(aSigStart), real(aPwStart), real(aStateVarStart), real(adStrain),
           real(aD66), real(aBulkWater), real(aSig), real(aPw), real(aStateVar), integer(aiPlastic), integer(anStat),
           integer(aNonSym), integer(aStrsDep), integer(aTimeDep), integer(aTangent), integer(aOutputDir),
           integer(aOutputDirLen), integer(aAbortFlag));
  }

  void check(int task, const std::string& name, const std::vector<Arg>& owned,
             const std::array<Buffer, kArguments>& before) {
    for (int a = 0; a < kArguments; ++a) {
      const Buffer& now = b_[a];
      int farthest = -1;
      for (int k = now.n; k < now.n + kGuard; ++k)
        if (!now.guard_intact(k)) farthest = k;
      if (farthest >= 0) {
        b_[a].restore_guard();
        report_.line("FIND", "write_past_end\t" + name + " wrote " + now.name + " element " +
                                 std::to_string(farthest + 1) + ", " + std::to_string(farthest + 1 - now.n) +
                                 " past the end of its " + std::to_string(now.n));
      }
      if (std::find(owned.begin(), owned.end(), static_cast<Arg>(a)) != owned.end()) continue;
      std::vector<int> changed;
      for (int k = 0; k < now.n; ++k)
        if (!now.same_element(before[a], k)) changed.push_back(k + 1);
      if (!changed.empty())
        report_.line("FIND",
                     "write_not_owned\t" + name + " wrote " + elements(now, changed) + ", which it does not own");
    }
    if (integer(aAbortFlag)[0] != 0) return;
    std::string list;
    for (Arg a : owned) {
      const Buffer& now = b_[a];
      if (!now.real) continue;
      std::vector<int> non_finite;
      for (int k = 0; k < now.n; ++k)
        if (!now.same_element(before[a], k) && !std::isfinite(now.r[k])) non_finite.push_back(k + 1);
      if (!non_finite.empty()) list += (list.empty() ? "" : ", ") + elements(now, non_finite);
    }
    if (list.empty()) return;
    // What follows would start from it: the case has shown what it can.
    stopped_ = true;
    bool finite_input = true;
    for (Arg a : real_inputs(task))
      for (int k = 0; k < b_[a].n; ++k) finite_input = finite_input && std::isfinite(before[a].r[k]);
    report_.line("FIND", std::string(finite_input ? "nonfinite_from_finite\t" : "nonfinite_without_abort\t") + name +
                             " returned " + list + " non-finite " +
                             (finite_input ? "from finite input" : "without AbortFlag"));
  }

  UserModFunction entry_;
  const Report& report_;
  int n_stat_;
  std::array<Buffer, kArguments> b_;
  std::array<double, kComponents> increment_{};
  bool aborted_ = false, stopped_ = false, strs_dep_ = false, tangent_ = false;
};

struct PlannedCase {
  std::string group, name;
  std::function<void(Session&, const Report&)> run;
};

// Runs body in a child with its standard output and error in a file; the
// parent reads the child's report until it ends or the time is up.
struct ChildEnd {
  std::vector<std::pair<std::string, std::string>> lines; // tag, text
  std::string outcome, detail, output;
  double seconds = 0.0;
};

ChildEnd run_in_child(const std::function<void(const Report&)>& body, double time_limit,
                      const std::string& output_file) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe for a probe case");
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
      dup2(out, 1);
      dup2(out, 2);
      close(out);
    }
    const Report report(fds[1]);
    body(report);
    report.line("END", "");
    _exit(0);
  }
  close(fds[1]);
  ChildEnd end;
  std::string text;
  bool timed_out = false;
  char chunk[4096];
  for (;;) {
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

ProbeCase run_case(const PlannedCase& planned, UserModFunction entry, const ProbeOptions& o, int n_stat,
                   const std::string& output_file, std::vector<std::string>* counts = nullptr) {
  ProbeCase c;
  c.group = planned.group;
  c.name = planned.name;
  const ChildEnd end = run_in_child(
      [&](const Report& report) {
        Session session(entry, o, n_stat, report);
        planned.run(session, report);
      },
      o.time_limit, output_file);
  c.outcome = end.outcome;
  c.detail = end.detail;
  c.seconds = end.seconds;
  std::string last_call;
  for (const auto& [tag, text] : end.lines) {
    if (tag == "CALL") {
      c.calls.push_back(text);
      last_call = text;
    } else if (tag == "FIND") {
      const std::size_t tab = text.find('\t');
      c.findings.push_back({text.substr(0, tab), text.substr(tab + 1)});
    } else if (tag == "NOTE") {
      c.notes.push_back(text);
    } else if (tag == "COUNT" && counts) {
      counts->push_back(text);
    } else if (tag == "ABORT" && c.outcome == "completed") {
      c.outcome = "aborted";
      c.detail = "AbortFlag in " + text;
    }
  }
  const std::string where = last_call.empty() ? "before the first call" : "in " + last_call;
  if (c.outcome == "signal") c.findings.push_back({"crash", "the process died " + where + ": " + c.detail});
  if (c.outcome == "hang") c.findings.push_back({"hang", where + ": " + c.detail});
  if (c.outcome == "exit") {
    std::string note = "the library ends the process " + where + " (" + c.detail + ")";
    if (!end.output.empty()) note += ": " + end.output;
    c.notes.push_back(note);
  }
  return c;
}

// The concurrency check: N threads, each its own point, the same path at
// once; their results against the serial ones, bit for bit.
void thread_check(const Report& report, UserModFunction entry, const ProbeOptions& o, int n_stat) {
  auto path = [&](const Report& r) {
    Session s(entry, o, n_stat, r);
    std::vector<double> trace;
    if (!s.start()) return trace;
    for (int k = 0; k < kThreadSteps && s.step(); ++k) {
      const std::vector<double> sig = s.snapshot(aSig), sv = s.snapshot(aStateVar);
      trace.insert(trace.end(), sig.begin(), sig.end());
      trace.insert(trace.end(), sv.begin(), sv.end());
    }
    return trace;
  };
  const int null_fd = open("/dev/null", O_WRONLY);
  const Report quiet(null_fd);
  const std::vector<double> serial = path(quiet);
  std::vector<std::vector<double>> traces(o.threads);
  std::mutex m;
  std::condition_variable go;
  bool ready = false;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < o.threads; ++t)
    threads.emplace_back([&, t] {
      {
        std::unique_lock<std::mutex> lock(m);
        go.wait(lock, [&] { return ready; });
      }
      traces[t] = path(quiet);
    });
  {
    std::lock_guard<std::mutex> lock(m);
    ready = true;
  }
  go.notify_all();
  for (std::thread& t : threads) t.join();
  close(null_fd);
  int differing = 0;
  for (const std::vector<double>& t : traces)
    if (t.size() != serial.size() || std::memcmp(t.data(), serial.data(), t.size() * sizeof(double)) != 0) ++differing;
  const std::string text = std::to_string(differing) + " of " + std::to_string(o.threads) +
                           " threads calling at once differ from the serial results over " +
                           std::to_string(kThreadSteps) + " steps";
  if (differing > 0 && o.reentrant)
    report.line("FIND", "threads_differ\t" + text);
  else
    report.line("NOTE", text);
}

std::vector<PlannedCase> cases(const ProbeOptions& o, int n_stat, int n_models) {
  std::vector<PlannedCase> list;
  auto add = [&](std::string group, std::string name, std::function<void(Session&, const Report&)> run) {
    list.push_back({std::move(group), std::move(name), std::move(run)});
  };
  auto path = [](Session& s, int steps) {
    if (!s.start()) return;
    for (int k = 0; k < steps && s.step(); ++k) {
    }
  };

  add("base", "drained path", [&](Session& s, const Report&) { path(s, kPathSteps); });
  add("base", "undrained path", [&](Session& s, const Report&) {
    s.integer(aiUndrained)[0] = 1;
    path(s, kPathSteps);
  });

  // Every parameter at a limit.
  const struct {
    const char* name;
    std::function<double(double)> value;
  } limits[] = {{"nan", [](double) { return kNaN; }},
                {"inf", [](double) { return kInf; }},
                {"-inf", [](double) { return -kInf; }},
                {"0", [](double) { return 0.0; }},
                {"negative", [](double v) { return v == 0.0 ? -1.0 : -std::fabs(v); }},
                {"1e300", [](double) { return kHuge; }}};
  for (std::size_t k = 0; k < o.param_names.size(); ++k)
    for (const auto& limit : limits) {
      const double v = limit.value(o.props[k]);
      add("parameter", o.param_names[k] + "=" + (std::string(limit.name) == "negative" ? number_text(v) : limit.name),
          [&, k, v](Session& s, const Report&) {
            s.real(aProps)[k] = v;
            path(s, 3);
          });
    }

  // Strain increments: non-finite and huge in each component.
  const char* components[kComponents] = {"11", "22", "33", "12", "23", "31"};
  for (int j = 0; j < kComponents; ++j)
    for (double v : {kNaN, kInf, -kInf, 1.0, -1.0, 10.0, -10.0, 1e6, -1e6})
      // The stress for the increment; the matrix asked with it (a host's
      // later iterations pass the increment they have).
      for (const bool matrix : {false, true})
        add(matrix ? "increment, matrix" : "increment", std::string("dStrain ") + components[j] + "=" + number_text(v),
            [j, v, matrix](Session& s, const Report&) {
              if (!s.start()) return;
              std::array<double, kComponents> d = kBaseIncrement;
              d[j] = v;
              s.set_increment(d);
              if (matrix)
                s.call(s.matrix_task());
              else
                s.step();
            });
  // Paths that leave the yield surface: tension, shear, small and large.
  const struct {
    const char* name;
    std::array<double, kComponents> d;
  } leaving[] = {{"tension 1e-2", {1e-2, 1e-2, 1e-2, 0, 0, 0}},
                 {"tension 0.5", {0.5, 0.5, 0.5, 0, 0, 0}},
                 {"shear 5e-2", {0, 0, 0, 5e-2, 0, 0}},
                 {"shear 1", {0, 0, 0, 1.0, 0, 0}},
                 {"extension 1e-1", {1e-1, -5e-2, -5e-2, 0, 0, 0}}};
  for (const auto& l : leaving)
    add("leaving", std::string(l.name) + " x" + std::to_string(kLeavingSteps), [d = l.d](Session& s, const Report&) {
      if (!s.start()) return;
      s.set_increment(d);
      for (int k = 0; k < kLeavingSteps && s.step(); ++k) {
      }
    });

  // Non-finite starts.
  for (double v : {kNaN, kInf, -kInf}) {
    for (int j = 0; j < kComponents; ++j)
      add("start", std::string("SigStart ") + components[j] + "=" + number_text(v), [j, v](Session& s, const Report&) {
        if (!s.start()) return;
        s.real(aSigStart)[j] = v;
        s.step();
      });
    for (int undrained : {0, 1})
      add("start", std::string("PwStart=") + number_text(v) + (undrained ? " undrained" : " drained"),
          [v, undrained](Session& s, const Report&) {
            s.integer(aiUndrained)[0] = undrained;
            if (!s.start()) return;
            s.real(aPwStart)[0] = v;
            s.step();
          });
    for (int j = 0; j < n_stat; ++j)
      add("start", "StateVarStart " + std::to_string(j + 1) + "=" + number_text(v), [j, v](Session& s, const Report&) {
        if (!s.start()) return;
        s.real(aStateVarStart)[j] = v;
        s.step();
      });
  }

  // Each task as the first call, and again after a step.
  for (int task = TaskInitState; task <= TaskElasticStiffness; ++task) {
    add("order", task_label(task) + " first", [task](Session& s, const Report&) { s.call(task); });
    add("order", task_label(task) + " after a step", [task](Session& s, const Report&) {
      if (s.start() && s.step()) s.call(task);
    });
  }
  add("order", "TaskInitState twice", [](Session& s, const Report& report) {
    if (!s.start()) return;
    const std::vector<double> props = s.snapshot(aProps), state = s.snapshot(aStateVar);
    if (!s.call(TaskInitState, "TaskInitState (second)")) return;
    if (s.snapshot(aProps) != props) report.line("NOTE", "the second TaskInitState changed Props");
    if (s.snapshot(aStateVar) != state) report.line("NOTE", "the second TaskInitState gave other state variables");
    s.step();
  });

  // Task codes and model numbers out of range.
  for (int task : {0, -1, 7, 100, INT_MIN, INT_MAX})
    add("range", "IDTask " + std::to_string(task), [task](Session& s, const Report&) {
      if (s.start()) s.call(task);
    });
  std::vector<int> outside{0, -1, 100, INT_MIN, INT_MAX};
  if (n_models > 0) outside.insert(outside.begin() + 2, n_models + 1);
  for (int model : outside)
    add("range", "iModel " + std::to_string(model), [model](Session& s, const Report&) {
      s.integer(aiModel)[0] = model;
      if (s.start()) s.step();
    });
  return list;
}

} // namespace

ProbeResult run_probe(const Library& library, const ProbeOptions& given) {
  // The library appends the log's file name to OutputDir as it stands.
  ProbeOptions options = given;
  if (!options.log_dir.empty() && options.log_dir.back() != '/') options.log_dir += '/';
  if (options.log_dir.size() > static_cast<std::size_t>(kMaxOutputDir))
    throw InputError("log directory '" + options.log_dir + "' is longer than " + std::to_string(kMaxOutputDir) +
                     " characters");
  make_folder(options.out_dir);
  const std::string output_file = options.out_dir + "/probe.case-output.tmp";
  ProbeResult result;
  // What the library keeps, asked in a child too: a crash there is a finding.
  int n_stat = 0;
  std::vector<std::string> counts;
  const PlannedCase discover{"base", "TaskStateCount first", [](Session& s, const Report& report) {
                               if (s.call(TaskStateCount)) report.line("COUNT", std::to_string(s.integer(anStat)[0]));
                             }};
  result.cases.push_back(run_case(discover, library.entry(), options, 0, output_file, &counts));
  if (!counts.empty()) n_stat = std::atoi(counts.front().c_str());
  if (n_stat < 0 || n_stat > kMaxStateVars) {
    result.cases.front().findings.push_back({"bad_count", "TaskStateCount answers nStat = " + std::to_string(n_stat) +
                                                              ", outside 0 to " + std::to_string(kMaxStateVars)});
    n_stat = 0;
  }
  // Without a catalogue the library's models are unknown (0): only numbers
  // that no library offers are tried as out of range.
  const int n_models = library.has_catalogue() ? static_cast<int>(library.models().size()) : 0;
  for (const PlannedCase& planned : cases(options, n_stat, n_models))
    result.cases.push_back(run_case(planned, library.entry(), options, n_stat, output_file));
  if (options.threads > 0) {
    // A thread-safety fault may take time to show: the check gets four case limits.
    const PlannedCase planned{
        "threads", std::to_string(options.threads) + " threads at once",
        [&, n_stat](Session&, const Report& report) { thread_check(report, library.entry(), options, n_stat); }};
    ProbeOptions longer = options;
    longer.time_limit = options.time_limit * kThreadLimits;
    result.cases.push_back(run_case(planned, library.entry(), longer, n_stat, output_file));
  }
  return result;
}
#else
ProbeResult run_probe(const Library&, const ProbeOptions&) {
  throw InputError("probe runs each case in a child process and is available on Linux only");
}
#endif

void print_probe(const ProbeResult& result, const Library& library, const ProbeOptions& o, std::ostream& out) {
  double seconds = 0.0;
  for (const ProbeCase& c : result.cases) seconds += c.seconds;
  out << "probe " << library.path() << ", model " << library.model_label(o.model) << ": " << result.cases.size()
      << " cases in " << std::fixed << std::setprecision(1) << seconds << " s, " << result.findings()
      << (result.findings() == 1 ? " finding" : " findings") << '\n';
  out.unsetf(std::ios::floatfield);
  if (result.findings() > 0) {
    std::size_t width = 4;
    for (const ProbeCase& c : result.cases)
      if (!c.findings.empty()) width = std::max(width, c.group.size() + 2 + c.name.size());
    out << '\n'
        << std::left << std::setw(static_cast<int>(width)) << "case"
        << "  " << std::setw(24) << "finding"
        << "what\n";
    for (const ProbeCase& c : result.cases)
      for (const ProbeEntry& f : c.findings)
        out << std::setw(static_cast<int>(width)) << c.group + ": " + c.name << "  " << std::setw(24) << f.kind
            << f.text << '\n';
    out << std::right;
  }
  std::vector<std::string> info;
  std::size_t aborted = 0;
  for (const ProbeCase& c : result.cases) {
    if (c.outcome == "aborted") ++aborted;
    for (const std::string& n : c.notes) info.push_back(c.group + ": " + c.name + ": " + n);
  }
  out << "\ninformation: " << aborted << " cases ended with AbortFlag (the library refused them)\n";
  for (const std::string& line : info) out << "  " << line << '\n';
}

std::string write_probe_json(const ProbeResult& result, const Library& library, const ProbeOptions& o) {
  nlohmann::ordered_json j;
  j["library"] = library.path();
  j["exports"] = library.export_set();
  j["model"] = library.model_label(o.model);
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < o.param_names.size(); ++k) params[o.param_names[k]] = o.props[k];
  j["parameters"] = params;
  j["p0"] = o.p0;
  j["time_limit"] = o.time_limit;
  j["threads"] = o.threads;
  j["findings"] = result.findings();
  nlohmann::ordered_json cases = nlohmann::ordered_json::array();
  for (const ProbeCase& c : result.cases) {
    nlohmann::ordered_json e;
    e["group"] = c.group;
    e["name"] = c.name;
    e["outcome"] = c.outcome;
    e["detail"] = c.detail;
    e["seconds"] = c.seconds;
    e["calls"] = c.calls;
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const ProbeEntry& f : c.findings) findings.push_back({{"kind", f.kind}, {"text", f.text}});
    e["findings"] = findings;
    e["notes"] = c.notes;
    cases.push_back(e);
  }
  j["cases"] = cases;
  std::string file = o.out_dir + "/probe.json";
  std::ofstream out(file, std::ios::binary);
  if (!out) throw InputError("cannot write " + file);
  out << j.dump(2) << '\n';
  return file;
}

} // namespace soillab
