// Our two models as soillab knows them: recognising them in a library by
// their catalogue, their parameters' ranges, the reasons TaskInitState
// would refuse a set, and the warnings for values it accepts but changes.
#include "core/model_facts.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "UsrMod.h"
#include "core/suggest.h"
#include "base/numbers.h"

namespace soillab {
namespace {

// Props positions (0-based) of the parameters.
constexpr int kG = 0, kNu = 1;
// Positions 2, 3 and 4 mean different parameters in the two models: 2 is Alpha in DP but C in MC,
// 3 is Beta or Phi, 4 is C or Psi. Use each constant only after the model has been checked.
constexpr int kDpAlpha = 2;
constexpr int kMcPhi = 3, kMcPsi = 4;

// The bounds TaskInitState checks, as the library states them.
constexpr double kDpNuBelow = -0.000001, kDpNuAbove = 0.499999; // accepted, both included
constexpr double kMcNuBelow = -1.0, kMcNuAbove = 0.5;           // accepted between, both excluded
constexpr double kMaxAngle = 90.0;                              // excluded, either sign

// One parameter's check; index picks both the value in props and the name shown in the message.
struct Range {
  int index;
  const char* text; // the values accepted, as a message says them
  std::function<bool(double)> accepts;
};

// The order within a list matters, because rejection_reason names the first failure: with G = -5
// and nu = 0.6, DP reports nu and MC reports G. Each test is a comparison that must hold, so a NaN
// fails it. DP's Beta and C and MC's C and Tens have no range here.
std::vector<Range> ranges(OurModel ours) {
  auto positive = [](double v) { return v > 0.0; };
  // The signbit test turns away an Alpha of -0.0, which v >= 0.0 alone would let through.
  if (ours == OurModel::DP)
    return {{kNu, "from -1e-06 to 0.499999", [](double v) { return v >= kDpNuBelow && v <= kDpNuAbove; }},
            {kG, "above 0", positive},
            {kDpAlpha, "0 or more", [](double v) { return v >= 0.0 && !std::signbit(v); }}};
  if (ours == OurModel::MC)
    return {{kG, "above 0", positive},
            {kNu, "above -1 and below 0.5", [](double v) { return v > kMcNuBelow && v < kMcNuAbove; }},
            {kMcPhi, "from 0 to below 90", [](double v) { return v >= 0.0 && v < kMaxAngle; }},
            {kMcPsi, "above -90 and below 90", [](double v) { return std::fabs(v) < kMaxAngle; }}};
  // The empty list tells rejection_reason that it has nothing to say.
  return {};
}

// Our catalogue's texts; '#' is its markup.
constexpr char kStressUnit[] = "F/L^2#";
// Both lists must stay in Props order and spelled as in the catalogue: the index constants count
// along them, and our_model compares the names exactly.
const std::vector<ParamInfo> kDpParams = {
    {"G", kStressUnit}, {"nu", "-"}, {"Alpha", "-"}, {"Beta", "-"}, {"C", kStressUnit}};
const std::vector<ParamInfo> kMcParams = {{"G", kStressUnit}, {"nu", "-"},    {"C", kStressUnit},
                                          {"Phi", "deg"},     {"Psi", "deg"}, {"Tens", kStressUnit}};

// An index past the model's parameters gives its 1-based position instead, so 5 in DP becomes "6".
std::string name_of(OurModel ours, int index) {
  const std::vector<ParamInfo> params = our_model_entry(ours).params;
  return index < static_cast<int>(params.size()) ? params[index].name : std::to_string(index + 1);
}

// Lengths must agree too, so one extra or reordered parameter makes the lists differ; units are
// not compared.
bool same_names(const std::vector<ParamInfo>& a, const std::vector<ParamInfo>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ParamInfo& x, const ParamInfo& y) { return x.name == y.name; });
}

} // namespace

