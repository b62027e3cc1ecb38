// "Did you mean": the known name nearest to a mistyped one.
#pragma once

#include <string>
#include <vector>

namespace soillab {

// The candidate with the fewest single-character edits from name (case
// counted as no edit), or "" when none comes within half its length.
std::string nearest_name(const std::string& name, const std::vector<std::string>& candidates);

// " (did you mean 'X'?)" or "" when nothing is near.
std::string did_you_mean(const std::string& name, const std::vector<std::string>& candidates);

// Whether a and b are the same name but for the case of their letters.
bool same_name_in_any_case(const std::string& a, const std::string& b);

// "a, b, c": the names joined for a message.
std::string joined(const std::vector<std::string>& names, const std::string& separator = ", ");

} // namespace soillab
