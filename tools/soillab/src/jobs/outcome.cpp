// The one mapping from the exceptions a job throws to what they mean.
#include "jobs/outcome.h"

#include <new>

#include "base/errors.h"
#include "base/interrupt.h"
#include "fit/fit.h"
#include "base/input_file.h"

namespace soillab {

// Classifies an exception a job has thrown by rethrowing it and letting the catch clauses pick the
// type. The pointer must not be null, since rethrowing a null one is undefined. ending_line builds
// on the other two: what_of gives the text, outcome_of the class. exit_status needs the class
// alone.
Outcome outcome_of(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const InputError&) {
    return Outcome::BadInput;
  } catch (const FitFailure&) {
    return Outcome::Failed;
  } catch (const ModelAbort&) {
    return Outcome::Aborted;
  } catch (const LibraryFault&) {
    return Outcome::LibraryFault;
  } catch (const ReadInterrupted&) {
    return Outcome::Interrupted;
  } catch (const FitInterrupted&) {
    return Outcome::Interrupted;
  } catch (const std::bad_alloc&) {
    return Outcome::OutOfMemory;
  } catch (...) {
    return Outcome::Internal;
  }
}

std::string what_of(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

// The two fit exceptions are told apart by type here, because outcome_of gives a FitInterrupted
// the same Interrupted as a ReadInterrupted and the wording for the fit would be lost.
std::string ending_line(const std::exception_ptr& thrown) {
  std::string what = what_of(thrown);
  try {
    std::rethrow_exception(thrown);
  } catch (const FitFailure&) {
    return "the fit failed: " + what;
  } catch (const FitInterrupted&) {
    return "the fit was " + what + "; nothing was written, an earlier fit's files are as they were";
  } catch (...) {
  }
  // Reached by every exception but the fit's two; the empty catch above swallows the rethrown copy
  // so that the outcome can decide.
  const Outcome outcome = outcome_of(thrown);
  if (outcome == Outcome::Internal) return "internal error: " + what + "; please report it";
  if (outcome == Outcome::Interrupted) return what + "; nothing was written";
  return what;
}

int exit_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::BadInput: return kExitBadInput;
    case Outcome::Failed: return kExitFailed;
    case Outcome::Aborted: return kExitAborted;
    case Outcome::LibraryFault: return kExitLibraryFault;
    case Outcome::Interrupted: return interrupt_exit_status();
    // The input asked for more than the machine has.
    case Outcome::OutOfMemory: return kExitBadInput;
    case Outcome::Internal: break;
  }
  // Internal breaks out to here, as would a value outside the enum.
  return kExitInternal;
}

} // namespace soillab
