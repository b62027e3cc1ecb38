"""A loaded library and what runs through it: the tests and the fit."""

import json
import os
import shlex
import warnings

import numpy as np

from . import _soillab
from ._arguments import (MAX_SEED, MAX_THREADS, flag, log_dir_of, params_or_older, path_of, path_options, real,
                         text_of, unit_of, whole)
from ._errors import FitFailure, FitWarning, InputError, ParameterWarning, StageFailure
from ._options import LOG_UNIT_DOC, MODEL_DOC, PARAMS_DOC, TEST_RETURNS_DOC, TESTS, fill_doc, test_method
from ._results import FitResult, Result



# The tangent check's tolerance, of the largest entry, as the command line's --tol.
DEFAULT_TANGENT_TOLERANCE = _soillab.default_tangent_tolerance
# The most threads probe's concurrency check takes, as the command line's --threads.
MAX_PROBE_THREADS = _soillab.max_probe_threads


def _folder(log_dir):
    # Empty: the check's output folder, as on the command line.
    return "" if log_dir is None else os.fspath(log_dir)


def _result(raw):
    metadata = json.loads(raw["metadata"])
    for text in metadata.get("warnings", []):
        # stacklevel: the caller of Library.<test>.
        warnings.warn(text, ParameterWarning, stacklevel=4)
    result = Result(raw["columns"], raw["values"], metadata, raw["panels"], raw["summary"])
    failure = raw["failure"]
    if failure is not None:
        raise StageFailure(failure["message"], failure["stage"], failure["step"], failure["component"], result,
                           failure["material_limit"])
    return result


