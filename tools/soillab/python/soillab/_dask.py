"""sweep on a Dask distributed cluster: chunks of parameter sets, each run
in a worker process that loads the library once."""

import ast
import os
import sys

import numpy as np

from ._arguments import MAX_CHUNK, MAX_THREADS, log_dir_of, params_or_older, whole
from ._errors import ClusterFailure, InputError
from ._library import Library, library_file
from ._options import fill_doc, with_sweep_options
from ._results import Table
from ._sweep import SUMMARY, SWEEP_PARAMETERS_DOC, SWEEP_RETURNS_DOC, core_options, parameter_sets, table_of


_WORKER_LIBRARIES = {}


def _sweep_chunk(library_path, test, model, base, names, sets, options, keep, log_dir):
    # Each worker process loads the library once and keeps it.
    lib = _WORKER_LIBRARIES.get(library_path)
    if lib is None:
        lib = _WORKER_LIBRARIES[library_path] = Library(library_path)
    raw = lib._lib.sweep(test, model, base, names, sets, options, 1, keep == "curves", log_dir_of(log_dir))
    return table_of(names, sets, raw, keep)


# How long the workers of dask_sweep's own cluster may take to start.
_WORKER_START_SECONDS = 30

_HOW_TO_RUN = ('run it from a script file (python3 sweep.py) with the call under if __name__ == "__main__":')


def _is_main_guard(node):
    """Whether a statement is `if __name__ == "__main__":` (either way round)."""
    if not (isinstance(node, ast.If) and isinstance(node.test, ast.Compare) and len(node.test.ops) == 1
            and isinstance(node.test.ops[0], ast.Eq)):
        return False
    sides = [node.test.left, node.test.comparators[0]]
    names = [isinstance(x, ast.Name) and x.id == "__name__" for x in sides]
    texts = [isinstance(x, ast.Constant) and x.value == "__main__" for x in sides]
    return (names[0] and texts[1]) or (names[1] and texts[0])


def _check_workers_can_import_main():
    """Worker processes are spawned: each starts by importing the main
    script (as __mp_main__), unless it runs interactively. A script they
    cannot read (standard input) makes every worker fail at once, and one
    whose top level starts the sweep makes every worker start it again:
    either way the cluster restarts its workers without end."""
    main = sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    if path is None:
        return  # interactive, or python3 -c: the workers import nothing of it
    if getattr(main, "__spec__", None) is None and not os.path.isfile(path):
        raise InputError("dask_sweep's worker processes start by importing the main script, and %r is not a file "
                         "they can read: %s" % (path, _HOW_TO_RUN))
    frame = sys._getframe(1)
    while frame is not None and not (frame.f_globals is vars(main) and frame.f_code.co_name == "<module>"):
        frame = frame.f_back
    if frame is None:
        return  # not called from the script's top level
    try:
        with open(path, "rb") as f:
            tree = ast.parse(f.read(), path)
    except (OSError, SyntaxError, ValueError):
        return
    line = frame.f_lineno
    for node in tree.body:
        if node.lineno <= line <= (node.end_lineno or node.lineno):
            if not _is_main_guard(node):
                raise InputError("%s, line %d runs dask_sweep outside if __name__ == \"__main__\": each worker process "
                                 "imports the script and would start the sweep again; %s" % (path, line, _HOW_TO_RUN))
            return


@with_sweep_options
def dask_sweep(library, test, model, params=None, vary=None, samples=None, *, workers=2, client=None, chunk=None,
               keep=None, log_dir=None, path=None, base=None, **options):
    """sweep on a Dask distributed cluster: the table has the columns and rows of sweep's.

    Each worker process loads the library by its absolute path (the same path must hold it on every worker)
    and takes chunks of parameter sets.

    Parameters
    ----------
    %s
    workers : int, default 2
        Worker processes of the LocalCluster started when no client is given.
    client : dask.distributed.Client, optional
        A cluster of one's own; by default a LocalCluster of ``workers`` processes, closed at the end.
    chunk : int, optional
        Parameter sets per task; by default about four tasks per worker.

    %s
    ClusterFailure
        The own cluster's workers did not start in time.
    """
    from dask.distributed import Client, LocalCluster

    base = params_or_older(params, base, "base")
    if base is None:
        raise InputError("params= is needed: every parameter, {NAME: value} or by position")
    library_path = os.path.abspath(os.fsdecode(library_file(library)))
    names, sets = parameter_sets(vary, samples)
    options = core_options("dask_sweep", test, path, options)
    own = client is None
    cluster = None
    if own:
        workers = whole(workers, "workers", 1, MAX_THREADS)
        _check_workers_can_import_main()
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        if own:
            try:
                client.wait_for_workers(workers, timeout=_WORKER_START_SECONDS)
            except Exception as e:  # dask's TimeoutError, or the worker's own failure
                raise ClusterFailure("dask_sweep's %d worker processes did not start within %d s (%s); if the script "
                                     "cannot be imported by them, %s" % (workers, _WORKER_START_SECONDS, e,
                                                                         _HOW_TO_RUN)) from None
        n_workers = max(1, len(client.scheduler_info().get("workers", {})) or workers)
        size = (whole(chunk, "chunk", 1, MAX_CHUNK) if chunk is not None
                else max(1, -(-len(sets) // (4 * n_workers))))
        futures = [client.submit(_sweep_chunk, library_path, test, model, base, names,
                                 sets[k:k + size], options, keep, log_dir, pure=False)
                   for k in range(0, len(sets), size)]
        parts = client.gather(futures)
    finally:
        if own:
            client.close()
            cluster.close()
    columns = {}
    for name in parts[0].columns if parts else names + SUMMARY:
        columns[name] = np.concatenate([p[name] for p in parts]) if parts else np.empty(0)
    curves = None
    if keep == "curves":
        curves = [c for p in parts for c in p.curves]
    return Table(columns, curves, parts[0].units if parts else None)


fill_doc(dask_sweep, "    ", SWEEP_PARAMETERS_DOC, SWEEP_RETURNS_DOC)
dask_sweep.__module__ = "soillab"
