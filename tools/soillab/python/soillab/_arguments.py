"""Python's arguments as the compiled core takes them: the checks of their
types, and the ranges of the counts that only the module takes."""

import json
import numbers
import os
import tempfile
import warnings

import numpy as np

from ._errors import InputError

# Threads of a sweep or a fit, worker processes of dask_sweep, and a fit's
# seed and a Dask task's parameter sets.
MAX_THREADS = 4096
MAX_SEED = 2**64 - 1
MAX_CHUNK = 2**31 - 1


def _unicode(text, what):
    """text, which the core takes as UTF-8: a lone surrogate has none."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as e:
        raise InputError("%s holds %r, which is not a character (a lone surrogate)" % (what, text[e.start])) from None
    return text


def text_of(value, what, example):
    """A non-empty text the core takes."""
    if not isinstance(value, str) or not value:
        raise InputError("%s must be a non-empty text, such as %r (got %s)" % (what, example, _type_name(value)))
    return _unicode(value, what)


def path_of(value, what):
    """A file or folder name as the core takes it: a text, bytes or a path
    object, with no NUL in it."""
    try:
        path = os.fsdecode(value)
    except TypeError:
        raise InputError("%s must be a file or folder name, a text or a path (got %s)"
                         % (what, _type_name(value))) from None
    if "\0" in path:
        raise InputError("%s holds a NUL character, which no file name can" % what)
    return _unicode(path, what)


def flag(value, what):
    """True or False, as Python's and numpy's booleans; a text such as 'no' is not one."""
    if not isinstance(value, (bool, np.bool_)):
        raise InputError("%s must be True or False (got %s)" % (what, _type_name(value)))
    return bool(value)


def log_dir_of(log_dir):
    # The library opens its log on the first call of the process, in the
    # folder of that call; by default the system's temporary folder.
    folder = path_of(log_dir, "log_dir") if log_dir is not None else tempfile.gettempdir()
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise InputError("cannot create folder %r (log_dir): %s" % (folder, e.strerror)) from None
    return folder


def unit_of(unit):
    """The stress unit as the core takes it: a text, empty for the catalogue's."""
    if unit is None:
        return ""
    return text_of(unit, "unit", "kPa")


def _type_name(value):
    return type(value).__qualname__


def _scalar(value):
    """A 0-d array is the number it holds, as numpy and scipy take it."""
    return value[()] if isinstance(value, np.ndarray) and value.ndim == 0 else value


def is_number(value, kind=numbers.Real):
    # numpy's scalars are registered with the abstract classes; a bool is
    # not taken for a number.
    value = _scalar(value)
    return isinstance(value, kind) and not isinstance(value, (bool, np.bool_))


def real(value, what):
    """A number as the core takes it: Python's or numpy's, not a bool."""
    if not is_number(value):
        raise InputError("%s must be a number (got %s)" % (what, _type_name(value)))
    return float(_scalar(value))


def whole(value, what, lo, hi):
    """A whole number from lo to hi: Python's int or numpy's integers."""
    value = _scalar(value)
    if not is_number(value, numbers.Integral):
        raise InputError("%s must be a whole number from %d to %d (got %s)" % (what, lo, hi, _type_name(value)))
    if not lo <= int(value) <= hi:
        raise InputError("%s must be a whole number from %d to %d (got %d)" % (what, lo, hi, int(value)))
    return int(value)


def params_or_older(params, older, older_name):
    """params, or the deprecated keyword it replaces (fixed= of fit, base= of
    the sweeps), never both."""
    if older is None:
        return params
    if params is not None:
        raise InputError("give params= or %s= (its older name), not both" % older_name)
    # stacklevel: the caller of fit, sweep or dask_sweep.
    warnings.warn("%s= is deprecated: give the parameters as params=" % older_name, DeprecationWarning, stacklevel=3)
    return older


def path_options(path):
    """The run test's path of stages, a dict or a file name, as the core takes it."""
    if isinstance(path, dict):
        return {"path_text": json.dumps(path)}
    return {"path_file": os.fspath(path)}


def varied_values(values, what):
    """A 1-D sequence of numbers, as a sweep varies one parameter."""
    if isinstance(values, (str, bytes)) or np.ndim(values) != 1:
        shape = "a text" if isinstance(values, (str, bytes)) else "%d-D" % np.ndim(values)
        raise InputError("%s must be a 1-D sequence of numbers, e.g. [25, 30, 35] (got %s)" % (what, shape))
    column = np.asarray(values)
    if column.dtype.kind not in "iuf" and not (column.dtype.kind == "O" and all(is_number(v) for v in column)):
        raise InputError("%s must hold numbers (got %s)" % (
            what, ", ".join(sorted({type(v).__qualname__ for v in column if not is_number(v)}))))
    return column.astype(float)
