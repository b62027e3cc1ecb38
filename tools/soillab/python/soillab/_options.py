"""The test options as the compiled core declares them, in one table: the
keyword arguments, defaults and docstrings of the test methods and of the
sweeps, so that an option added to the table reaches them all."""

import inspect

from . import _soillab

# Each standard test's name, summary, notes and options, as the command line
# declares them.
TESTS = {t["test"]: t for t in _soillab.test_options()}

# The test that follows a path of stages: it takes path= instead of options.
PATH_TEST = "run"

_OPTION_TYPES = {"number": "float", "count": "int", "flag": "bool", "optional number": "float, optional",
                 "choice": "str, optional"}

# The sweeps list the options of every test: the numbers, then the flags,
# then the numbers that may be left out, each in the order it first appears.
_SWEEP_ORDER = {"number": 0, "count": 0, "flag": 1, "optional number": 2, "choice": 3}


def _sweep_option_names():
    names = {}
    for table in TESTS.values():
        for option in table["options"]:
            names.setdefault(option["name"], _SWEEP_ORDER[option["kind"]])
    return sorted(names, key=names.get)


SWEEP_OPTIONS = _sweep_option_names()


def default_of(option):
    text = option["default"]
    if option["kind"] == "flag":
        return False
    if not text or option["kind"] == "choice":
        return None
    number = float(text)
    return int(number) if option["kind"] == "count" or number.is_integer() else number


MODEL_DOC = """model : int or str
    Model number or catalogue name (DP or MC: ours, in a library without a catalogue)."""

PARAMS_DOC = """params : dict or sequence of float
    The parameters: {NAME: value} by catalogue name, or every one by position."""

LOG_UNIT_DOC = """log_dir : path, optional
    Folder of the library's log; by default the system's temporary folder.
unit : str, optional
    Stress unit to label the columns and the metadata with, as --unit does (a label: nothing is converted);
    by default the catalogue's."""

TEST_RETURNS_DOC = """Returns
-------
Result
    The test's CSV columns by name (row 0 the initial state), their units and the metadata.

Raises
------
InputError
    Bad input: an unknown model, parameter or option, a value of the wrong type or range.
ModelAbort
    The model set AbortFlag (it refused its parameters, say).
StageFailure
    A stage could not reach its target; the exception holds the rows computed before it."""


def _capitalised(text):
    return text[:1].upper() + text[1:]


def _option_doc(option):
    default = default_of(option)
    kind = _OPTION_TYPES[option["kind"]]
    tail = "" if default is None else ", default %r" % default
    return "%s : %s%s\n    %s." % (option["name"], kind, tail, _capitalised(option["help"]))


def fill_doc(function, indent, *parts):
    """Puts the shared parts of a docstring in its %s places, at its indent
    (python -OO leaves no docstring to fill)."""
    if function.__doc__ is not None:
        function.__doc__ = function.__doc__ % tuple(part.replace("\n", "\n" + indent) for part in parts)


def test_method(test):
    """Library.<test>: the keyword arguments and docstring from the core's
    table; unknown keywords reach the core, which names the nearest."""
    table = TESTS[test]

    def method(self, model, params, *, log_dir=None, unit=None, **options):
        return self._test(test, model, params, log_dir, unit, options)

    keyword = inspect.Parameter.KEYWORD_ONLY
    positional = inspect.Parameter.POSITIONAL_OR_KEYWORD
    parameters = [inspect.Parameter(name, positional) for name in ("self", "model", "params")]
    parameters += [inspect.Parameter(o["name"], keyword, default=default_of(o)) for o in table["options"]]
    parameters += [inspect.Parameter("log_dir", keyword, default=None), inspect.Parameter("unit", keyword, default=None)]
    method.__signature__ = inspect.Signature(parameters)
    method.__name__ = test
    method.__qualname__ = "Library." + test
    method.__doc__ = "\n".join([
        "%s, as `soillab %s` runs it." % (_capitalised(table["summary"]), test), "", table["notes"], "",
        "Parameters", "----------", MODEL_DOC, PARAMS_DOC, *[_option_doc(o) for o in table["options"]],
        LOG_UNIT_DOC, "", TEST_RETURNS_DOC])
    return method


def with_sweep_options(function):
    """function(..., path=None, ..., **options) with a signature that lists
    every test's option after path=, None for the test's default."""
    signature = inspect.signature(function)
    own = [p for p in signature.parameters.values() if p.kind is not inspect.Parameter.VAR_KEYWORD]
    at = [p.name for p in own].index("path") + 1
    options = [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=None) for name in SWEEP_OPTIONS]
    function.__signature__ = signature.replace(parameters=own[:at] + options + own[at:])
    return function


def sweep_options(function_name, options):
    """The options given to a sweep, None (the test's default) left out; a
    keyword that is no test's option is a TypeError, as Python's own."""
    for name in options:
        if name not in SWEEP_OPTIONS:
            raise TypeError("%s() got an unexpected keyword argument %r" % (function_name, name))
    return {name: value for name, value in options.items() if value is not None}
