// The files of a fit in its folder: the names a stem's fit writes, the
// digest its fit.json keeps of each, and which files of the folder an
// earlier fit wrote. A fit removes only a file a fit under its own stem
// wrote and that is still as it was written, and takes no name that a fit
// under another stem wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fit/fit.h"
#include "fit/fit_figures.h"
#include "fit/fit_report.h"

namespace soillab {

// fit.json's key beside "files": {NAME: SHA-256} of every file it lists but
// itself.
constexpr char kFileDigestsKey[] = "file_sha256";

// The names a fit under context's stem writes in its folder with these
// figures: the tests' CSVs, the script, the plots (rendered or not), the
// report and the fit's JSON.
std::vector<std::string> fit_file_names(const FitProblem& problem, const FitContext& context,
                                        const std::vector<Figure>& figures);

// Whether a fit under stem writes a file of this name: STEM.json, STEM.gp,
// its report, or STEM_*.csv, STEM_*.png, STEM_*.svg.
bool named_by_stem(const std::string& stem, const std::string& name);

// The files an earlier fit under stem wrote in dir and that are still as it
// wrote them: listed in its fit.json with a digest, named by the stem's
// rule, a regular file whose content has that digest, and listed by no fit
// under another stem.
std::vector<std::string> own_earlier_files(const std::string& dir, const std::string& stem);

// InputError naming the first of names that a fit under another stem in
// dir wrote and that is still there.
void check_names_not_taken(const std::string& dir, const std::string& stem, const std::vector<std::string>& names);

// The check a fit's set-up makes before anything runs: none of the names
// the fit of problem will write in context's folder is too long for a file
// system or another stem's.
void check_fit_names_free(const FitProblem& problem, const FitContext& context);

} // namespace soillab
