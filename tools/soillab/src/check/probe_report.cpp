// The probe's results as a person reads them (the table of findings and
// the information) and as probe.json holds them.
#include "check/probe.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/errors.h"

namespace soillab {

std::vector<FindingKind> finding_kinds(const ProbeResult& result) {
  std::vector<FindingKind> kinds;
  for (const ProbeCase& c : result.cases)
    for (const ProbeEntry& f : c.findings) {
      auto k = std::find_if(kinds.begin(), kinds.end(), [&](const FindingKind& x) { return x.kind == f.kind; });
      if (k == kinds.end()) {
        kinds.push_back({f.kind, 0, c.group + ": " + c.name, f.text});
        k = kinds.end() - 1;
      }
      ++k->count;
    }
  return kinds;
}

void print_probe(const ProbeResult& result, const Library& library, const ProbeOptions& o, std::ostream& out) {
  double seconds = 0.0;
  for (const ProbeCase& c : result.cases) seconds += c.seconds;
  out << "probe " << library.path() << ", model " << library.model_label(o.model) << ": " << result.cases.size()
      << " cases in " << std::fixed << std::setprecision(1) << seconds << " s, " << result.findings()
      << (result.findings() == 1 ? " finding" : " findings") << '\n';
  out.unsetf(std::ios::floatfield);
  const std::vector<FindingKind> kinds = finding_kinds(result);
  if (!kinds.empty()) {
    // One line per kind: how many, and the first case that shows it; every
    // finding is in probe.json.
    std::size_t width = 7;
    for (const FindingKind& k : kinds) width = std::max(width, k.kind.size());
    out << '\n'
        << std::left << std::setw(static_cast<int>(width)) << "finding"
        << "  " << std::setw(6) << "count"
        << "first case\n";
    for (const FindingKind& k : kinds)
      out << std::setw(static_cast<int>(width)) << k.kind << "  " << std::setw(6) << k.count << k.first_case << ": "
          << k.first_text << '\n';
    out << std::right;
    if (kinds.size() < result.findings()) out << "(every finding of every case is in probe.json)\n";
  }
  std::vector<std::string> info;
  std::size_t aborted = 0;
  for (const ProbeCase& c : result.cases) {
    if (c.outcome == "aborted") ++aborted;
    for (const std::string& n : c.notes) info.push_back(c.group + ": " + c.name + ": " + n);
  }
  out << "\ninformation: " << aborted << " cases ended with AbortFlag (the library refused them)\n";
  for (const std::string& line : info) out << "  " << line << '\n';
}

std::string write_probe_json(const ProbeResult& result, const Library& library, const ProbeOptions& o) {
  nlohmann::ordered_json j;
  j["library"] = library.path();
  j["exports"] = library.export_set();
  j["model"] = library.model_label(o.model);
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  for (std::size_t k = 0; k < o.param_names.size(); ++k) params[o.param_names[k]] = o.props[k];
  j["parameters"] = params;
  j["p0"] = o.p0;
  j["time_limit"] = o.time_limit;
  j["threads"] = o.threads;
  j["findings"] = result.findings();
  nlohmann::ordered_json kinds = nlohmann::ordered_json::array();
  for (const FindingKind& k : finding_kinds(result))
    kinds.push_back({{"kind", k.kind}, {"count", k.count}, {"first_case", k.first_case}, {"text", k.first_text}});
  j["kinds"] = kinds;
  nlohmann::ordered_json cases = nlohmann::ordered_json::array();
  for (const ProbeCase& c : result.cases) {
    nlohmann::ordered_json e;
    e["group"] = c.group;
    e["name"] = c.name;
    e["outcome"] = c.outcome;
    e["detail"] = c.detail;
    e["seconds"] = c.seconds;
    e["calls"] = c.calls;
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const ProbeEntry& f : c.findings) findings.push_back({{"kind", f.kind}, {"text", f.text}});
    e["findings"] = findings;
    e["notes"] = c.notes;
    cases.push_back(e);
  }
  j["cases"] = cases;
  // Whole or not at all, under a name of this run's own renamed into place:
  // never through a link planted at probe.json, never cut short by a full disk.
  std::string file = o.out_dir + "/probe.json";
  // A path given in bytes that are not UTF-8 is kept readable rather than refused.
  write_file_atomic(file, j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  return file;
}

} // namespace soillab
