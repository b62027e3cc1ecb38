// JSON files as users write them by hand: a key given twice in one object
// is refused (a plain parse would keep the last silently), and so is a
// number too large for a double, each with its line.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace soillab {

// What a number under a key may be, for the message of one out of range.
using RangeOf = std::function<std::string(const std::string& key)>;

// Throws InputError "line L: key "K" is given twice", "line L: "K": 1e999 is
// out of range (RANGE)" or "not valid JSON: ..."; the caller adds the file.
nlohmann::json parse_strict_json(const std::string& text, const RangeOf& range);

} // namespace soillab
