// What a fit leaves behind: fit.json, the measured and fitted values side by
// side per test, overlay plots per observed quantity, a self-contained HTML
// report, and the table on standard output.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "fit/fit.h"

namespace soillab {

// The stem of a fit's files unless --name gives another.
constexpr char kDefaultFitStem[] = "fit";

struct FitContext {
  std::string command_line;
  std::string out_dir;
  std::string stem = kDefaultFitStem;
  bool plots = true;
};

// The files a fit under STEM writes beside its per-test files: STEM.json,
// and STEM_report.html, or report.html for the default stem.
std::string fit_json_name(const std::string& stem);
std::string fit_report_name(const std::string& stem);

// Every file goes under a temporary name first; the final names are taken
// only once all are complete, so an earlier fit's files stay whole until then.
// The files of the earlier fit under the stem that this one does not write
// are then removed, each only if it is still as that fit wrote it (by the
// digest its fit.json keeps): a stem holds one fit. InputError, before any
// file is replaced, when a name is one a fit under another stem wrote.
// Returns the list of files written; json_written, when given, receives
// the text of the fit.json written.
std::string write_fit_outputs(const FitProblem& problem, const FitResult& result, const FitContext& context,
                              std::string* json_written = nullptr);

// files: the names in the folder the fit writes, fit.json among them;
// listed under "files" unless empty.
// digests: the SHA-256 of each of them but fit.json, beside the list.
std::string fit_json(const FitProblem& problem, const FitResult& result, const FitContext& context,
                     const std::vector<std::string>& files = {},
                     const std::vector<std::pair<std::string, std::string>>& digests = {});

// A value and its standard error as text, to the digits the error
// supports: the error to two significant digits, the value to the same
// decimal place, neither to fewer than whole units (10914.368 +- 234.17 is
// "10914", "234"; 0.30071 +- 0.012345 is "0.301", "0.012").
std::pair<std::string, std::string> value_and_error_text(double value, double error);

void print_fit_summary(const FitProblem& problem, const FitResult& result, std::ostream& out);

} // namespace soillab
