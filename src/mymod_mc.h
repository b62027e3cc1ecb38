// Model 2, "MC": elastic-perfectly plastic Mohr-Coulomb with a tension cut-off.
#pragma once

#include "model_args.h"

namespace soil {

void mymod_mc(SOIL_MODEL_PARAMETERS);

} // namespace soil
