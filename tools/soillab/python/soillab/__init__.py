"""soillab from Python: laboratory tests, fits and parameter sweeps through a
loaded soil-model library, with numpy arrays out.

    import numpy as np, soillab
    lib = soillab.Library("dist/linux-x86_64/soilmodels32b.so")
    r = lib.triaxial("MC", {"G": 1000, "nu": 0.3, "C": 10, "Phi": 30, "Psi": 0, "Tens": 5},
                     p0=100, strain=0.2, steps=200)
    r["q"], r["eps_a"], r.columns, r.metadata
    r.to_csv("out/t.csv")

The signs are those of soillab's CSV files: the tensor columns (eps11 ...,
sig11 ..., Pw) as the library sees them, tension positive; the laboratory
columns (eps_a, eps_v, eps_r, p', q, u, sig_a, sig_r) compression positive.
"""

import sys

# Every module of the package needs numpy; without it, say which
# interpreter the compiled core is built for.
try:
    import numpy  # noqa: F401
except ImportError as _numpy_missing:
    from ._build import PYTHON_EXECUTABLE as _BUILT_FOR, PYTHON_VERSION as _BUILT_VERSION

    raise ImportError(
        "soillab needs numpy, which this interpreter cannot import: %s (Python %s). The module is built for "
        "%s (Python %s): run it with that interpreter, or install numpy for this one (Debian's interpreter is "
        "/usr/bin/python3, its numpy `apt-get install python3-numpy`)"
        % (sys.executable or "an unknown interpreter", sys.version.split()[0], _BUILT_FOR, _BUILT_VERSION)
    ) from _numpy_missing

from . import _soillab
from . import fem  # soilfem's runs; they say so where soilfem is not built
from ._dask import dask_sweep
from ._errors import (ClusterFailure, Error, FitFailure, FitWarning, InputError, InternalError, LibraryFault,
                      MissingPackage, ModelAbort, ParameterWarning, StageFailure, UnknownColumn)
from ._library import Library
from ._options import TESTS as _TESTS  # noqa: F401 (the core's table of tests, for the tests)
from ._results import FitResult, Result, Table
from ._sweep import sweep

__version__ = _soillab.__version__
__all__ = ["Library", "Result", "Table", "FitResult", "Error", "InputError", "ModelAbort", "StageFailure",
           "FitFailure", "LibraryFault", "ClusterFailure", "UnknownColumn", "InternalError", "ParameterWarning",
           "FitWarning", "MissingPackage", "sweep", "dask_sweep"]
