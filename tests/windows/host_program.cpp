// A host program for one deliverable, built natively (dlopen) and for
// Windows (LoadLibraryA):
//
//   soilmodels_host_program <library> <64|32a|32b>
//
// It checks which names the library exports, the catalogue answers byte for
// byte (32-bit deliverables), and on 32-bit Windows that every export removes
// its own arguments (standard call). Then it drives the material-point cases
// of the host tests and prints one result per line, "<case>.<item> <value>",
// reals at full precision, for run.sh to compare between platforms. Checks
// that fail are reported on standard error and make the exit status 1.
// The log goes to the current directory (OutputDirLen 0).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cases_catalogue.h"
#include "cases_dp.h"
#include "cases_mc.h"
#include "host_library.h"
#include "stress_case.h"

namespace {

using soilcases::ExportIndex;
using soilcases::NameForm;
using soilhost::Library;
using soilhost::StressCase;
using soilhost::StressResult;

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "FAIL %s\n", what.c_str());
  ++failures;
}

struct Flavour {
  const char* name;
  bool catalogue;
  std::vector<NameForm> forms; // name forms it exports; the others must be absent
};

// ---- Export names ----------------------------------------------------------

void check_exports(const Library& lib, const Flavour& f) {
  const bool is64 = !f.catalogue;
  if ((lib.symbol("USER_MOD") != nullptr) != is64) fail(std::string("USER_MOD on ") + f.name);
  for (int k = 0; k < static_cast<int>(std::size(soilcases::kExports)); ++k) {
    const auto which = static_cast<ExportIndex>(k);
    for (NameForm form : {NameForm::Mixed, NameForm::Lower, NameForm::Decorated}) {
      bool wanted = false;
      for (NameForm own : f.forms) wanted = wanted || own == form;
      const char* name = soilcases::export_name(which, form);
      if ((lib.symbol(name) != nullptr) != wanted)
        fail(std::string(wanted ? "missing " : "unexpected ") + name + " on " + f.name);
    }
    // Both names of 32a lead to the same function.
    if (f.forms.size() > 1) {
      void* first = lib.symbol(soilcases::export_name(which, f.forms[0]));
      for (NameForm form : f.forms)
        if (lib.symbol(soilcases::export_name(which, form)) != first)
          fail(std::string("aliases differ: ") + soilcases::export_name(which, form));
    }
  }
}

// ---- Catalogue ---------------------------------------------------------------

void check_catalogue(const Library& lib, const Flavour& f) {
  for (NameForm form : f.forms) {
    for (const auto& c : soilcases::kTextCases)
      for (int TextLen : soilcases::kTextLens) {
        const std::string problem = soilcases::check_text(lib, form, c, TextLen);
        if (!problem.empty()) fail(problem);
      }
    for (const auto& c : soilcases::kCountCases) {
      const std::string problem = soilcases::check_count(lib, form, c);
      if (!problem.empty()) fail(problem);
    }
  }
}

// ---- Standard call -------------------------------------------------------------

