// The record of a run's calls, one JSON line per call with its inputs and
// outputs, and their replay through another build, compared output by
// output against the recorded ones.
#include "core/record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/working_folder.h"
#include "base/library_call.h"
#include "core/library.h"
#include "base/atomic_file.h"
#include "base/input_file.h"
#include "base/numbers.h"

namespace soillab {
namespace {

using nlohmann::json;

// The constructor writes this number into the header line and replay accepts no other, so it has
// to change whenever the lines change in a way from_json cannot read.
constexpr int kRecordVersion = 1;
// Indexed by IDTask itself. Tasks count from 1, so the empty first entry only keeps the positions
// aligned.
const char* const kTaskNames[] = {
    "", "TaskInitState", "TaskStress", "TaskStiffness", "TaskStateCount", "TaskAttributes", "TaskElasticStiffness"};

// The range test comes before the table is touched, so a number outside 1 to 6 still gets a label:
// 7 gives "IDTask 7".
std::string task_name(int task) { return task >= 1 && task <= 6 ? kTaskNames[task] : "IDTask " + std::to_string(task); }

// Writes the first count elements, or all N when count is larger. Finite doubles are dumped with
// enough digits to read back as the same value, which is what lets a replay be compared exactly.
template <std::size_t N>
json reals(const std::array<double, N>& a, std::size_t count = N) {
  return json(std::vector<double>(a.begin(), a.begin() + static_cast<long>(std::min(count, N))));
}

// nStat is an argument the model can write, so it is clamped before it serves as an array length:
// -1 gives 0, and a number above kMaxStateVars gives kMaxStateVars.
int state_count(const HostCall& c) { return std::clamp(c.nStat, 0, kMaxStateVars); }

// n_state is passed in rather than taken from c, so that the two halves of one record line hold
// equally many state variables even where the call itself changed nStat.
json to_json(const HostCall& c, int n_state) {
  std::string dir;
  // OutputDir holds one character code per element and no terminator is relied on: OutputDirLen
  // alone says where the text ends.
  for (int k = 0; k < std::clamp(c.OutputDirLen, 0, kMaxOutputDir); ++k)
    dir += static_cast<char>(c.OutputDir[k] & 0xff);
  return json{{"IDTask", c.IDTask},
              {"iModel", c.iModel},
              {"iUndrained", c.iUndrained},
              {"iStep", c.iStep},
              {"iTer", c.iTer},
              {"iElement", c.iElement},
              {"iPoint", c.iPoint},
              {"host", reals(c.host_values)},
              {"Props", reals(c.Props)},
              {"SigStart", reals(c.SigStart)},
              {"PwStart", c.PwStart},
              {"StateVarStart", reals(c.StateVarStart, n_state)},
              {"dStrain", reals(c.dStrain)},
              {"D66", reals(c.D66)},
              {"BulkWater", c.BulkWater},
              {"Sig", reals(c.Sig)},
              {"Pw", c.Pw},
              {"StateVar", reals(c.StateVar, n_state)},
              {"iPlastic", c.iPlastic},
              {"nStat", c.nStat},
              {"NonSym", c.NonSym},
              {"StrsDep", c.StrsDep},
              {"TimeDep", c.TimeDep},
              {"Tangent", c.Tangent},
              {"OutputDir", dir},
              {"AbortFlag", c.AbortFlag}};
}

// A real as JSON holds it: non-finite values were written as null.
double real(const json& j) {
  if (j.is_null()) return std::numeric_limits<double>::quiet_NaN();
  return j.get<double>();
}

// A shorter array is accepted, as StateVar is written with only the variables in use. The elements
// past its end keep what a fresh HostCall holds.
template <std::size_t N>
void read_reals(const json& j, std::array<double, N>& a) {
  if (!j.is_array() || j.size() > N) throw InputError("array of the wrong size");
  for (std::size_t k = 0; k < j.size(); ++k) a[k] = real(j[k]);
}

// Serves both halves of a line. The "in" half needs the output arguments too, since the model is
// handed whatever they held before the call. A missing key throws json::exception, which replay
// turns into an error with the line number. OutputDir is left out, as replay sets its own.
HostCall from_json(const json& j) {
  HostCall c;
  c.IDTask = j.at("IDTask").get<int>();
  c.iModel = j.at("iModel").get<int>();
  c.iUndrained = j.at("iUndrained").get<int>();
  c.iStep = j.at("iStep").get<int>();
  c.iTer = j.at("iTer").get<int>();
  c.iElement = j.at("iElement").get<int>();
  c.iPoint = j.at("iPoint").get<int>();
  read_reals(j.at("host"), c.host_values);
  read_reals(j.at("Props"), c.Props);
  read_reals(j.at("SigStart"), c.SigStart);
  c.PwStart = real(j.at("PwStart"));
  read_reals(j.at("StateVarStart"), c.StateVarStart);
  read_reals(j.at("dStrain"), c.dStrain);
  read_reals(j.at("D66"), c.D66);
  c.BulkWater = real(j.at("BulkWater"));
  read_reals(j.at("Sig"), c.Sig);
  c.Pw = real(j.at("Pw"));
  read_reals(j.at("StateVar"), c.StateVar);
  c.iPlastic = j.at("iPlastic").get<int>();
  c.nStat = j.at("nStat").get<int>();
  c.NonSym = j.at("NonSym").get<int>();
  c.StrsDep = j.at("StrsDep").get<int>();
  c.TimeDep = j.at("TimeDep").get<int>();
  c.Tangent = j.at("Tangent").get<int>();
  c.AbortFlag = j.at("AbortFlag").get<int>();
  return c;
}

// The difference is taken relative to the larger magnitude: 100 against 101 gives 1/101, about
// 0.0099, and zero against any other finite number gives 1. The equality test comes first because
// two zeros would otherwise divide zero by zero.
double relative_difference(double a, double b) {
  if (a == b || (std::isnan(a) && std::isnan(b))) return 0.0;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::infinity();
  return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
}

// Calls are counted from 1, so call == 0 means that no difference has been noted yet.
struct Difference {
  long call = 0;
  std::string what;
  double recorded = 0.0, replayed = 0.0, relative = 0.0;
};

// Compares every output argument of one call; keeps the largest difference.
void compare(long call, const HostCall& recorded, const HostCall& replayed, Difference& worst, Difference& first,
             double tolerance) {
  // Both tests are strict. With a tolerance of 0 any nonzero difference counts as the first, equal
  // values never do, and among equally large differences the earliest stays in worst.
  auto note = [&](const std::string& what, double a, double b) {
    const double d = relative_difference(a, b);
    if (d > tolerance && first.call == 0) first = {call, what, a, b, d};
    if (d > worst.relative) worst = {call, what, a, b, d};
  };
  // Elements are named from 1, so Sig[0] is reported as "Sig(1)".
  auto array = [&](const char* name, const auto& a, const auto& b, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) note(std::string(name) + "(" + std::to_string(k + 1) + ")", a[k], b[k]);
  };
  // Props is passed to the model in the same record as the outputs, so a build that changes a
  // parameter differently shows up here.
  array("Props", recorded.Props, replayed.Props, kProps);
  array("D66", recorded.D66, replayed.D66, kD66);
  note("BulkWater", recorded.BulkWater, replayed.BulkWater);
  array("Sig", recorded.Sig, replayed.Sig, kComponents);
  note("Pw", recorded.Pw, replayed.Pw);
  // Only the recorded number of state variables is compared. A replay that answers another nStat
  // is caught by the note on nStat below.
  array("StateVar", recorded.StateVar, replayed.StateVar, static_cast<std::size_t>(state_count(recorded)));
  note("iPlastic", recorded.iPlastic, replayed.iPlastic);
  note("nStat", recorded.nStat, replayed.nStat);
  note("NonSym", recorded.NonSym, replayed.NonSym);
  note("StrsDep", recorded.StrsDep, replayed.StrsDep);
  note("TimeDep", recorded.TimeDep, replayed.TimeDep);
  note("Tangent", recorded.Tangent, replayed.Tangent);
  note("AbortFlag", recorded.AbortFlag, replayed.AbortFlag);
}

} // namespace