class Library:
    """A deliverable loaded as the host loads it.

    Parameters
    ----------
    path : path
        The library file (.so); a test, a fit or a sweep runs through it.

    Raises
    ------
    InputError
        The file cannot be loaded or does not export the host's functions.
    """

    def __init__(self, path):
        self._lib = _soillab.Library(path_of(path, "path"))

    @property
    def path(self):
        """The library file as loaded."""
        return self._lib.path

    @property
    def export_set(self):
        """The functions the library exports, by the host's names."""
        return self._lib.export_set

    @property
    def models(self):
        """The catalogue: number, name, parameters and state variables (name,
        unit) of each model, and its attributes (nStat, NonSym, StrsDep,
        TimeDep, Tangent as TaskStateCount and TaskAttributes answer with
        every parameter 0, as soillab info shows them); empty for a
        deliverable without one."""
        return self._lib.models(log_dir_of(None))

    def _test(self, test, model, params, log_dir, unit, options):
        labels = [] if unit is None else ["unit=%r" % unit]
        arguments = ", ".join([repr(model), repr(params)] + ["%s=%r" % kv for kv in options.items()] + labels)
        command = "soillab.Library(%r).%s(%s)" % (self.path, test, arguments)
        return _result(self._lib.run_test(test, model, params, options, log_dir_of(log_dir), command,
                                          unit_of(unit)))

    def run(self, path, model, params, *, log_dir=None, unit=None, newton=None, on_abort=None):
        """A path of stages, as `soillab run FILE` runs it.

        Parameters
        ----------
        path : dict or path
            The path: a dict in the form of a path file, or the file's name.
        %s
        %s
        %s
        newton : str, optional
            The host's iteration, as --newton: broyden (the default), tangent or elastic; given, the columns
            count each step's matrix calls (stiffness_calls).
        on_abort : str, optional
            AbortFlag in a trial iteration: stop (the default) or cut the step, as --on-abort.

        %s
        """
        options = path_options(path)
        options.update({k: v for k, v in (("newton", newton), ("on_abort", on_abort)) if v is not None})
        return self._test("run", model, params, log_dir, unit, options)

    def envelope(self, model, params, *, p0=100, path=None, plane="rendulic", directions=16, strain_size=1e-4,
                 stress_size=1.0, newton=None, on_abort=None, out=None, name=None, plots=True, log_dir=None,
                 unit=None):
        """Response envelopes, as `soillab envelope` makes them: from one state, strain increments of one size
        in N directions of a plane and their stress responses, then stress increments and their strain
        responses, each from that same state.

        Parameters
        ----------
        %s
        %s
        p0 : float, default 100
            The isotropic effective stress of the start, compression positive.
        path : dict or path, optional
            A path of stages (as run takes it) whose end is the start instead of p0.
        plane : str, default "rendulic"
            The Rendulic plane of an axisymmetric start, or two components, e.g. "11,22".
        directions : int, default 16
            Directions in the plane (2 to 3600).
        strain_size, stress_size : float, default 1e-4 and 1
            The size of each strain and each stress increment in the plane.
        newton, on_abort : str, optional
            The host's iteration and its answer to an AbortFlag in a trial, as the tests take them.
        out : path, optional
            Output folder of NAME.csv, NAME.json, NAME.gp and its plots; none: nothing written.
        name : str, optional
            The file stem; by default envelope_MODEL.
        plots : bool, default True
            Render the plots (False: as --no-plot).
        %s

        Returns
        -------
        Result
            One row per probe, the strain probes first (stress_probe 0), by the CSV's columns.

        Raises
        ------
        InputError
            Bad input, a start that is not axisymmetric for the Rendulic plane, or a path to the start that failed.
        ModelAbort
            The model set AbortFlag on the way to the start.
        """
        path_text, path_file = "", ""
        if path is not None:
            given = path_options(path)
            path_text, path_file = given.get("path_text", ""), given.get("path_file", "")
        host = {k: v for k, v in (("newton", newton), ("on_abort", on_abort)) if v is not None}
        arguments = [repr(model), repr(params), "p0=%r" % p0] + (["path=%r" % path] if path is not None else [])
        command = "soillab.Library(%r).envelope(%s)" % (self.path, ", ".join(arguments))
        number = {what: real(value, what)
                  for what, value in (("p0", p0), ("strain_size", strain_size), ("stress_size", stress_size))}
        raw = self._lib.envelope(model, params, number["p0"], path_text, path_file, plane,
                                 whole(directions, "directions", 2, 3600), number["strain_size"],
                                 number["stress_size"], host, log_dir_of(log_dir if log_dir is not None else out),
                                 "" if out is None else os.fspath(out), name or "", bool(plots), unit_of(unit), command)
        return _result(raw)

    def fit(self, experiment, model, params=None, free=None, *, starts=8, threads=0, seed=1, out=None, name="fit",
            plots=True, log_dir=None, unit=None, intervals=False, check=True, fixed=None):
        """Fits the free parameters to measured curves, as `soillab fit` does.

        Parameters
        ----------
        experiment : dict or path
            The tests and their data: a dict in the form of an experiment file (its data paths relative to the
            current folder), or the file's name.
        %s
        params : dict or sequence of float, optional
            The parameters held fixed, {NAME: value} (as --set), or by position (as --props).
        free : dict
            The free parameters, {NAME: (lo, hi)} or {NAME: (lo, hi, start)} (as --free).
        starts : int, default 8
            Starts spread over the bounds (1 to %s).
        threads : int, default 0
            Threads for the starts (0: one per core).
        seed : int, default 1
            Seed of the start design.
        out : path, optional
            Output folder: the command line's files (fit.json, the per-test CSVs, report.html, plots) go there.
        name : str, default "fit"
            File stem of the per-test CSVs and the overlays.
        plots : bool, default True
            Render the overlay plots (False: as --no-plot).
        log_dir : path, optional
            Folder of the library's log; by default out, else the system's temporary folder.
        unit : str, optional
            Stress unit to label the outputs with, as --unit does.
        intervals : bool, default False
            Give each free parameter its 95 %% profile-likelihood interval, as --intervals does: in
            ``result["free"][NAME]["interval"]`` and ``result.intervals``, [lo, hi] with None for an open side.
        check : bool, default True
            Raise FitFailure when the best start did not converge; with False the result comes back with
            success False and the reason in message.
        fixed : dict or sequence of float, optional
            Deprecated: the older name of params (a DeprecationWarning).

        Returns
        -------
        FitResult
            The fit: the content of fit.json as a dict, and its fields as attributes.

        Raises
        ------
        InputError
            Bad input: the experiment, a parameter, a bound or an option.
        FitFailure
            No start was feasible; or (check=True) the best start did not converge, the result in its
            ``result`` attribute.

        Warns
        -----
        FitWarning
            What the command line's fit warns of: parameters the data cannot determine apart (C and Phi from
            one cell pressure), a strain that looks like percent; the same texts in ``result["warnings"]``.
        """
        fixed = params_or_older(params, fixed, "fixed")
        if not isinstance(free, dict):
            raise InputError("free must be a dict of the free parameters' bounds, {NAME: (lo, hi)} (got %s)"
                             % type(free).__qualname__)
        if not free:
            raise InputError("no free parameters: give free={NAME: (lo, hi)}")
        free_bounds = []
        for name_, bounds in free.items():
            bounds = tuple(bounds) if isinstance(bounds, (list, tuple, np.ndarray)) else ()
            if len(bounds) not in (2, 3):
                raise InputError("--free %s needs (lo, hi) or (lo, hi, start)" % name_)
            free_bounds.append((str(name_), [real(b, "free %s" % name_) for b in bounds]))
        threads = whole(threads, "threads", 0, MAX_THREADS)
        seed = whole(seed, "seed", 0, MAX_SEED)
        check = flag(check, "check")
        plots = flag(plots, "plots")
        intervals = flag(intervals, "intervals")
        name = text_of(name, "name", "fit")
        if isinstance(experiment, dict):
            try:
                text = json.dumps(experiment)
            except (TypeError, ValueError) as e:
                raise InputError("experiment: %s" % e) from None
            file = "<experiment>"
        elif isinstance(experiment, (str, bytes, os.PathLike)):
            text, file = "", path_of(experiment, "experiment")
        else:
            raise InputError("experiment must be a dict in the form of an experiment file, or the file's name (got %s)"
                             % type(experiment).__qualname__)
        command = "soillab.fit(%s)" % shlex.quote(file)
        out_dir = "" if out is None else path_of(out, "out")
        if out_dir == "":
            out = None
        # The core checks the starts' range.
        raw = self._lib.fit(experiment_text=text, experiment_file=file, model=model, params=fixed if fixed else None,
                            free=free_bounds, starts=starts, threads=threads, seed=seed, out_dir=out_dir, stem=name,
                            plots=plots, log_dir=log_dir_of(log_dir if log_dir is not None else out),
                            command_line=command, unit=unit_of(unit), intervals=intervals)
        result = FitResult(json.loads(raw["json"]), raw["summary"], out_dir or None, raw["figures"], raw["html"],
                           raw["units"])
        for warning in result.get("warnings", []):
            # As the command line warns: a parameter the data cannot determine, a strain in percent.
            warnings.warn(warning, FitWarning, stacklevel=2)
        if check and not result.success:
            failure = FitFailure("the fit did not converge: %s" % result.message)
            failure.result = result
            raise failure
        return result

    def verify(self, model, params=None, *, out="out", log_dir=None):
        """The checks that hold for every model on its triaxial tests (and the closed forms where the model is one
        of ours), as `soillab verify --model` makes them; verify.json in out.

        Returns
        -------
        dict
            passed, table (as the command prints it), files, and libraries: per library its checks, each a dict
            (check, test, passed, deviation, limit, limit_basis, note, step, quantity, value, reference, against).
        """
        return _soillab.verify([self.path], os.fspath(out), str(model), params, _folder(log_dir))

    def tangent(self, model, params, *, path=None, tol=DEFAULT_TANGENT_TOLERANCE, out="out", log_dir=None,
                **options):
        """The model's matrix against the consistent and the continuum tangent of its stress update, step by
        step, as `soillab tangent` checks it: a triaxial test with options (p0=, strain=, steps=, undrained=...),
        or the path file path.

        Returns
        -------
        dict
            passed, table, complaint, files; claims_tangent, kind ("consistent", "continuum", "mixed", "either",
            "none" or "not claimed") and what it means for a host's iteration; steps, each with its consistent and
            continuum distances.
        """
        return _soillab.tangent(self.path, model, params, options, "" if path is None else os.fspath(path),
                                float(tol), os.fspath(out), _folder(log_dir))

    def probe(self, model, params, *, p0=100.0, time_limit=2.0, threads=0, reentrant=False, out="out",
              log_dir=None):
        """The robustness campaign of `soillab probe`, each case in a child process; probe.json in out.

        Returns
        -------
        dict
            passed (no finding), table, files; findings (their number), kinds (one per kind of finding: count and
            first case) and cases (each with its calls, outcome, findings and notes).
        """
        return _soillab.probe(self.path, model, params, float(p0), float(time_limit), whole(threads, "threads", 0, MAX_PROBE_THREADS),
                              bool(reentrant), os.fspath(out), _folder(log_dir))

    def check(self, model, params, *, path=None, tol=DEFAULT_TANGENT_TOLERANCE, time_limit=2.0, threads=0,
              reentrant=False, out="out", log_dir=None, **options):
        """verify, tangent and probe of the model in one run, as `soillab check` makes them (the probe from the
        triaxial test's p0).

        Returns
        -------
        dict
            passed (all three), table (each check's and the summary), and verify, tangent and probe as their own
            methods return them.
        """
        return _soillab.check(self.path, model, params, options, "" if path is None else os.fspath(path), float(tol),
                              float(time_limit), whole(threads, "threads", 0, MAX_PROBE_THREADS), bool(reentrant), os.fspath(out),
                              _folder(log_dir))

    fill_doc(run, "        ", MODEL_DOC, PARAMS_DOC, LOG_UNIT_DOC, TEST_RETURNS_DOC)
    fill_doc(envelope, "        ", MODEL_DOC, PARAMS_DOC, LOG_UNIT_DOC)
    fill_doc(fit, "        ", MODEL_DOC, str(_soillab.max_starts))


# Library.triaxial ...: one method per standard test of the core's table.
for _test_name in TESTS:
    setattr(Library, _test_name, test_method(_test_name))
del _test_name
Library.__module__ = "soillab"


def library_file(library):
    """The file of a Library, or the path given for one."""
    if isinstance(library, Library):
        return library.path
    if isinstance(library, (str, bytes, os.PathLike)):
        return os.fspath(library)
    raise InputError("library must be a soillab.Library or the path of a library file (got %s)"
                     % type(library).__qualname__)


def loaded(library):
    """A Library, or the path of one, loaded."""
    return library if isinstance(library, Library) else Library(library_file(library))
