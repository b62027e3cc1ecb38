// The path-file reader: the JSON of a path checked key by key (unknown keys
// named with the nearest allowed one, numbers bounded, stages numbered as
// 2.1.3 within repeat blocks) and turned into the stages the runner takes.
#include "io/path_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "core/suggest.h"
#include "base/input_file.h"
#include "base/numbers.h"
#include "io/stage_table.h"
#include "base/strict_json.h"

namespace soillab {

namespace {

using nlohmann::json;

// Repeat counts of a block.
constexpr long long kMaxRepeat = 1000000;
// Repeat blocks within repeat blocks: reading, counting and running a path
// go down the blocks one call deeper each, and a cyclic programme needs a
// few levels, not thousands.
constexpr long long kMaxRepeatNesting = 64;

// An unknown component: its message names the component and stands alone.
struct UnknownComponent : InputError {
  using InputError::InputError;
};

// The position found is used directly as the index into the six-component arrays, so the order of
// kComponentNames is the order of every stress and strain read here. The match is exact. A failure
// throws UnknownComponent rather than a plain InputError, which lets stages() pass it on without a
// stage number.
int component_index(const std::string& key) {
  for (int k = 0; k < kComponents; ++k)
    if (key == kComponentNames[k]) return k;
  throw UnknownComponent("unknown component '" + printable(key) + "' (use 11, 22, 33, 12, 23 or 31)");
}

// The finite test has to come before the size test: a NaN compares false with kMaxMagnitude and
// would otherwise pass.
double number(const json& j, const std::string& where) {
  if (!j.is_number()) throw InputError(where + " must be a number");
  const double v = j.get<double>();
  if (!std::isfinite(v)) throw InputError(where + " must be finite");
  if (std::fabs(v) > kMaxMagnitude) throw InputError(where + " must be at most " + max_magnitude_text() + " in size");
  return v;
}

// "steps" of a stage: a whole number, written as an integer or in exponent
// form (1e3), and within the bounds whatever its size.
int stage_steps(const json& j) {
  // The JSON library holds 1e3 as a floating-point number, so the type alone cannot decide: 1000.0
  // equals its floor and passes, 2.5 does not.
  if (!j.is_number() || (j.is_number_float() && j.get<double>() != std::floor(j.get<double>())))
    throw InputError("\"steps\" must be an integer");
  // Unsigned is asked first because is_number_integer() is true for unsigned values as well, and a
  // value above the long long range would be misread there. Each branch keeps the number's own
  // form for the message.
  if (j.is_number_unsigned()) {
    const auto steps = j.get<unsigned long long>();
    require_steps(static_cast<double>(steps), std::to_string(steps));
  } else if (j.is_number_integer()) {
    const auto steps = j.get<long long>();
    require_steps(static_cast<double>(steps), std::to_string(steps));
  } else {
    require_steps(j.get<double>(), format_real(j.get<double>()));
  }
  // The cast relies on the bounds check above, since converting a double outside the range of int
  // is undefined.
  return static_cast<int>(j.get<double>());
}

// kPathKeys and kStageKeys only feed the message for an unknown key; the keys themselves are
// recognised by the if chains in parse_path() and stage(), so a new key belongs in both places.
// The table, block and hold lists are searched directly and decide what is accepted.
const std::vector<std::string> kPathKeys = {"name", "undrained", "p0", "initial_stress", "stages"};
const std::vector<std::string> kStageKeys = {"steps", "strain", "stress", "hold", "ratio"};
const std::vector<std::string> kTableKeys = {"table", "substeps"};
const std::vector<std::string> kBlockKeys = {"repeat", "stages"};
const std::vector<std::string> kHoldKeys = {"p'", "q"};

std::string unknown_key(const std::string& key, const std::vector<std::string>& keys) {
  return "unknown key \"" + printable(key) + "\"" + did_you_mean(key, keys) + " (use " + joined(keys) + ")";
}

// A count in a path file ("steps", "substeps", "repeat"): a whole number,
// written as an integer or in exponent form (1e3), from 1 to most.
long long whole_count(const json& j, const std::string& key, long long most) {
  const std::string range = "from 1 to " + std::to_string(most);
  if (!j.is_number() || (j.is_number_float() && j.get<double>() != std::floor(j.get<double>())))
    throw InputError("\"" + key + "\" must be a whole number " + range);
  // The comparison is made in double, so that a count such as 1e300 is refused before anything is
  // narrowed to an integer.
  const double v = j.is_number_unsigned() ? static_cast<double>(j.get<unsigned long long>()) : j.get<double>();
  // Written as a negated range, so that a NaN would fail it too.
  if (!(v >= 1.0 && v <= static_cast<double>(most)))
    throw InputError("\"" + key + "\" must be a whole number " + range + " (got " +
                     (j.is_number_float() ? shortest_real(v) : j.dump()) + ")");
  return static_cast<long long>(v);
}

// Turns the JSON stages into Stage values by recursion: stages() hands each repeat block to
// block(), which calls stages() again for the inner list. The nesting level is not stored but read
// from the stage number passed down.
class PathReader {
 public:
  explicit PathReader(std::string base_dir) : base_dir_(std::move(base_dir)) {}

