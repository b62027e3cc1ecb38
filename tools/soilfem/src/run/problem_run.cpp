#include "base/errors.h"
#include "run/request.h"

namespace soilfem {
Outcome run_problem(const ProblemRequest&) { throw soillab::InputError("run: not built yet"); }
} // namespace soilfem
