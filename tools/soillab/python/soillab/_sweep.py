"""A sweep: one test over parameter sets, on threads of the compiled core,
into a Table; and what the Dask sweep shares with it."""

import numpy as np

from ._arguments import MAX_THREADS, log_dir_of, params_or_older, path_options, varied_values, whole
from ._errors import InputError
from ._library import loaded
from ._options import PATH_TEST, SWEEP_OPTIONS, TESTS, fill_doc, sweep_options, with_sweep_options
from ._results import Result, Table



def parameter_sets(vary, samples):
    """The parameter sets: vary is a grid (every combination, the last
    name varying fastest), samples are rows given side by side."""
    if (vary is None) == (samples is None):
        raise InputError("give vary= (a grid) or samples= (rows side by side), one of them")
    source = vary if vary is not None else samples
    what = "vary" if vary is not None else "samples"
    if not isinstance(source, dict):
        raise InputError("%s= must be a dict {NAME: values} (got %s)" % (what, type(source).__qualname__))
    names = list(source)
    columns = [varied_values(source[n], "%s[%r]" % (what, n)) for n in names]
    if vary is not None:
        grid = np.meshgrid(*columns, indexing="ij")
        table = np.column_stack([g.ravel() for g in grid]) if names else np.empty((0, 0))
    else:
        lengths = {len(c) for c in columns}
        if len(lengths) != 1:
            raise InputError("samples= needs columns of one length (got %s)" % sorted(lengths))
        table = np.column_stack(columns)
    return names, np.ascontiguousarray(table, dtype=float)


# The summary columns of a sweep's table, after the varied parameters.
SUMMARY = ["peak_q", "end_q", "p_at_failure", "u_at_failure", "steps", "steps_plastic", "ok", "reason"]


def table_of(names, sets, raw, keep):
    """The core's sweep of sets as a Table."""
    columns = {}
    for k, name in enumerate(names):
        columns[name] = sets[:, k].copy()
    for name in SUMMARY:
        columns[name] = np.asarray(raw[name], dtype=object) if name == "reason" else raw[name]
    for name in raw["state_variables"]:
        columns[name] = raw[name]
    curves = None
    if keep == "curves":
        curves = [Result(c, v, None, panels) for c, v, panels in raw["curves"]]
    return Table(columns, curves, raw["units"])


def core_options(function_name, test, path, options):
    """The options of a sweep's test as the core takes them: the run test's
    path, or the options given (None: the test's default)."""
    given = sweep_options(function_name, options)
    if test == PATH_TEST:
        if path is None:
            raise InputError("the run test needs path= (a dict in the form of a path file, or its file name)")
        if given:
            raise InputError("the run test takes path= only; its stages give the rest (got %s)" % ", ".join(given))
        return path_options(path)
    if path is not None:
        raise InputError("path= is an option of the run test, not of the %s test" % test)
    return given


SWEEP_PARAMETERS_DOC = """library : Library or path
    The library, loaded or by its file name.
test : str
    %s or %s.
model : int or str
    Model number or catalogue name.
params : dict or sequence of float
    Every parameter, by name or by position; the varied ones take each set's values (``base=``, its older
    name, is deprecated).
vary : dict, optional
    {NAME: values}: a grid of every combination, the last name varying fastest.
samples : dict, optional
    {NAME: values}: rows side by side, the columns of one length. Give vary or samples.
keep : {None, "curves"}, default None
    "curves" keeps each run's Result in table.curves.
log_dir : path, optional
    Folder of the library's log; by default the system's temporary folder.
path : dict or path, optional
    The run test's path of stages (a dict in the form of a path file, or its file name).
%s : optional
    The test's options as the test functions take them (Library.triaxial ...); None or left out: the test's
    default. An option the test does not take is an InputError.""" % (", ".join(TESTS), PATH_TEST,
                                                                       ", ".join(SWEEP_OPTIONS))

SWEEP_RETURNS_DOC = """Returns
-------
Table
    One row per set: the varied parameters, then peak_q, end_q, p_at_failure and u_at_failure (at failure: our
    models' first plastic step; any other model's peak of q, else of q/p', before the last step, NaN when the
    run has none), steps, steps_plastic (iPlastic not 0, as the model reports it), ok and reason (why a set
    failed: it is a row, and the sweep goes on),
    then each of the model's state variables after the last step (NaN where none ran), as end_NAME by its CSV
    column name (end_pc), apart from the table's own columns.

Raises
------
InputError
    Bad input: the library, the test, a parameter, a set or an option."""


@with_sweep_options
def sweep(library, test, model, params=None, vary=None, samples=None, *, threads=0, keep=None, log_dir=None,
          path=None, base=None, **options):
    """Runs one test over parameter sets on threads, the library outside the GIL.

    Parameters
    ----------
    %s
    threads : int, default 0
        Threads to run the sets on (0: every core).

    %s
    """
    base = params_or_older(params, base, "base")
    if base is None:
        raise InputError("params= is needed: every parameter, {NAME: value} or by position")
    if keep not in (None, "curves"):
        raise InputError("keep must be None or 'curves'")
    threads = whole(threads, "threads", 0, MAX_THREADS)
    options = core_options("sweep", test, path, options)
    lib = loaded(library)
    names, sets = parameter_sets(vary, samples)
    raw = lib._lib.sweep(test, model, base, names, sets, options, threads, keep == "curves", log_dir_of(log_dir))
    return table_of(names, sets, raw, keep)


fill_doc(sweep, "    ", SWEEP_PARAMETERS_DOC, SWEEP_RETURNS_DOC)
sweep.__module__ = "soillab"
