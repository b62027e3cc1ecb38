// One deliverable's flavour, selected at compile time by
// SOILMODELS_FLAVOUR_32A, SOILMODELS_FLAVOUR_32B or (default) the 64-bit one.
#include "flavour.h"

namespace soil {

#if defined(SOILMODELS_FLAVOUR_32B)
const Flavour flavour{"soilmodels32b", "KORB_example", true, true, true};
#elif defined(SOILMODELS_FLAVOUR_32A)
const Flavour flavour{"soilmodels32a", "KORB_Example", false, false, false};
#else
const Flavour flavour{"soilmodels64", "KORB_Example", false, false, false};
#endif

} // namespace soil
