// A fit as both faces pose and run it: the problem of the library's model
// with its fixed and free parameters, then, once the folders the library
// logs to are made, the state variables it keeps and the experiment read
// with them; the face gives the experiment as a file or a text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/parameters.h"
#include "fit/experiment.h"
#include "fit/fit.h"

namespace soillab {

// The problem posed; unit is the stress unit the outputs are labelled with
// (empty: the catalogue's), log_dir the folder of the library's log.
FitProblem pose_fit(const Library& library, int model, const ParameterInput& fixed,
                    const std::vector<std::string>& free, const std::string& unit, const std::string& log_dir);

// Reads the experiment of the problem's tests with read, given our model
// (if it is one) and the state variables the model keeps.
using ExperimentReader = std::function<Experiment(OurModel ours, const std::vector<ParamInfo>& state_vars)>;
void read_fit_experiment(FitProblem& problem, const ExperimentReader& read);

} // namespace soillab
