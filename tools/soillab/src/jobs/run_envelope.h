// The envelope job, for both faces: the model's state reached (the
// isotropic p0, or the end of a path file's stages), the probes of
// core/envelope from it, and, given an output folder, NAME.csv, NAME.json,
// NAME.gp and its plots.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/envelope.h"
#include "core/host_strategy.h"
#include "core/library.h"
#include "core/loading_path.h"
#include "core/parameters.h"
#include "io/csv_schema.h"

namespace soillab {

struct EnvelopeRequest {
  std::string lib; // the library to load, when the job loads it
  std::string model;
  ParameterInput params;
  double p0 = 100.0;     // the isotropic start, compression positive
  std::string path_file; // a path file whose end is the start instead
  std::string path_text; // the same as a text (Python's dict), read when there is no file
  std::string plane;     // "rendulic" (or empty) or two components, "11,22"
  int directions = 16;
  double strain_size = 1e-4, stress_size = 1.0;
  HostStrategy host;
  std::string unit;    // empty: the catalogue's
  std::string out_dir; // empty: nothing written
  std::string log_dir; // empty: out_dir
  std::string name;    // the file stem; empty: envelope_MODEL
  std::string record;  // a record file of every library call; empty: none
  bool plots = true;
  std::string started, command_line;
};

struct EnvelopeOutcome {
  std::string name;
  std::optional<StageFailure> failure; // the path to the start failed: no probe was made
  PointState start;
  EnvelopeSettings settings;
  std::vector<EnvelopeRow> rows;
  std::vector<CsvColumn> columns;
  std::vector<std::vector<double>> values;
  std::string metadata; // NAME.json's text
  std::string printed;  // the summary and the files, as the command line prints them
};

// InputError for a request that cannot run; ModelAbort when the model
// aborts on the way to the start (an abort in a probe is that probe's row).
EnvelopeOutcome run_envelope(Library& library, const EnvelopeRequest& request);
// The same, loading request.lib.
EnvelopeOutcome run_envelope(const EnvelopeRequest& request);

} // namespace soillab
