// What a fit leaves behind, put together: fit.json, the table on standard
// output with values rounded to their errors, and the writing of every file
// under a temporary name, the overlays rendered, the earlier fit's files
// replaced.
#include "fit/fit_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/library.h"
#include "fit/fit_figures.h"
#include "fit/fit_files.h"
#include "fit/fit_report_format.h"
#include "fit/fit_report_html.h"
#include "base/atomic_file.h"
#include "io/file_names.h"
#include "io/gnuplot_text.h"
#include "base/name_lock.h"
#include "base/numbers.h"
#include "base/process.h"
#include "base/sha256.h"

namespace soillab {
namespace {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

constexpr char kGnuplot[] = "gnuplot";
// A standard error is worth two significant digits; its value is shown to
// the same decimal place.
constexpr int kErrorDigits = 2;
// The value and error columns of the table: at least this wide, and always
// two spaces wider than their widest entry.
constexpr std::size_t kValueColumn = 18;
constexpr std::size_t kColumnGap = 2;

// The error_code overload keeps a failed removal from throwing, and a file that is already gone is
// no error, so this can run inside a catch block or on a plot that was never written.
void remove_quietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

} // namespace

// The error alone fixes the number of decimals, and the value follows it. With 1.23456 and 0.0471,
// log10 of the error floors to -2, place becomes -3, and the texts are "1.235" and "0.047".
std::pair<std::string, std::string> value_and_error_text(double value, double error) {
  // Written as a negation so that a NaN error lands here as well as zero and negative ones. None
  // of them has a usable logarithm, so both numbers are formatted on their own, without a shared
  // decimal place.
  if (!(error > 0.0) || !std::isfinite(error) || !std::isfinite(value))
    return {format_real(value, kValueDigits), format_real(error, kErrorDigits)};
  // The decimal place of the error's second significant digit, never left
  // of the units: 234.17 is shown as 234, 0.012345 as 0.012.
  const int place = std::min(static_cast<int>(std::floor(std::log10(error))) - (kErrorDigits - 1), 0);
  const int decimals = -place;
  // Under std::fixed the precision counts digits after the point, so trailing zeros stay and both
  // texts end at the same decimal place.
  auto fixed = [decimals](double v) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(decimals) << v;
    return s.str();
  };
  // place is at most 0, so unit is 1 or a negative power of ten, and rounding to it never drops
  // digits left of the point.
  const double unit = std::pow(10.0, place);
  // The place is taken from the error before rounding, so an error that rounds up to the next
  // power of ten shows one digit more: 0.0996 gives place -3 and the text "0.100".
  std::string e = fixed(std::round(error / unit) * unit);
  std::string v = fixed(std::round(value / unit) * unit);
  // A small negative value can round to negative zero, which prints with its sign: -0.0004 with an
  // error of 0.012 would read "-0.000". A text made only of minus, zeros and point is therefore
  // printed again from plain zero.
  if (v.find_first_not_of("-0.") == std::string::npos) v = fixed(0.0); // no "-0.00"
  return {v, e};
}