  std::vector<Stage> stages(const json& list, const std::string& prefix) {
    if (!list.is_array() || list.empty())
      throw InputError((prefix.empty() ? "" : "stage " + prefix + ": ") + "\"stages\" must be a non-empty array");
    std::vector<Stage> out;
    int index = 0;
    for (const json& js : list) {
      // Numbers start at 1 on each level: the third stage inside block 2.1 has the prefix "2.1"
      // and becomes "2.1.3", while an empty prefix gives plain "3".
      const std::string number = prefix + (prefix.empty() ? "" : ".") + std::to_string(++index);
      const std::string where = "stage " + number;
      if (!js.is_object()) throw InputError(where + " must be an object");
      try {
        // "stages" without "repeat" still goes to block(), whose message says that "repeat" is
        // missing. If "steps" is there too, stage() takes it and names "stages" as the unknown
        // key. "repeat" is tested before "table", so a block that also holds a table is refused by
        // block().
        if (js.contains("repeat") || (js.contains("stages") && !js.contains("steps")))
          out.push_back(block(js, number));
        else if (js.contains("table"))
          out.push_back(table_stage(js));
        else
          out.push_back(stage(js));
      } catch (const UnknownComponent&) {
        // This handler must stand before the one for InputError, its base class, which would
        // otherwise catch it and put the stage number in front.
        throw;
      } catch (const InputError& e) {
        // rfind with position 0 tests only the start of the text. An error in stage 2.1 reaches
        // the level of stage 2 as "stage 2.1: ..." and goes on unchanged. A new message that
        // itself begins with "stage " would therefore get no number.
        const std::string what = e.what();
        // Messages of a nested stage carry its own place already.
        throw InputError(what.rfind("stage ", 0) == 0 ? what : where + ": " + what);
      }
    }
    return out;
  }

 private:
  Stage block(const json& js, const std::string& number) {
    // Unknown keys are reported before missing ones, so a misspelt "repeat" brings a suggestion
    // instead of the message that it is needed.
    Stage s;
    for (auto it = js.begin(); it != js.end(); ++it)
      if (std::find(kBlockKeys.begin(), kBlockKeys.end(), it.key()) == kBlockKeys.end())
        throw InputError(unknown_key(it.key(), kBlockKeys) + " in a repeat block");
    if (!js.contains("repeat")) throw InputError("a block of \"stages\" needs \"repeat\": how often it runs");
    if (!js.contains("stages")) throw InputError("a repeat block needs \"stages\": the stages it runs");
    // A block's number has one part per level: 2.1.3 is three deep.
    if (std::count(number.begin(), number.end(), '.') >= kMaxRepeatNesting)
      throw InputError("repeat blocks nest at most " + std::to_string(kMaxRepeatNesting) + " deep");
    s.repeat = static_cast<int>(whole_count(js["repeat"], "repeat", kMaxRepeat));
    // The depth is tested before this call goes one level down. A top-level block has no dot in
    // its number, so 64 levels pass and a block with 64 dots is refused.
    s.block = stages(js["stages"], number);
    return s;
  }

  Stage table_stage(const json& js) {
    Stage s;
    for (auto it = js.begin(); it != js.end(); ++it) {
      const std::string& key = it.key();
      // These keys are valid in a plain stage, so they get messages of their own before the
      // general test, which would only call them unknown.
      if (key == "steps")
        throw InputError("a table's rows are its steps: give \"substeps\" to divide each row, not \"steps\"");
      if (key == "strain" || key == "stress" || key == "hold" || key == "ratio")
        throw InputError("\"" + key + "\" does not go with \"table\": the table's columns control the stage");
      if (std::find(kTableKeys.begin(), kTableKeys.end(), key) == kTableKeys.end())
        throw InputError(unknown_key(key, kTableKeys));
    }
    // Reading a missing key of a const json object is undefined; this is sound because stages()
    // calls table_stage() only when "table" is present.
    const json& file = js["table"];
    if (!file.is_string() || file.get<std::string>().empty())
      throw InputError("\"table\" must name a CSV file (relative to the path file)");
    if (js.contains("substeps")) s.substeps = static_cast<int>(whole_count(js["substeps"], "substeps", kMaxSteps));
    // With base_dir "paths", "tables/a.csv" becomes "paths/tables/a.csv". An absolute name is
    // kept, and with an empty base_dir a relative one is left to the working directory.
    std::string resolved = file.get<std::string>();
    if (!base_dir_.empty() && std::filesystem::path(resolved).is_relative())
      resolved = (std::filesystem::path(base_dir_) / resolved).string();
    // Held through a shared pointer to const, so copies of the stage share one set of rows.
    s.table = std::make_shared<const StageTable>(read_stage_table(resolved));
    // The product is formed in long long and capped before it is narrowed, so that many rows times
    // many substeps cannot overflow the int.
    s.steps =
        static_cast<int>(std::min<long long>(static_cast<long long>(s.table->rows()) * s.substeps, kMaxPathSteps));
    return s;
  }

