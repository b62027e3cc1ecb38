// Model 1, "DP": elastic-perfectly plastic Drucker-Prager.
#pragma once

#include "model_args.h"

namespace soil {

void mymodel1(SOIL_MODEL_PARAMETERS);

} // namespace soil