int our_model_number(OurModel ours) {
  return ours == OurModel::DP ? soil::kModelDP : ours == OurModel::MC ? soil::kModelMC : 0;
}

ModelInfo our_model_entry(OurModel ours) {
  if (ours == OurModel::DP) return {soil::kModelDP, "DP", kDpParams, {}};
  if (ours == OurModel::MC) return {soil::kModelMC, "MC", kMcParams, {}};
  return {};
}

// Capitals count here, unlike in choose_model.
OurModel our_model(const Library& library, int model) {
  const ModelInfo* info = library.entry(model);
  if (!info) return OurModel::None;
  for (OurModel ours : {OurModel::DP, OurModel::MC}) {
    const ModelInfo known = our_model_entry(ours);
    if (info->name == known.name && same_names(info->params, known.params)) return ours;
  }
  return OurModel::None;
}

// A library with a catalogue goes straight to its own lookup, even for "DP" or "MC". Without one,
// "mc" adopts our MC entry and returns its number, while a text such as "2" matches neither name
// and adopts nothing.
int choose_model(Library& library, const std::string& text) {
  if (!library.has_catalogue())
    for (OurModel ours : {OurModel::DP, OurModel::MC}) {
      const ModelInfo known = our_model_entry(ours);
      if (same_name_in_any_case(known.name, text)) {
        library.adopt(known);
        return known.number;
      }
    }
  return library.resolve_model(text);
}

// The caller must know that the library has no catalogue; nothing here checks it.
void adopt_our_models(Library& library) {
  for (OurModel ours : {OurModel::DP, OurModel::MC}) library.adopt(our_model_entry(ours));
}

std::string rejection_reason(OurModel ours, const std::array<double, kProps>& props) {
  const std::vector<Range> list = ranges(ours);
  for (const Range& r : list)
    if (!r.accepts(props[r.index]))
      return name_of(ours, r.index) + " = " + shortest_real(props[r.index]) + " is outside its allowed range (" +
             r.text + ")";
  if (list.empty()) return "";
  std::vector<std::string> all;
  all.reserve(list.size());
  for (const Range& r : list) all.push_back(name_of(ours, r.index) + " " + r.text);
  // Reached only when every listed value passed, so the cause must lie outside the single ranges.
  return "it accepts " + joined(all) + ", with a G small enough that the stiffness stays finite" +
         (ours == OurModel::MC ? " and a Phi far enough below 90 for the return to resolve it" : "");
}

std::vector<std::string> parameter_warnings(OurModel ours, const std::string& model_name,
                                            const std::array<double, kProps>& given,
                                            const std::array<double, kProps>& initialised) {
  const std::vector<ParamInfo> params = our_model_entry(ours).params;
  std::vector<std::string> warnings;
  // The comparison is exact, so even a change in the last digit is reported. A DP nu of 0.499 is
  // accepted but limited to 0.495, and the warning shows both.
  for (int k = 0; k < static_cast<int>(params.size()); ++k)
    if (given[k] != initialised[k])
      warnings.push_back("model " + model_name + " uses " + params[k].name + " = " + shortest_real(initialised[k]) +
                         ", not the " + shortest_real(given[k]) + " given" +
                         (ours == OurModel::DP && k == kNu ? " (TaskInitState limits nu to 0 ... 0.495)"
                                                           : " (TaskInitState changed it)"));
  // The model test comes first because these positions hold Beta and C in DP. Equal angles give no
  // warning: Phi = 30 with Psi = 30 passes quietly, Psi = 35 does not.
  if (ours == OurModel::MC && given[kMcPsi] > given[kMcPhi])
    warnings.push_back(name_of(ours, kMcPsi) + " = " + shortest_real(given[kMcPsi]) + " is larger than " +
                       name_of(ours, kMcPhi) + " = " + shortest_real(given[kMcPhi]) +
                       ": the sample dilates more than its friction angle implies (allowed, but unusual)");
  return warnings;
}

} // namespace soillab