Recorder::Recorder(const std::string& path, const std::string& library, const std::string& export_set)
    : path_(path), temporary_(temporary_name(path)) {
  // A relative path is resolved against the working folder, so that is put back before the file is
  // opened, and again in the destructor before the file is renamed.
  restore_working_folder();
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) throw InputError("cannot write record file '" + path + "': " + std::strerror(errno));
  out_ << json{{"soillab_record", kRecordVersion}, {"library", library}, {"export_set", export_set}}.dump() << '\n';
}

Recorder::~Recorder() {
  restore_working_folder();
  // Closing flushes what is still buffered, so a full disk may show only here. The stream's
  // failure state is sticky, so a write that failed earlier is seen by the same test.
  out_.close();
  // errno is the stream's last failing call's, read at once.
  const std::string why = out_ ? "" : std::strerror(errno);
  // The write failure is thrown inside the try so that it shares one handler with a failing
  // commit_file. After either, nothing is left under the temporary name if it can be removed.
  try {
    if (!why.empty()) throw InputError("cannot write record file '" + path_ + "': " + why);
    commit_file(temporary_, path_);
  } catch (const InputError& e) {
    // A destructor cannot throw: the record is lost, and the user is told.
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    std::cerr << "soillab: " << e.what() << std::endl;
  }
}