// Builds the whole text in memory and writes nothing. Keys appear in the order they are assigned
// here, because ordered_json keeps insertion order. An absent optional becomes null, so a reader
// can tell "not determined" from a number.
std::string fit_json(const FitProblem& problem, const FitResult& result, const FitContext& context,
                     const std::vector<std::string>& files,
                     const std::vector<std::pair<std::string, std::string>>& digests) {
  ordered_json j;
  j["soillab"] = SOILLAB_VERSION;
  j["model"] = problem.library->model_label(problem.model);
  j["model_number"] = problem.model;
  j["library"] = problem.library->path();
  j["library_sha256"] = problem.library->sha256();
  j["export_set"] = problem.library->export_set();
  j["stress_unit"] = unit_of(problem);
  j["unit"] = problem.unit.empty() ? ordered_json() : ordered_json(problem.unit); // as --unit named it
  j["experiment"] = problem.experiment.file;
  ordered_json parameters = ordered_json::object(), fixed = ordered_json::array();
  // result.props is indexed like param_names and covers every parameter, free or not. A parameter
  // counts as fixed when no entry of problem.free carries its index.
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    parameters[problem.param_names[k]] = result.props[k];
    if (std::none_of(problem.free.begin(), problem.free.end(),
                     [&](const FreeParameter& p) { return p.index == static_cast<int>(k); }))
      fixed.push_back(problem.param_names[k]);
  }
  j["parameters"] = parameters;
  j["fixed"] = fixed;
  ordered_json free = ordered_json::object();
  // Here k counts free parameters, not all of them: values, stderr_of, at_bound and intervals
  // follow the order of problem.free, unlike props above.
  for (std::size_t k = 0; k < problem.free.size(); ++k) {
    const FreeParameter& p = problem.free[k];
    ordered_json f;
    f["value"] = result.values[k];
    f["stderr"] = result.stderr_of[k] ? ordered_json(*result.stderr_of[k]) : ordered_json();
    f["lo"] = p.lo;
    f["hi"] = p.hi;
    f["at_bound"] = static_cast<bool>(result.at_bound[k]);
    // intervals may be shorter than the list of free parameters, so the size is checked first. The
    // key is left out when no interval was computed, while a computed interval with an open side
    // has null at that end.
    if (k < result.intervals.size() && result.intervals[k].computed) {
      const ProfileInterval& i = result.intervals[k];
      f["interval"] = {i.lo ? ordered_json(*i.lo) : ordered_json(), i.hi ? ordered_json(*i.hi) : ordered_json()};
    }
    free[p.name] = f;
  }
  j["free"] = free;
  // Writes a matrix as an array of rows. The JSON library dumps a NaN or infinite entry as null.
  auto rows_of = [](const Eigen::MatrixXd& m) {
    ordered_json rows = ordered_json::array();
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
      ordered_json row = ordered_json::array();
      for (Eigen::Index c = 0; c < m.cols(); ++c) row.push_back(m(i, c));
      rows.push_back(row);
    }
    return rows;
  };
  // Each inner pair starts with a string, so the JSON library reads the braces as an object with
  // two keys. Both matrices share one list of names for their rows and columns.
  j["correlation"] = {{"names", result.correlated_names}, {"matrix", rows_of(result.correlation)}};
  j["covariance"] = {{"names", result.correlated_names}, {"matrix", rows_of(result.covariance)}};
  ordered_json tests = ordered_json::array();
  // result.tests and experiment.tests run in parallel: the fitted columns at ti belong to the
  // experiment's test at ti.
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti) {
    const ExperimentTest& t = problem.experiment.tests[ti];
    ordered_json test, rms = ordered_json::object(), scale = ordered_json::object();
    test["data"] = t.data_file;
    test["test"] = t.kind_name;
    test["label"] = t.label;
    if (takes_p0(t.kind)) test["p0"] = t.p0;
    test["undrained"] = t.undrained;
    test["weight"] = t.weight;
    // set_index and set are parallel as well: the index picks the parameter's name, and the second
    // member of the set entry gives the value this test uses for it.
    ordered_json own = ordered_json::object();
    for (std::size_t s = 0; s < t.set_index.size(); ++s)
      own[problem.param_names[static_cast<std::size_t>(t.set_index[s])]] = t.set[s].second;
    test["set"] = own;
    test["points"] = t.data.rows();
    for (const ColumnFit& c : result.tests[ti].columns) {
      rms[c.name] = c.rms;
      scale[c.name] = c.scale;
    }
    test["rms"] = rms;
    test["scale"] = scale;
    test["file"] = test_csv_name(context, t);
    tests.push_back(test);
  }
  j["tests"] = tests;
  j["objective"] = result.objective;
  j["evaluations"] = result.evaluations;
  j["infeasible_evaluations"] = result.infeasible;
  // One entry per start, in order, with null for a start that has no objective, so positions still
  // identify the starts.
  ordered_json objectives = ordered_json::array();
  for (const std::optional<double>& o : result.start_objectives)
    objectives.push_back(o ? ordered_json(*o) : ordered_json());
  // Lists the starts by number, counted from 1: flags of false, true, false, true give [2, 4].
  ordered_json stopped = ordered_json::array();
  for (std::size_t k = 0; k < result.stopped_early.size(); ++k)
    if (result.stopped_early[k]) stopped.push_back(k + 1);
  j["starts"] = {{"run", result.starts_run},
                 {"reached_best", result.reached_best},
                 {"objectives", objectives},
                 {"stopped_early", stopped}};
  j["converged"] = result.converged;
  j["stopped"] = result.stopped;
  {
    const StepCheck& c = result.step_check;
    ordered_json check;
    check["made"] = c.made;
    check["passed"] = c.passed;
    // The figures of the check are written only when it was made and left values. Otherwise just
    // the two flags and a possible note appear, and c.values is not indexed.
    if (c.made && !c.values.empty()) {
      check["substeps"] = "twice each test's";
      check["objective"] = c.objective;
      check["objective_limit"] = c.objective_limit;
      check["objective_moved"] = c.objective_moved;
      ordered_json values = ordered_json::object();
      for (std::size_t k = 0; k < problem.free.size(); ++k) values[problem.free[k].name] = c.values[k];
      check["values"] = values;
      check["moved"] = c.moved;
    }
    if (!c.note.empty()) check["note"] = c.note;
    j["step_check"] = check;
  }
  j["warnings"] = result.warnings;
  j["seconds"] = result.seconds;
  j["command"] = context.command_line;
  // With the default empty arguments neither list is written, so the same function also gives the
  // JSON of a fit that has no files.
  if (!files.empty()) j["files"] = files;
  if (!digests.empty()) {
    ordered_json listed = ordered_json::object();
    for (const auto& [name, digest] : digests) listed[name] = digest;
    j[kFileDigestsKey] = listed;
  }
  return j.dump(2) + "\n";
}

