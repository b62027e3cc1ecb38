"""The exceptions and the warning of soillab.

Error, the base of every exception the module raises, and the exceptions of
the compiled core are defined there:
  InputError(Error, ValueError)      bad input, the command line's exit status 2
  ModelAbort(Error, RuntimeError)    the model set AbortFlag (exit status 3)
  FitFailure(Error, RuntimeError)    no start of a fit was feasible, or it did not converge
  LibraryFault(Error, RuntimeError)  the library itself failed: a matrix that is not finite (exit status 5)
  InternalError(Error, RuntimeError) a fault of soillab's own: please report it
"""

from ._soillab import Error, FitFailure, InputError, InternalError, LibraryFault, ModelAbort

__all__ = ["Error", "InputError", "ModelAbort", "FitFailure", "LibraryFault", "InternalError", "StageFailure",
           "ClusterFailure", "UnknownColumn", "ParameterWarning", "FitWarning", "MissingPackage"]



class ParameterWarning(UserWarning):
    """A parameter the model accepts but changes (model 1 limits nu to
    0.495) or that is unusual (Psi above Phi): the test runs on."""


class FitWarning(UserWarning):
    """What the command line's fit warns of, beside a result that comes back:
    parameters the data cannot determine apart, a strain that looks like
    percent. The same texts are in the result's "warnings"."""


class UnknownColumn(Error, KeyError):
    """A Result or a Table asked for a column it does not have."""

    def __str__(self):
        return str(self.args[0]) if self.args else ""


class ClusterFailure(Error, RuntimeError):
    """dask_sweep's own cluster did not start its workers."""


class MissingPackage(Error, ImportError):
    """A call needs an optional package (pandas, matplotlib) that cannot be
    imported."""


class StageFailure(Error, RuntimeError):
    """A stage could not reach its target: the material reached a limit
    (material_limit), or the iteration did not converge.

    stage and step are 1-based, component names the stress component
    ("22", ...); partial holds the steps computed before it."""

    def __init__(self, message, stage, step, component, partial, material_limit=False):
        super().__init__(message)
        self.stage = stage
        self.step = step
        self.component = component
        self.partial = partial
        self.material_limit = material_limit

    def __reduce__(self):
        # An exception pickles its args alone, the message here; a Dask
        # worker's or a process pool's StageFailure comes back whole.
        return (type(self), (self.args[0], self.stage, self.step, self.component, self.partial,
                             self.material_limit), self.__dict__)


# Pickles and messages name the classes where users find them.
for _class in (ParameterWarning, FitWarning, UnknownColumn, ClusterFailure, StageFailure):
    _class.__module__ = "soillab"
del _class
