// The host strategies by name, as both faces give them.
#include "core/host_strategy.h"

#include "base/errors.h"
#include "core/suggest.h"

namespace soillab {
namespace {

// The index of name in names; InputError with the nearest name otherwise.
std::size_t chosen(const std::vector<std::string>& names, const std::string& name, const std::string& what) {
  // The match is exact and case-sensitive, and the position returned becomes the enum value in the
  // callers' casts.
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return k;
  throw InputError(what + " takes " + joined(names) + " (got '" + name + "')" + did_you_mean(name, names));
}

} // namespace

// The order must follow the enumerators of NewtonStrategy, since both directions convert by
// position: "tangent" is at index 1, which is Tangent.
const std::vector<std::string>& newton_strategy_names() {
  static const std::vector<std::string> names = {"broyden", "tangent", "elastic"};
  return names;
}

// Kept in AbortPolicy's order for the same reason: "stop" 0, "cut" 1.
const std::vector<std::string>& abort_policy_names() {
  static const std::vector<std::string> names = {"stop", "cut"};
  return names;
}

// The pointer stays usable after the call because the list is static; the index is not
// range-checked.
const char* strategy_name(NewtonStrategy s) { return newton_strategy_names()[static_cast<std::size_t>(s)].c_str(); }

const char* policy_name(AbortPolicy p) { return abort_policy_names()[static_cast<std::size_t>(p)].c_str(); }

NewtonStrategy newton_strategy(const std::string& name, const std::string& what) {
  return static_cast<NewtonStrategy>(chosen(newton_strategy_names(), name, what));
}

// An unknown name throws inside chosen, so the cast sees only 0 or 1.
AbortPolicy abort_policy(const std::string& name, const std::string& what) {
  return static_cast<AbortPolicy>(chosen(abort_policy_names(), name, what));
}

} // namespace soillab