// Works in two passes over the parameters: the first makes the texts and measures them, the second
// prints them in columns of the widths found.
void print_fit_summary(const FitProblem& problem, const FitResult& result, std::ostream& out) {
  std::size_t values = 0;
  for (const TestFit& t : result.tests)
    for (const ColumnFit& c : t.columns) values += c.measured.size();
  out << "fit of model " << problem.library->model_label(problem.model) << " to " << result.tests.size() << " tests ("
      << values << " compared values), " << problem.library->path() << ", stresses in " << unit_of(problem) << '\n';
  // Each parameter's value and error texts first: the columns are as wide
  // as their widest entry needs.
  std::vector<std::pair<std::string, std::string>> texts;
  std::size_t value_width = kValueColumn, error_width = kValueColumn;
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    const auto free = std::find_if(problem.free.begin(), problem.free.end(),
                                   [&](const FreeParameter& p) { return p.index == static_cast<int>(k); });
    std::pair<std::string, std::string> t;
    if (free == problem.free.end()) {
      t = {shortest_real(result.props[k]), "fixed"};
    } else {
      const std::size_t j = static_cast<std::size_t>(free - problem.free.begin());
      // Without a standard error the value gets a fixed number of digits, and the error column
      // gives the reason in words: a parameter on its bound, or one the data leave undetermined.
      if (result.stderr_of[j]) {
        t = value_and_error_text(result.props[k], *result.stderr_of[j]);
        t.second = "+- " + t.second;
      } else {
        t = {format_real(result.props[k], kValueDigits), result.at_bound[j] ? "at bound" : "undetermined"};
      }
    }
    value_width = std::max(value_width, t.first.size() + kColumnGap);
    error_width = std::max(error_width, t.second.size() + kColumnGap);
    texts.push_back(t);
  }
  const int vw = static_cast<int>(value_width), ew = static_cast<int>(error_width);
  // setw applies to the next item only, while left and right stay in force until changed. Each row
  // therefore sets the alignment again before its numbers.
  out << "  " << std::left << std::setw(12) << "parameter" << std::right << std::setw(vw) << "value" << std::setw(ew)
      << "+- stderr" << std::setw(14) << "lo" << std::setw(14) << "hi";
  const bool intervals = any_interval(result);
  if (intervals) out << "  95 % profile interval";
  out << '\n';
  for (std::size_t k = 0; k < problem.param_names.size(); ++k) {
    const auto free = std::find_if(problem.free.begin(), problem.free.end(),
                                   [&](const FreeParameter& p) { return p.index == static_cast<int>(k); });
    out << "  " << std::left << std::setw(12) << problem.param_names[k] << std::right << std::setw(vw) << texts[k].first
        << std::setw(ew) << texts[k].second;
    if (free == problem.free.end()) {
      out << '\n';
      continue;
    }
    // The position in problem.free, not k, indexes the intervals.
    const std::size_t j = static_cast<std::size_t>(free - problem.free.begin());
    out << std::setw(14) << shortest_real(free->lo) << std::setw(14) << shortest_real(free->hi);
    if (intervals && j < result.intervals.size()) out << "  " << interval_text(result.intervals[j], kIntervalDigits);
    out << '\n';
  }
  for (const ExperimentTest& t : problem.experiment.tests) {
    if (t.set_index.empty()) continue;
    out << "  " << std::left << std::setw(24) << t.label << std::right << "set";
    for (std::size_t s = 0; s < t.set_index.size(); ++s)
      out << (s ? ", " : " ") << problem.param_names[static_cast<std::size_t>(t.set_index[s])] << ' '
          << shortest_real(t.set[s].second);
    out << '\n';
  }
  // One row follows per compared column, so a test with several columns repeats its label. The
  // points are the measured values of that column.
  out << "  " << std::left << std::setw(24) << "test" << std::setw(10) << "column" << std::right << std::setw(18)
      << "RMS" << std::setw(8) << "points" << '\n';
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti)
    for (const ColumnFit& c : result.tests[ti].columns)
      out << "  " << std::left << std::setw(24) << problem.experiment.tests[ti].label << std::setw(10) << c.name
          << std::right << std::setw(18) << format_real(c.rms, 6) << std::setw(8) << c.measured.size() << '\n';
  out << "  objective " << format_real(result.objective, kTableDigits) << ", " << result.evaluations << " evaluations, "
      << result.reached_best << " of " << result.starts_run << " starts reached the best" << stopped_early_text(result)
      << ", " << (result.converged ? "converged" : "NOT converged") << " (" << result.stopped << "), "
      << format_real(result.seconds, 3) << " s\n";
  for (const std::string& w : result.warnings) out << "  warning: " << w << '\n';
}