  // Reads a plain stage in three passes: first steps, strains and stresses, then ratios, then
  // holds. "by" records which key controls each component, and the later passes claim theirs
  // through take(), so conflicts are found whatever the order of keys in the file.
  Stage stage(const json& js) {
    Stage s;
    // Per component, what controls it: "" (nothing: no strain increment), or the key.
    std::array<std::string, kComponents> by{};
    // Claims component k for a key or throws. A strain on 22 together with a hold gives: component
    // 22 is given in "strain" and in "hold", followed by the text in shown, which explains why the
    // hold needs it.
    auto take = [&](int k, const std::string& key, const std::string& shown) {
      if (!by[k].empty())
        throw InputError(by[k] == key ? "component " + std::string(kComponentNames[k]) + " is given twice"
                                      : "component " + std::string(kComponentNames[k]) + " is given in \"" + by[k] +
                                            "\" and in \"" + key + "\"" + shown);
      by[k] = key;
    };
    for (auto it = js.begin(); it != js.end(); ++it) {
      const std::string& key = it.key();
      if (key == "steps") {
        s.steps = stage_steps(*it);
      } else if (key == "strain" || key == "stress") {
        if (!it->is_object()) throw InputError("\"" + key + "\" must be an object");
        for (auto c = it->begin(); c != it->end(); ++c) {
          const int k = component_index(c.key());
          // Catches a component that stands under both "strain" and "stress" as well, since both
          // share "by".
          if (!by[k].empty()) throw InputError("component " + c.key() + " is given twice");
          by[k] = key;
          // The flag tells how the value is meant: true for a stress, false for a strain.
          s.control.stress[k] = key == "stress";
          s.control.value[k] = number(*c, key + " " + c.key());
        }
      } else if (key != "hold" && key != "ratio") {
        throw InputError(unknown_key(key, kStageKeys));
      }
    }
    if (js.contains("ratio")) {
      const json& ratios = js["ratio"];
      if (!ratios.is_object() || ratios.empty())
        throw InputError("\"ratio\" must be an object such as {\"33/11\": 0.5}");
      for (auto r = ratios.begin(); r != ratios.end(); ++r) {
        const std::string& key = r.key();
        const auto slash = key.find('/');
        if (slash == std::string::npos)
          throw InputError("\"ratio\" \"" + printable(key) + "\" must name two components, as \"33/11\"");
        const int i = component_index(key.substr(0, slash)), j = component_index(key.substr(slash + 1));
        if (i == j) throw InputError("\"ratio\" \"" + key + "\" names one component twice");
        const double k = number(*r, "ratio " + key);
        // Only i is claimed. Component j stays free to be controlled by another key, and two
        // ratios that both begin with 33 collide here.
        take(i, "ratio", " (a ratio i/j finds the strain of i)");
        // The ratio is written as a linear condition, sig_i - k sig_j = 0, which needs no division
        // by sig_j. For {"33/11": 0.5} the weights are 1 on 33 and -0.5 on 11, so a sig11 of 200
        // goes with a sig33 of 100.
        Vec6 weight{};
        weight[i] = 1.0;
        weight[j] = -k;
        combine(s, i, weight, 0.0, false,
                "ratio " + key + " (sig" + kComponentNames[i] + " - " + shortest_real(k) + " sig" + kComponentNames[j] +
                    ")");
      }
    }
    if (js.contains("hold")) {
      const json& hold = js["hold"];
      if (!hold.is_object() || hold.empty()) throw InputError("\"hold\" must be an object such as {\"p'\": 100}");
      for (auto h = hold.begin(); h != hold.end(); ++h)
        if (std::find(kHoldKeys.begin(), kHoldKeys.end(), h.key()) == kHoldKeys.end())
          throw InputError("\"hold\" takes p' and q, not \"" + printable(h.key()) + "\"" +
                           did_you_mean(h.key(), kHoldKeys));
      // Two entries can only be p' and q, since the loop above has refused other keys.
      const bool both = hold.size() == 2;
      const std::string shown = both ? " (holding p' and q finds the strains of 11, 22 and 33)"
                                     : " (\"hold\" finds the strains of the lateral components 22 and 33)";
      // Component 11 is claimed only when both are held. With one of them it stays free, so
      // {"strain": {"11": 0.05}, "hold": {"p'": 100}} is accepted, and 22 and 33 follow from the
      // hold.
      if (both) take(kAxial, "hold", shown);
      take(kLateral2, "hold", shown);
      take(kLateral3, "hold", shown);
      const bool has_p = hold.contains("p'"), has_q = hold.contains("q");
      const double p = has_p ? number(hold["p'"], "hold p'") : 0.0;
      const double q = has_q ? number(hold["q"], "hold q") : 0.0;
      if (both) {
        combine(s, kAxial, kDeviator, q, true, "q");
        hold_with_equal_lateral(s, kLateral2, kMeanStress, p, "p'");
      } else if (has_p) {
        hold_with_equal_lateral(s, kLateral2, kMeanStress, p, "p'");
      } else {
        hold_with_equal_lateral(s, kLateral2, kDeviator, q, "q");
      }
    }
    // Zero can stand for a missing key because a count of steps starts at 1.
    if (s.steps == 0) throw InputError("\"steps\" is missing");
    return s;
  }

