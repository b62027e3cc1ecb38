// How the host iterates a step: which matrix its Newton takes and what it
// does when the model aborts a trial. soillab's own is Broyden's secant
// update from the step's matrix; the others are the iterations finite-element
// hosts use, so that a model author sees what each costs with the model.
#pragma once

#include <string>
#include <vector>

namespace soillab {

enum class NewtonStrategy {
  Broyden, // the step's matrix, Broyden's secant updates, finite differences when stalled
  Tangent, // TaskStiffness at every iteration's increment: a full Newton
  Elastic, // the elastic matrix throughout: the initial-stiffness method
};

// What AbortFlag in a trial iteration does: end the test, or count as an
// iteration that failed, so that the step is cut.
enum class AbortPolicy { Stop, Cut };

struct HostStrategy {
  NewtonStrategy newton = NewtonStrategy::Broyden;
  AbortPolicy on_abort = AbortPolicy::Stop;
  // The strategy was chosen: the CSV then counts each step's matrix calls.
  bool chosen = false;
};

const std::vector<std::string>& newton_strategy_names();
const std::vector<std::string>& abort_policy_names();
const char* strategy_name(NewtonStrategy s);
const char* policy_name(AbortPolicy p);
// The strategy by its name; InputError naming what (the option) otherwise.
NewtonStrategy newton_strategy(const std::string& name, const std::string& what);
AbortPolicy abort_policy(const std::string& name, const std::string& what);

} // namespace soillab
