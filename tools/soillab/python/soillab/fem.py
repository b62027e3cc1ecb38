"""soilfem from Python: the rigid footing, the slope by strength reduction
and a problem file, through the same requests and outcomes as the command
line (tools/soilfem/README.md). Each returns a dict:

    status      the command line's exit status: 0 the run reached its end,
                6 the global iteration failed at the smallest step, 3 the
                model aborted there
    summary     the summary line
    metadata    NAME.json, as a dict
    curve       the CSV's columns as numpy arrays (settlement, load,
                pressure, ...; factor, converged, displacement for a slope)
    nodes, displacement   (n, 2) arrays of the end state
    points      the Gauss points: position (m, 2), sig (m, 6, tension
                positive), Pw, iPlastic, element, point

    import soillab.fem as fem
    r = fem.footing("dist/linux-x86_64/soilmodels64.so", "MC",
                    {"G": 1000, "nu": 0.3, "C": 1, "Phi": 0, "Psi": 0, "Tens": 1000}, out="out")
    r["metadata"]["collapse"]["pressure"]

soilfem is built only on Linux with PETSc and Gmsh; elsewhere these
functions raise HostNotBuilt, and the rest of soillab works as ever.
"""

import json

from ._errors import Error

__all__ = ["footing", "slope", "run", "HostNotBuilt", "available"]


class HostNotBuilt(Error, ImportError):
    """soilfem's extension (soillab._soilfem) is not built here: it needs
    Linux, PETSc and Gmsh (tools/soilfem/README.md)."""


def _host():
    try:
        from . import _soilfem
    except ImportError as missing:
        raise HostNotBuilt("soilfem is not built here (soillab._soilfem cannot be imported: %s); it is built on "
                           "Linux where PETSc and Gmsh are found, see tools/soilfem/README.md" % missing) from None
    return _soilfem


def available():
    """Whether soilfem's extension is built here."""
    try:
        _host()
    except HostNotBuilt:
        return False
    return True


def _finished(result):
    result["metadata"] = json.loads(result["metadata"]) if result["metadata"] else {}
    return result


def footing(lib, model, params, **options):
    """A rigid strip footing (circular=True: circular) loaded to collapse.
    Options as the command line's, in Python's spelling: width, rough,
    circular, surcharge, gamma, settlement, steps, domain_width,
    domain_depth, mesh, element, method, linear, tolerance, max_iterations,
    threads, k0, undrained, record ("E:P"), unit, out, name, plot."""
    return _finished(_host().footing(str(lib), str(model), params, options))


def slope(lib, model, params, **options):
    """The factor of safety of a slope by strength reduction. Options:
    height, ratio or angle (degrees), gamma, reduce ("NAME,..." for a model not ours), and
    the common ones of footing."""
    return _finished(_host().slope(str(lib), str(model), params, options))


def run(problem, **options):
    """A problem file (PROBLEM.json). Options: out, name, method, threads,
    record, plot, and the common ones of footing."""
    return _finished(_host().run(str(problem), options))