  std::string base_dir_;
};

} // namespace

// Reads the keys in one loop, then checks what depends on several of them, so their order in the
// file does not matter. The name passed in holds unless the text has a "name" of its own.
LoadingPath parse_path(const std::string& text, const std::string& name, const std::string& base_dir) {
  const json j = parse_strict_json(text, [](const std::string& key) {
    return key == "steps" || key == "substeps" || key == "repeat"
               ? "a whole number from 1 to " + std::to_string(kMaxSteps)
               : "at most " + max_magnitude_text() + " in size";
  });
  if (!j.is_object()) throw InputError("the path must be a JSON object");
  LoadingPath p;
  p.name = name;
  bool has_p0 = false, has_initial = false;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    if (key == "name") {
      if (!it->is_string() || it->get<std::string>().empty()) throw InputError("\"name\" must be a non-empty text");
      p.name = it->get<std::string>();
    } else if (key == "undrained") {
      if (!it->is_boolean()) throw InputError("\"undrained\" must be true or false");
      p.undrained = it->get<bool>();
    } else if (key == "p0") {
      p.p0 = number(*it, "\"p0\"");
      has_p0 = true;
    } else if (key == "initial_stress") {
      if (!it->is_array() || it->size() != kComponents)
        throw InputError("\"initial_stress\" must hold six numbers (11, 22, 33, 12, 23, 31)");
      for (int k = 0; k < kComponents; ++k)
        p.initial_sig[k] = number((*it)[k], "\"initial_stress\" component " + std::to_string(k + 1));
      has_initial = true;
    } else if (key != "stages") {
      throw InputError(unknown_key(key, kPathKeys));
    }
  }
  if (has_p0 && has_initial) throw InputError("give either \"p0\" or \"initial_stress\", not both");
  if (has_p0) p.initial_sig = isotropic_stress(p.p0);
  // The key must be known to exist before j["stages"] is read below, because j is const; whether
  // it is a non-empty array is left to PathReader::stages().
  if (!j.contains("stages")) throw InputError("\"stages\" must be a non-empty array");
  PathReader reader(base_dir);
  p.stages = reader.stages(j["stages"], "");
  // The total can only be judged once all blocks are read, because nested repeats multiply: 1000
  // runs of a block that runs 100 steps 1000 times make 100,000,000 steps, though each count alone
  // is within its bounds.
  const long long steps = total_steps(p);
  if (steps > kMaxPathSteps)
    throw InputError("the path runs more than " + std::to_string(kMaxPathSteps) +
                     " steps in all, repeats counted; soillab runs at most that many");
  return p;
}

LoadingPath read_path_file(const std::string& file) {
  // Opened outside the try block, since this message names the file already and would otherwise
  // name it twice.
  const std::string text = InputFile(file, "cannot read path file '" + file + "'").read_all();
  std::string stem = file;
  const auto slash = stem.find_last_of("/\\");
  if (slash != std::string::npos) stem = stem.substr(slash + 1);
  const auto dot = stem.rfind('.');
  // Only the last extension goes: "cyclic.v2.json" gives "cyclic.v2". A leading dot is kept, so
  // ".json" does not end up as an empty name.
  if (dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
  try {
    // The parent directory becomes the base for table files; for a bare file name it is empty.
    return parse_path(text, stem, std::filesystem::path(file).parent_path().string());
  } catch (const InputError& e) {
    throw InputError(file + ": " + e.what());
  }
}

} // namespace soillab
