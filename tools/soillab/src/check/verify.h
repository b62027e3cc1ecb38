// The standard set and what perfect plasticity and objectivity promise about
// it: the closed forms, independence of the step size once on the surface,
// and the same invariants in a rotated frame of axes.
#pragma once

#include <array>
#include <cmath>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/loading_path.h"
#include "core/model_facts.h"
#include "core/parameters.h"

namespace soillab {

struct StandardTest {
  std::string name;
  int model = 0;
  OurModel ours = OurModel::None;
  std::string model_name; // as the table names it
  std::array<double, kProps> params{};
  LoadingPath path;
};

// The standard set of our two models with the given number of steps per stage.
std::vector<StandardTest> standard_set(int steps);

// The model verify checks: empty, our two models of our deliverables;
// otherwise a model of the library (--model) with its parameters.
struct VerifyModel {
  std::string model;
  ParameterInput params;
};

// One check of verify's table. A check that fails names where: the test,
// the step and component (or quantity) of its largest deviation, and both
// values there.
struct VerifyEntry {
  std::string name; // the test and the check
  double computed = std::nan(""), expected = std::nan(""), deviation = 0.0, limit = 0.0;
  std::string note;     // why the check could not be made, when it could not
  std::string test;     // the test's label
  int step = -1;        // of the largest deviation; -1: the run as a whole
  std::string quantity; // the component or quantity there
  double value = std::nan(""), reference = std::nan("");
  std::string against;     // what reference is: "closed form", "in rotated axes", "400 steps", ...
  std::string limit_basis; // where a limit not fixed comes from
  bool pass() const { return note.empty() && deviation <= limit; }
  // "drained triaxial compression, step 37, q: 123.456 against 123.457 in rotated axes"
  std::string where() const;
};

struct VerifiedLibrary {
  std::string path, export_set, sha256, note;
  std::vector<VerifyEntry> entries;
};

// The largest difference of a build's runs from the first library's.
struct BuildComparison {
  std::string library, against, where;
  double difference = 0.0, limit = 0.0;
  bool pass() const { return difference <= limit; }
};

struct VerifyResult {
  std::vector<VerifiedLibrary> libraries;
  std::vector<BuildComparison> comparisons;
  bool passed() const;
};

// Runs the set through every library. Without a model a library must be
// ours: its catalogue names our two models, or it has none. With one, the
// checks that hold for every model run on its triaxial tests, and the
// closed forms only where it is one of ours.
VerifyResult verify_libraries(const std::vector<std::string>& libraries, const std::string& log_dir,
                              const VerifyModel& chosen);
// The table of each library and, for more than one, the largest difference
// between them; the files written (when not empty) and the verdict last.
void print_verify(const VerifyResult& result, std::ostream& out, const std::string& files = "");
// out_dir/verify.json: every check of every library; returns the file.
std::string write_verify_json(const VerifyResult& result, const VerifyModel& chosen, const std::string& out_dir);

// The three above, the table to out. Returns the exit status.
int verify(const std::vector<std::string>& libraries, const std::string& log_dir, const VerifyModel& chosen,
           std::ostream& out, const std::string& out_dir = "");

} // namespace soillab
