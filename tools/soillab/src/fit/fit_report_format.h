// What every output of a fit writes alike: the units of its columns and
// parameters, the digits of its tables, the texts of intervals and starts,
// the name of a test's side-by-side CSV.
#pragma once

#include <cstddef>
#include <string>

#include "fit/fit.h"
#include "fit/fit_report.h"

#ifndef SOILLAB_VERSION
#define SOILLAB_VERSION "unknown"
#endif

namespace soillab {

inline constexpr int kTableDigits = 8;
inline constexpr int kIntervalDigits = 6; // the printed table's interval ends
// A value shown without a standard error to round it by.
inline constexpr int kValueDigits = 6;

// The stress unit as written, markup included, for the figures; and as
// plain text.
std::string marked_unit_of(const FitProblem& p);
std::string unit_of(const FitProblem& p);

// A column's unit: "-" for a strain or a count, else the stress unit.
std::string unit_for(const std::string& column, const std::string& stress_unit);

// The side-by-side CSV of a test.
std::string test_csv_name(const FitContext& c, const ExperimentTest& t);

// A parameter's unit as text shows it: the catalogue's, a stress in the
// unit the user names the stresses in; empty without a catalogue.
std::string parameter_unit(const FitProblem& p, std::size_t k);

// ", K stopped early by the screening", or nothing when none was.
std::string stopped_early_text(const FitResult& result);

// Whether any free parameter has a profile interval.
bool any_interval(const FitResult& result);

// "[lo, hi]", an open side as "open".
std::string interval_text(const ProfileInterval& i, int digits);

// The whole of a file; empty when it cannot be read.
std::string read_text(const std::string& path);

} // namespace soillab
