// The fit job, the one way both faces fit: the request as values, the
// library's model posed with its fixed and free parameters, the folders made,
// the experiment read (from a file or a text), the starts run, the outputs
// written or fit.json's text made, and the summary the command line prints.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/parameters.h"
#include "fit/fit.h"
#include "fit/fit_figures.h"
#include "fit/fit_report.h"

namespace soillab {

// The range of a fit's starts, for every face.
inline constexpr int kMinStarts = 1;
inline constexpr int kMaxStarts = 1000;
// "starts must be a whole number from 1 to 1000", as messages say it.
std::string starts_range();

struct FitRequest {
  std::string lib;   // the library to load, when the job loads it
  std::string model; // a model number or catalogue name
  ParameterInput fixed;
  std::vector<std::string> free;      // NAME=LO:HI or NAME=LO:HI:START
  std::vector<FreeBounds> free_given; // the same as numbers, after them
  // The experiment file; with a text, the name the text's messages give
  // and the folder its sheets are read relative to.
  std::string experiment_file, experiment_text;
  int starts = 8;
  unsigned threads = 0;
  std::uint64_t seed = 1;
  bool intervals = false;
  std::string unit;    // empty: the catalogue's
  std::string out_dir; // empty: nothing written, fit.json's text only
  std::string log_dir; // empty: out_dir
  std::string stem = kDefaultFitStem;
  bool plots = true;
  bool figures = false;     // the overlays, the parameter tables and units as data, for a face that draws them
  std::string command_line; // as fit.json records it
  // Told of what the job notices before the fit runs (columns of a sheet
  // not read); none: nothing is told.
  std::function<void(const std::string& note)> note;
};

struct FitOutcome {
  FitProblem problem;
  FitResult result;
  std::string json;    // fit.json's text
  std::string files;   // what was written, as the command line lists it; empty without out_dir
  std::string summary; // the command line's summary of the fit
  // With figures: the overlays as data, the report's parameter tables, and
  // each parameter's unit by name.
  std::vector<OverlayFigure> figures;
  std::string html;
  std::vector<std::pair<std::string, std::string>> units;
};

// The request's fit through a library loaded already (the module's), or
// through request.lib loaded for it. InputError for a request that cannot
// be posed, FitFailure and FitInterrupted as fit() throws them.
FitOutcome run_fit(Library& library, const FitRequest& request);
FitOutcome run_fit(const FitRequest& request);

} // namespace soillab
