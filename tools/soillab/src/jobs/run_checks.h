// The jobs that check a library rather than run a test of a material:
// verify, tangent and probe. Each takes its request as values, loads the
// library, checks the request, makes its folders, writes its outputs and
// prints its table to the stream it is given; the outcome says whether the
// check passed and, when not, the line that says why.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "check/probe.h"
#include "check/tangent.h"
#include "check/verify.h"
#include "core/parameters.h"
#include "jobs/lab_options.h"

namespace soillab {

struct CheckOutcome {
  bool passed = true;
  bool interrupted = false;   // an interrupt ended it; its files are in order
  bool library_fault = false; // the library returned a stress that is not a number
  std::string complaint;      // why it did not pass, when a line says it; empty: the table says it
  std::string files;          // the files written, as the command line lists them
};

// The standard set through every library against the closed forms; with a
// model, the checks that hold for every model on its triaxial tests.
struct VerifyRequest {
  std::vector<std::string> libs;
  std::string out_dir = "out", log_dir; // verify.json; log_dir empty: out_dir
  std::string model;                    // empty: our two models, with their own parameters
  ParameterInput params;
};
struct VerifyOutcome : CheckOutcome {
  VerifyResult result;
};
VerifyOutcome run_verify(const VerifyRequest& request, std::ostream& table);

// The model's matrix against a central difference of its stress update,
// at every step of a triaxial test or a path file's path.
struct TangentRequest {
  std::string lib, model;
  ParameterInput params;
  TestValues triaxial = default_values(TestKind::Triaxial);
  std::vector<std::string> triaxial_given; // the triaxial options given, by the table's names
  std::string path_file;                   // empty: the triaxial test
  OptionSpelling spelling = nullptr;       // how the face names an option in messages
  std::string unit, out_dir = "out", log_dir, record, name;
  double tolerance = kDefaultTangentTolerance; // of the largest entry
};
struct TangentOutcome : CheckOutcome {
  TangentRun run;
  TangentReport report;
};
TangentOutcome run_tangent(const TangentRequest& request, std::ostream& table);

// The robustness campaign against a library, each case in a child process.
struct ProbeRequest {
  std::string lib, model;
  ParameterInput params;
  double p0 = 100.0, time_limit = 2.0; // compression positive; seconds a case may take
  unsigned threads = 0;                // 0: no concurrency check
  bool reentrant = false;
  std::string out_dir = "out", log_dir; // log_dir empty: out_dir
  OptionSpelling spelling = nullptr;    // how the face names an option in messages
};
struct ProbeOutcome : CheckOutcome {
  ProbeResult result;
  std::string library, model; // as the table names them
};
ProbeOutcome run_probe(const ProbeRequest& request, std::ostream& table);

// verify, tangent and probe of one library and model in one run: verify's
// checks that hold for every model (and the closed forms of ours), the
// tangent check of the triaxial test or path, the probe from its p0; each
// check's table in turn, then one summary.
struct LibraryCheckRequest {
  std::string lib, model;
  ParameterInput params;
  TangentRequest tangent; // its lib, model and params are the above
  ProbeRequest probe;     // the same; its p0 the triaxial test's
  std::string out_dir = "out", log_dir;
};
struct LibraryCheckOutcome : CheckOutcome {
  VerifyOutcome verify;
  TangentOutcome tangent;
  ProbeOutcome probe;
};
// Runs the three, each whatever another ended with; rethrows the first
// exception one ended with after the summary. passed: all three passed.
LibraryCheckOutcome run_library_check(const LibraryCheckRequest& request, std::ostream& table);

} // namespace soillab