// The model works on the call record in place, so the inputs must be copied before the call or the
// outputs would overwrite them. An argument added to HostCall has to be added here, in to_json and
// in from_json, and in compare if it is an output.
void Recorder::before(const HostCall& call) {
  // Every argument, but of OutputDir only the characters the record shows:
  // the rest of its 1024 is never read.
  HostCall& b = before_;
  b.IDTask = call.IDTask;
  b.iModel = call.iModel;
  b.iUndrained = call.iUndrained;
  b.iStep = call.iStep;
  b.iTer = call.iTer;
  b.iElement = call.iElement;
  b.iPoint = call.iPoint;
  b.host_values = call.host_values;
  b.Props = call.Props;
  b.SigStart = call.SigStart;
  b.PwStart = call.PwStart;
  b.StateVarStart = call.StateVarStart;
  b.dStrain = call.dStrain;
  b.D66 = call.D66;
  b.BulkWater = call.BulkWater;
  b.Sig = call.Sig;
  b.Pw = call.Pw;
  b.StateVar = call.StateVar;
  b.iPlastic = call.iPlastic;
  b.nStat = call.nStat;
  b.NonSym = call.NonSym;
  b.StrsDep = call.StrsDep;
  b.TimeDep = call.TimeDep;
  b.Tangent = call.Tangent;
  b.OutputDirLen = call.OutputDirLen;
  b.AbortFlag = call.AbortFlag;
  // Clamped as in to_json, so exactly the characters that will be written are copied. Those of an
  // earlier, longer path may remain behind them.
  std::copy_n(call.OutputDir.begin(), std::clamp(call.OutputDirLen, 0, kMaxOutputDir), b.OutputDir.begin());
}

// Pairs the outputs with the inputs kept by the latest before. There is room for one call only, so
// the two must alternate.
void Recorder::after(const HostCall& after) {
  const HostCall& before = before_;
  // The larger count is used because a call may be the one that sets nStat: 0 before and 12 after
  // writes 12 values on both sides.
  const int n_state = std::max(state_count(before), state_count(after));
  ++calls_;
  out_ << json{{"call", calls_},
               {"task", task_name(before.IDTask)},
               {"in", to_json(before, n_state)},
               {"out", to_json(after, n_state)}}
              .dump()
       << '\n';
}

