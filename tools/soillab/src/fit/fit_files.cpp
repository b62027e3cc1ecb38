// The names a fit's files take, the fits in a folder read from their
// fit.json, and which of their files are still as they were written.
#include "fit/fit_files.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/sha256.h"
#include "fit/fit_objective.h"
#include "fit/fit_report_format.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;

// The longest file name file systems take, in bytes, and room for the
// temporary suffix (.PID-N.tmp) a file is first written under.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kTemporarySuffixBytes = 32;

// A fit.json is a few kilobytes; a larger file in the folder is no fit's.
constexpr std::uintmax_t kMaxFitJsonBytes = 16u << 20;

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What a fit.json in the folder says of the files its fit wrote.
struct FitListing {
  std::string stem;
  std::vector<std::string> files;
  std::map<std::string, std::string> digests;
};

bool regular_file(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::is_regular_file(status);
}

// The fit listing of a JSON file, when it is one: an object whose "files"
// names the file itself, as every fit.json's does.
std::optional<FitListing> fit_listing(const fs::path& json_path) {
  std::error_code error;
  if (!regular_file(json_path) || fs::file_size(json_path, error) > kMaxFitJsonBytes || error) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(read_text(json_path.string()), nullptr, false);
  if (!j.is_object() || !j.contains("files") || !j["files"].is_array()) return std::nullopt;
  FitListing listing;
  const std::string own = json_path.filename().string();
  listing.stem = own.substr(0, own.size() - 5);
  for (const nlohmann::json& name : j["files"])
    if (name.is_string()) listing.files.push_back(name.get<std::string>());
  if (std::find(listing.files.begin(), listing.files.end(), own) == listing.files.end()) return std::nullopt;
  if (j.contains(kFileDigestsKey) && j[kFileDigestsKey].is_object())
    for (auto it = j[kFileDigestsKey].begin(); it != j[kFileDigestsKey].end(); ++it)
      if (it->is_string()) listing.digests[it.key()] = it->get<std::string>();
  return listing;
}

// A part of a name between the stem and the ending: a name in the folder,
// no path in it.
bool plain_part(const std::string& part) {
  return !part.empty() && std::none_of(part.begin(), part.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || code < 0x20 || code == 0x7f;
  });
}

std::string digest_of(const fs::path& path) {
  if (!regular_file(path)) return "";
  try {
    return file_sha256(path.string());
  } catch (const InputError&) {
    return "";
  }
}

// Whether a listed file is still the one the fit wrote: its digest the
// same, or, in a fit.json written before digests were kept, the file there.
bool still_written(const fs::path& dir, const FitListing& listing, const std::string& name) {
  const auto digest = listing.digests.find(name);
  if (digest == listing.digests.end()) return regular_file(dir / name);
  return digest_of(dir / name) == digest->second;
}

} // namespace

std::vector<std::string> fit_file_names(const FitProblem& problem, const FitContext& context,
                                        const std::vector<Figure>& figures) {
  std::vector<std::string> names;
  for (const ExperimentTest& t : problem.experiment.tests) names.push_back(test_csv_name(context, t));
  names.push_back(context.stem + ".gp");
  for (const Figure& f : figures)
    for (const char* ext : {".png", ".svg"}) names.push_back(f.file_stem + ext);
  names.push_back(fit_report_name(context.stem));
  names.push_back(fit_json_name(context.stem));
  return names;
}

bool named_by_stem(const std::string& stem, const std::string& name) {
  if (name == fit_json_name(stem) || name == stem + ".gp" || name == fit_report_name(stem)) return true;
  const std::string prefix = stem + "_";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (const char* ext : {".csv", ".png", ".svg"})
    if (ends_with(name, ext) && name.size() > prefix.size() + 4)
      return plain_part(name.substr(prefix.size(), name.size() - prefix.size() - 4));
  return false;
}

namespace {

// The fits under other stems in dir, by their JSON. A folder not made yet
// holds none; one that cannot be read to its end is no reason to stop.
std::vector<FitListing> other_fits(const std::string& dir, const std::string& stem) {
  std::vector<FitListing> fits;
  const std::string own = fit_json_name(stem);
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (file == own || !ends_with(file, ".json")) continue;
    if (std::optional<FitListing> listing = fit_listing(it->path())) fits.push_back(std::move(*listing));
  }
  return fits;
}

// The fit among fits that wrote name, when it is still there as written.
const FitListing* holder(const std::string& dir, const std::vector<FitListing>& fits, const std::string& name) {
  for (const FitListing& fit : fits)
    if (std::find(fit.files.begin(), fit.files.end(), name) != fit.files.end() && still_written(dir, fit, name))
      return &fit;
  return nullptr;
}

} // namespace

std::vector<std::string> own_earlier_files(const std::string& dir, const std::string& stem) {
  std::vector<std::string> files;
  const std::optional<FitListing> listing = fit_listing(fs::path(dir) / fit_json_name(stem));
  if (!listing) return files;
  const std::vector<FitListing> others = other_fits(dir, stem);
  for (const std::string& name : listing->files)
    if (named_by_stem(stem, name) && listing->digests.count(name) && still_written(dir, *listing, name) &&
        !holder(dir, others, name))
      files.push_back(name);
  return files;
}

void check_names_not_taken(const std::string& dir, const std::string& stem, const std::vector<std::string>& names) {
  const std::vector<FitListing> others = other_fits(dir, stem);
  for (const std::string& name : names)
    if (const FitListing* fit = holder(dir, others, name))
      throw InputError("this fit would replace '" + printable((fs::path(dir) / name).string()) +
                       "', which the fit named '" + printable(fit->stem) + "' wrote (" + fit_json_name(fit->stem) +
                       " lists it): give this fit another name");
}

void check_fit_names_free(const FitProblem& problem, const FitContext& context) {
  std::vector<std::vector<std::string>> compared;
  for (const PreparedTest& t : prepared_tests(problem)) compared.push_back(t.columns);
  const std::vector<std::string> names = fit_file_names(problem, context, figures_of(problem, compared, context));
  for (const std::string& name : names)
    if (name.size() + kTemporarySuffixBytes > kMaxFileNameBytes)
      throw InputError("the fit's file name '" + printable(name) + "' is longer than " +
                       std::to_string(kMaxFileNameBytes - kTemporarySuffixBytes) +
                       " bytes, more than a file system takes with a temporary suffix: give a shorter name to the fit "
                       "or to its test");
  check_names_not_taken(context.out_dir, context.stem, names);
}

} // namespace soillab
