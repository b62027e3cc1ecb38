/*
 * Holds what is known by hand about the DP and MC material models and turns a parameter set into
 * messages for the user. The ranges and the names are two tables over the same 0-based positions
 * in props, and both the refusal text and the warnings look values up through them, so a change to
 * one table has to keep the other and the position constants in step. Another model number gives
 * empty tables, and with them an empty reason and no warnings.
 */
#include "model_facts.h"

#include <cmath>
#include <functional>

#include "UsrMod.h"
#include "output.h"
#include "suggest.h"

namespace soillab {
namespace {

// Props positions (0-based) of the parameters.
constexpr int kG = 0, kNu = 1;
constexpr int kDpAlpha = 2;
constexpr int kMcPhi = 3, kMcPsi = 4;

// The bounds TaskInitState checks, as the library states them.
constexpr double kDpNuBelow = -0.000001, kDpNuAbove = 0.499999; // accepted, both included
constexpr double kMcNuBelow = -1.0, kMcNuAbove = 0.5;           // accepted between, both excluded
constexpr double kMaxAngle = 90.0;                              // excluded, either sign

struct Range {
  int index;
  const char* text; // the values accepted, as a message says them
  std::function<bool(double)> accepts;
};

// The order of the entries decides which parameter rejection_reason names when several are wrong:
// for DP nu comes before G, for MC G comes before nu. A NaN fails each of these comparisons and so
// counts as outside. The signbit test refuses an Alpha of -0.0, which v >= 0.0 alone would let
// through.
std::vector<Range> ranges(int model) {
  auto positive = [](double v) { return v > 0.0; };
  if (model == soil::kModelDP)
    return {{kNu, "from -1e-06 to 0.499999", [](double v) { return v >= kDpNuBelow && v <= kDpNuAbove; }},
            {kG, "above 0", positive},
            {kDpAlpha, "0 or more", [](double v) { return v >= 0.0 && !std::signbit(v); }}};
  if (model == soil::kModelMC)
    return {{kG, "above 0", positive},
            {kNu, "above -1 and below 0.5", [](double v) { return v > kMcNuBelow && v < kMcNuAbove; }},
            {kMcPhi, "from 0 to below 90", [](double v) { return v >= 0.0 && v < kMaxAngle; }},
            {kMcPsi, "above -90 and below 90", [](double v) { return std::fabs(v) < kMaxAngle; }}};
  return {};
}

// A position beyond the known names is shown 1-based, so index 6 becomes "7".
std::string name_of(int model, int index) {
  const std::vector<std::string> names = known_parameter_names(model);
  return index < static_cast<int>(names.size()) ? names[index] : std::to_string(index + 1);
}

} // namespace

int known_parameter_count(int model) { return static_cast<int>(known_parameter_names(model).size()); }

std::vector<std::string> known_parameter_names(int model) {
  if (model == soil::kModelDP) return {"G", "nu", "Alpha", "Beta", "C"};
  if (model == soil::kModelMC) return {"G", "nu", "C", "Phi", "Psi", "Tens"};
  return {};
}

std::string rejection_reason(int model, const std::array<double, kProps>& props) {
  const std::vector<Range> list = ranges(model);
  for (const Range& r : list)
    if (!r.accepts(props[r.index]))
      return name_of(model, r.index) + " = " + shortest_real(props[r.index]) + " is outside its allowed range (" +
             r.text + ")";
  // No ranges means a model this table does not cover, so there is no reason to give.
  if (list.empty()) return "";
  std::vector<std::string> all;
  all.reserve(list.size());
  for (const Range& r : list) all.push_back(name_of(model, r.index) + " " + r.text);
  return "it accepts " + joined(all) + ", with a G small enough that the stiffness stays finite" +
         (model == soil::kModelMC ? " and a Phi far enough below 90 for the return to resolve it" : "");
}

std::vector<std::string> parameter_warnings(int model, const std::string& model_name,
                                            const std::array<double, kProps>& given,
                                            const std::array<double, kProps>& initialised) {
  const std::vector<std::string> names = known_parameter_names(model);
  std::vector<std::string> warnings;
  // The comparison is exact, so the smallest change is reported: a DP nu given as 0.499 that comes
  // back as 0.495 yields one warning with both numbers.
  for (int k = 0; k < static_cast<int>(names.size()); ++k)
    if (given[k] != initialised[k])
      warnings.push_back("model " + model_name + " uses " + names[k] + " = " + shortest_real(initialised[k]) +
                         ", not the " + shortest_real(given[k]) + " given" +
                         (model == soil::kModelDP && k == kNu ? " (TaskInitState limits nu to 0 ... 0.495)"
                                                              : " (TaskInitState changed it)"));
  if (model == soil::kModelMC && given[kMcPsi] > given[kMcPhi])
    warnings.push_back(name_of(model, kMcPsi) + " = " + shortest_real(given[kMcPsi]) + " is larger than " +
                       name_of(model, kMcPhi) + " = " + shortest_real(given[kMcPhi]) +
                       ": the sample dilates more than its friction angle implies (allowed, but unusual)");
  return warnings;
}

} // namespace soillab
