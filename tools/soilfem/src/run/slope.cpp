#include "base/errors.h"
#include "run/request.h"

namespace soilfem {
Outcome run_slope(const SlopeRequest&) { throw soillab::InputError("slope: not built yet"); }
} // namespace soilfem