#if defined(_WIN32) && defined(__i386__)
// Pushes nargs 4-byte arguments right to left and calls fn from a stack
// pointer `skew` bytes below a 16-byte boundary, as a host of any alignment
// habit might. Answers how many bytes of arguments the callee left on the
// stack: 0 for a standard-call function, 4 nargs for a caller-pops one.
extern "C" int soil_checked_call(void* fn, void* const* args, int nargs, int skew);
asm(R"(
    .text
    .globl _soil_checked_call
_soil_checked_call:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  %esp, %esi
    andl  $-16, %esp
    subl  20(%ebp), %esp
    movl  %esp, %edi
    movl  16(%ebp), %ecx
    movl  12(%ebp), %edx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%edx,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    movl  %edi, %eax
    subl  %esp, %eax
    movl  %esi, %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

constexpr int kStackRounds = 256; // calls per export and stack skew
constexpr int kSkews[] = {0, 4, 8, 12};

void check_stack(void* fn, void* const* args, int nargs, const char* name) {
  for (int skew : kSkews)
    for (int round = 0; round < kStackRounds; ++round) {
      const int left = soil_checked_call(fn, args, nargs, skew);
      if (left != 0) {
        fail(std::string(name) + " left " + std::to_string(left) + " bytes on the stack");
        return;
      }
    }
}

// Every export of a 32-bit deliverable under every name, called in a loop
// through the checked call: the entry point with a stiffness and a stress
// task, the queries with valid and out-of-range numbers.
void check_standard_call(const Library& lib, const Flavour& f) {
  soilhost::Call c;
  c.iModel = soil::kModelMC;
  const double props[] = {1000, 0.3, 10, 30, 5, 2};
  for (int k = 0; k < 6; ++k) c.Props[k] = props[k];
  const double strain[] = {1e-3, -2e-3, 5e-4, 1e-3, 0, -4e-4};
  for (int k = 0; k < 6; ++k) c.dStrain[k] = strain[k];
  void* entry_args[] = {&c.IDTask,   &c.iModel,       &c.iUndrained, &c.iStep,  &c.iTer,      &c.iElement, &c.iPoint,
                        &c.host8,    &c.host9,        &c.host10,     &c.host11, &c.host12,    c.Props,     c.SigStart,
                        &c.PwStart,  c.StateVarStart, c.dStrain,     c.D66,     &c.BulkWater, c.Sig,       &c.Pw,
                        c.StateVar,  &c.iPlastic,     &c.nStat,      &c.NonSym, &c.StrsDep,   &c.TimeDep,  &c.Tangent,
                        c.OutputDir, &c.OutputDirLen, &c.AbortFlag};
  constexpr int kEntryArgs = static_cast<int>(std::size(entry_args));
  static_assert(kEntryArgs * 4 == 124, "the entry point removes 124 bytes");

  int iModel = soil::kModelDP, index = 2, count = 0;
  char text[soilcases::kFullText];
  void* const length = reinterpret_cast<void*>(static_cast<std::intptr_t>(sizeof text));
  void* const count_only_args[] = {&count};
  void* const model_and_count_args[] = {&iModel, &count};
  void* const name_args[] = {&iModel, text, length};
  void* const text_args[] = {&iModel, &index, text, length};

  for (NameForm form : f.forms) {
    const char* entry_name = soilcases::export_name(soilcases::kUserMod, form);
    for (int task : {soil::TaskInitState, soil::TaskElasticStiffness, soil::TaskStress}) {
      c.IDTask = task;
      check_stack(lib.symbol(entry_name), entry_args, kEntryArgs, entry_name);
    }
    struct Query {
      ExportIndex which;
      void* const* args;
      int nargs;
    };
    const Query queries[] = {
        {soilcases::kModelCount, count_only_args, 1},
        {soilcases::kModelName, name_args, 3},
        {soilcases::kParamCount, model_and_count_args, 2},
        {soilcases::kParamName, text_args, 4},
        {soilcases::kParamUnit, text_args, 4},
        {soilcases::kStateVarCount, model_and_count_args, 2},
        {soilcases::kStateVarName, text_args, 4},
        {soilcases::kStateVarUnit, text_args, 4},
    };
    for (int model : {1, 2, 3}) {
      iModel = model;
      for (const Query& q : queries) {
        const char* name = soilcases::export_name(q.which, form);
        check_stack(lib.symbol(name), q.args, q.nargs, name);
      }
    }
  }
}
#endif

// ---- Material-point cases ----------------------------------------------------

// Cases of this program's own: the elastic stiffness of both models, drained
// and undrained, and model 1's rejected Poisson's ratio (the message-box path,
// which must come back with AbortFlag set even when no desktop is there).
const StressCase kOwnCases[] = {
    {"mc_elastic_undrained",
     2,
     1,
     {1000, 0.3, 10, 30, 5, 2, 0, 0, 0, 0},
     {-50, -40, -30, 1, 2, 3},
     -3,
     {-1e-5, 2e-5, -3e-5, 1e-5, 0, 2e-5}},
    {"dp_elastic_drained",
     1,
     0,
     {1500, 0.2, 0.3, 0.1, 25, 0, 0, 0, 0, 0},
     {-20, -20, -20, 0, 0, 0},
     0,
     {1e-5, 0, -1e-5, 0, 3e-5, 0}},
    {"dp_invalid_nu", 1, 0, {1000, 0.6, 0.5, 0.2, 10, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0}},
};

// Non-finite values spelled out: C runtimes print them each their own way.
void print_real(const std::string& key, double v) {
  if (std::isnan(v))
    std::printf("%s nan\n", key.c_str());
  else if (std::isinf(v))
    std::printf("%s %s\n", key.c_str(), v > 0 ? "inf" : "-inf");
  else
    std::printf("%s %.17g\n", key.c_str(), v);
}

void print_case(const StressCase& sc, const StressResult& r) {
  const std::string n = sc.name;
  std::printf("%s.abort %d\n", n.c_str(), r.abort_flag);
  for (int k = 0; k < 10; ++k) print_real(n + ".props" + std::to_string(k + 1), r.props[k]);
  if (r.abort_flag != 0) return;
  for (int k = 0; k < 36; ++k) print_real(n + ".d66_" + std::to_string(k + 1), r.d66[k]);
  print_real(n + ".bulk_water", r.bulk_water);
  for (int k = 0; k < 6; ++k) print_real(n + ".sig" + std::to_string(k + 1), r.sig[k]);
  print_real(n + ".pw", r.pw);
  std::printf("%s.iplastic %d\n", n.c_str(), r.iplastic);
}

void run_cases(const Library& lib, const Flavour& f) {
  const char* entry_name = f.catalogue ? soilcases::export_name(soilcases::kUserMod, f.forms[0]) : "USER_MOD";
  auto entry = lib.function<UserModFunction>(entry_name);
  if (!entry) {
    fail(std::string("no entry point ") + entry_name);
    return;
  }
  auto run = [&](const StressCase& sc) { print_case(sc, soilhost::run_stress_case(entry, sc, "")); };
  for (const auto& e : soilhost::kDpCases) run(e.input);
  for (const auto& e : soilhost::kMcCases) run(e.input);
  for (const auto& sc : kOwnCases) run(sc);

  // Parameter sets TaskInitState must reject, leaving Props as they were,
  // and unusual ones it must accept; each accepted one then takes a plastic
  // trial.
  auto check_init = [&](StressCase sc, bool accepted) {
    const StressResult r = soilhost::run_stress_case(entry, sc, "");
    const std::string n = sc.name;
    if (r.abort_flag != (accepted ? 0 : 1)) fail(n + ": AbortFlag " + std::to_string(r.abort_flag));
    if (accepted) {
      print_case(sc, r);
      return;
    }
    bool unchanged = true;
    for (int k = 0; k < 10; ++k) unchanged = unchanged && soilhost::same_bits(r.props[k], sc.props[k]);
    if (!unchanged) fail(n + ": Props changed");
    std::printf("%s.abort %d\n%s.props_unchanged %d\n", n.c_str(), r.abort_flag, n.c_str(), unchanged ? 1 : 0);
  };
  const StressCase dp_point = {"", 1, 0, {}, {-100, -50, -30, 0, 0, 0}, 0, {}};
  const StressCase mc_point = {"", 2, 0, {}, {-300, -100, -50, 0, 0, 0}, 0, {}};
  for (const auto& rc : soilhost::kDpRejectCases) {
    StressCase sc = dp_point;
    sc.name = rc.name;
    for (int k = 0; k < 5; ++k) sc.props[k] = rc.props[k];
    check_init(sc, false);
  }
  for (const auto& ac : soilhost::kDpAcceptCases) {
    StressCase sc = dp_point;
    sc.name = ac.name;
    for (int k = 0; k < 5; ++k) sc.props[k] = ac.props[k];
    check_init(sc, true);
  }
  auto mc_case = [&](const soilhost::McRejectCase& c, bool accepted) {
    StressCase sc = mc_point;
    sc.name = c.name;
    for (int k = 0; k < 10; ++k) sc.props[k] = soilhost::kMcSoilProps[k];
    sc.props[c.position - 1] = c.value;
    check_init(sc, accepted);
  };
  for (const auto& rc : soilhost::kMcRejectCases) mc_case(rc, false);
  for (const auto& ac : soilhost::kMcAcceptCases) mc_case(ac, true);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <library> <64|32a|32b>\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[2];
  Flavour f;
  if (kind == "64")
    f = {"soilmodels64", false, {}};
  else if (kind == "32a")
    f = {"soilmodels32a", true, {NameForm::Lower}};
  else if (kind == "32b")
    f = {"soilmodels32b", true, {NameForm::Mixed}};
  else {
    std::fprintf(stderr, "unknown deliverable kind %s\n", argv[2]);
    return 2;
  }
#if defined(_WIN32)
  // Only Windows builds carry the decorated standard-call aliases.
  if (kind == "32a") f.forms.push_back(NameForm::Decorated);
#endif

  Library lib(argv[1]);
  if (!lib.loaded()) {
    fail(std::string("cannot load ") + argv[1]);
    return 1;
  }
  check_exports(lib, f);
  if (f.catalogue) check_catalogue(lib, f);
#if defined(_WIN32) && defined(__i386__)
  check_standard_call(lib, f);
#endif
  run_cases(lib, f);
  std::fflush(stdout);
  if (failures != 0) std::fprintf(stderr, "%d checks failed on %s\n", failures, f.name);
  return failures == 0 ? 0 : 1;
}