std::string fit_json_name(const std::string& stem) { return stem + ".json"; }

std::string fit_report_name(const std::string& stem) {
  return stem == kDefaultFitStem ? "report.html" : stem + "_report.html";
}

// The steps depend on their order: the CSVs and the script are staged before gnuplot reads them,
// the plots exist before the report takes them in, and fit.json comes last because it lists the
// digests of all the others.
std::string write_fit_outputs(const FitProblem& problem, const FitResult& result, const FitContext& context,
                              std::string* json_written) {
  const fs::path dir(context.out_dir);
  // Fits into one folder under one stem take turns, and the files of the
  // earlier one go as this one's take their place; fits under other stems
  // are left alone.
  const NameLock lock(context.out_dir, context.stem);
  const std::string json_name = fit_json_name(context.stem);
  const std::vector<Figure> figures = figures_of(problem, result, context);
  check_names_not_taken(context.out_dir, context.stem, fit_file_names(problem, context, figures));
  // Collected before anything is committed, since the digests that identify the earlier fit's
  // files are in the fit.json this run replaces.
  const std::vector<std::string> earlier = own_earlier_files(context.out_dir, context.stem);
  // One suffix for every temporary: the script reads the CSVs and writes
  // the plots under it.
  const std::string suffix = temporary_suffix();
  std::vector<std::pair<std::string, std::string>> pending; // temporary, final
  std::vector<std::string> names;                           // the final names in the folder
  std::vector<std::pair<std::string, std::string>> digests; // of each but fit.json
  // Writes one text under its temporary name and records it for the commit. An InputError removes
  // every temporary recorded so far before it goes on to the caller, so a failed write leaves the
  // final names untouched.
  auto stage = [&](const std::string& name, const std::string& text) {
    const std::string final_path = (dir / name).string();
    try {
      pending.emplace_back(write_temporary(final_path, text, suffix), final_path);
      names.push_back(name);
      // fit.json cannot contain its own digest, so it is the one file left out.
      if (name != json_name) digests.emplace_back(name, sha256_hex(text));
    } catch (const InputError&) {
      for (const auto& p : pending) remove_quietly(p.first);
      throw;
    }
  };
  for (std::size_t ti = 0; ti < result.tests.size(); ++ti)
    stage(test_csv_name(context, problem.experiment.tests[ti]), side_by_side_csv(problem, result, ti));
  stage(context.stem + ".gp", overlay_script(problem, context, figures));

  std::vector<std::string> svg_files;
  std::string note;
  if (!context.plots) {
    note = "plots not asked for";
  } else if (!program_available(kGnuplot)) {
    note = "gnuplot was not found";
  } else {
    const std::string messages = (dir / (context.stem + ".gp.log" + suffix)).string();
    // gnuplot runs inside the output folder, so the script goes by its bare name. The suffix is
    // handed over as a gnuplot variable set before the script is loaded.
    const bool rendered = run_program(kGnuplot, {"-e", "suffix=" + gp_string(suffix), context.stem + ".gp" + suffix},
                                      context.out_dir, messages);
    if (!rendered) {
      std::ifstream remarks(messages);
      std::cerr << remarks.rdbuf();
      note = "gnuplot failed";
    }
    remove_quietly(messages);
    // gnuplot writes the plots itself, so they bypass stage and are recorded here. After a failed
    // run any partial plots are removed instead, and the fit goes on without them.
    for (const Figure& f : figures)
      for (const char* ext : {".png", ".svg"}) {
        const std::string final_path = (dir / (f.file_stem + ext)).string();
        if (rendered) {
          pending.emplace_back(final_path + suffix, final_path);
          names.push_back(f.file_stem + ext);
          digests.emplace_back(f.file_stem + ext, file_sha256(final_path + suffix));
        } else {
          remove_quietly(final_path + suffix);
        }
        // The report is built before the commit, so it gets the temporary paths of the SVGs.
        // Without plots the list stays empty.
        if (rendered && std::string(ext) == ".svg") svg_files.push_back(final_path + suffix);
      }
  }
  stage(fit_report_name(context.stem), report_html(problem, result, context, figures, svg_files));
  // Added before the text is built, so that the list in fit.json includes fit.json itself. stage
  // adds the name a second time, which does not matter to the lookup further down.
  names.push_back(json_name);
  const std::string json_text = fit_json(problem, result, context, names, digests);
  stage(json_name, json_text);
  if (json_written) *json_written = json_text;

  std::string files;
  // Commits in the order of staging, so fit.json takes its final name after every file it lists.
  for (const auto& [temporary, final_path] : pending) {
    commit_file(temporary, final_path);
    files += (files.empty() ? "" : " ") + final_path;
  }
  // What this fit reads stays, whatever the fit before wrote under its name.
  auto read_by_this_fit = [&](const fs::path& file) {
    std::vector<std::string> inputs = {problem.experiment.file};
    for (const ExperimentTest& t : problem.experiment.tests) {
      inputs.push_back(t.data_file);
      if (!t.path_file.empty()) inputs.push_back(t.path_file);
      for (const std::string& table : table_files(t.run_path)) inputs.push_back(table);
    }
    std::error_code error;
    // Compares the files themselves rather than their spelling, so a relative path or a link to
    // the same file still matches. With the error_code overload, a path that cannot be examined
    // counts as no match instead of throwing.
    return std::any_of(inputs.begin(), inputs.end(),
                       [&](const std::string& input) { return fs::equivalent(file, input, error); });
  };
  // Runs after the commit and removes an earlier file only when this fit neither wrote that name
  // nor reads the file as input. Fitting again without plots thus clears the old plots.
  for (const std::string& name : earlier)
    if (std::find(names.begin(), names.end(), name) == names.end() && !read_by_this_fit(dir / name))
      remove_quietly((dir / name).string());
  std::string text = "files         " + files;
  // The note is set only when no plots were rendered, and the text then ends with the command that
  // draws them from the committed script.
  if (!note.empty())
    text += "\n              " + note + ": render the overlays with  cd '" + context.out_dir + "' && gnuplot " +
            context.stem + ".gp";
  return text;
}

} // namespace soillab