// Each call starts from its recorded inputs, not from the replayed outputs of the call before, so
// a difference in one call is not carried into the next through the arguments.
int replay(const std::string& record_path, const std::string& library_path, const std::string& log_dir,
           double tolerance, std::ostream& out) {
  InputFile in(record_path, "cannot read record file '" + record_path + "'");
  Library library(library_path);

  std::string dir = log_dir;
  if (dir.empty()) {
    // A record "out/run.jsonl" gives "out", while a bare "run.jsonl" has no parent folder and
    // gives ".".
    dir = std::filesystem::path(record_path).parent_path().string();
    if (dir.empty()) dir = ".";
  } else {
    // Made as a test makes its own: in a folder that does not exist the
    // library would write no log at all.
    make_folder(dir);
  }
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  // Checked after the slash is added, since that counts too. The loop that copies dir into
  // OutputDir relies on this limit.
  if (dir.size() > static_cast<std::size_t>(kMaxOutputDir)) throw InputError("log directory '" + dir + "' is too long");

  std::string line;
  long line_number = 0, calls = 0;
  Difference worst, first;
  while (in.getline(line)) {
    ++line_number;
    // Blank lines are skipped but already counted, so the line numbers in error messages match the
    // file.
    if (line.empty()) continue;
    json j;
    try {
      j = json::parse(line);
      if (line_number == 1) {
        // A header without the key reads as version 0 and is refused like a wrong version.
        if (j.value("soillab_record", 0) != kRecordVersion) throw InputError("not a soillab record");
        continue;
      }
      HostCall call = from_json(j.at("in"));
      const HostCall recorded = from_json(j.at("out"));
      // With a catalogue the model must be listed in it; without one only the range 1 to
      // kMaxModelNumber can be checked.
      if (library.has_catalogue() ? !library.entry(call.iModel) : call.iModel < 1 || call.iModel > kMaxModelNumber)
        throw InputError("model number " + std::to_string(call.iModel) + " is not in this library");
      // The log goes where this replay is run, not where the record was made.
      call.OutputDir.fill(0);
      call.OutputDirLen = static_cast<int>(dir.size());
      for (std::size_t k = 0; k < dir.size(); ++k) call.OutputDir[k] = static_cast<unsigned char>(dir[k]);
      {
        // The braces end the life of marked right after the call, so it does not cover the
        // comparison.
        const LibraryCall marked(library.path().c_str(), task_label(call.IDTask), call.iStep);
        call.invoke(library.entry());
      }
      ++calls;
      // Fresh for each call, whereas worst runs on through the whole file. Only the first call
      // that differs is copied to first and printed, while its line is still at hand in j.
      Difference call_first;
      compare(calls, recorded, call, worst, call_first, tolerance);
      if (first.call == 0 && call_first.call != 0) {
        first = call_first;
        const json& i = j.at("in");
        out << "first difference: call " << calls << " (" << task_name(call.IDTask) << ", iStep "
            << i.at("iStep").get<int>() << ", iTer " << i.at("iTer").get<int>() << "), " << first.what << " recorded "
            << shortest_real(first.recorded) << ", replayed " << shortest_real(first.replayed)
            << ", relative difference " << format_real(first.relative, 3) << '\n';
      }
    } catch (const InputError& e) {
      throw InputError(record_path + ":" + std::to_string(line_number) + ": " + e.what());
    } catch (const json::exception& e) {
      throw InputError(record_path + ":" + std::to_string(line_number) + ": " + e.what());
    }
  }
  if (line_number == 0) throw InputError(record_path + ": empty record file");
  out << calls << " calls replayed through " << library_path << "; largest relative difference "
      << format_real(worst.relative, 3);
  // This can name a call even when the replay passes: a largest difference of 1e-9 under a
  // tolerance of 1e-6 is reported here, and the status is still kExitOk.
  if (worst.relative > 0.0) out << " (call " << worst.call << ", " << worst.what << ")";
  out << '\n';
  if (first.call != 0) {
    out << "replay differs from the record by more than " << format_real(tolerance, 3) << '\n';
    return kExitFailed;
  }
  out << "replay matches the record" << (tolerance > 0.0 ? " within the tolerance" : " exactly") << '\n';
  return kExitOk;
}

} // namespace soillab
