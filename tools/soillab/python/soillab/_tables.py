"""Results as pandas DataFrames: a test's CSV, a sweep's table, a fit's
parameters."""

import math

import numpy as np

from ._extras import need


def result_frame(result, units_in_names=False):
    """The test's CSV as a pandas DataFrame: a column per CSV column (step,
    stage and iterations as integers), a row per step (row 0 the initial
    state).

    Parameters
    ----------
    units_in_names : bool, default False
        Name the columns as the CSV's header does, "q [kPa]"; by default
        by their names ("q"), the units in ``frame.attrs["units"]``.

    Returns
    -------
    pandas.DataFrame
        ``attrs["units"]`` holds {column: unit}, ``attrs["metadata"]`` the
        test's metadata.
    """
    pd = need("pandas", "Result.to_pandas()")
    units = result.units
    data = {}
    for name in result.columns:
        key = "%s [%s]" % (name, units[name]) if units_in_names and units[name] else name
        data[key] = result[name]
    frame = pd.DataFrame(data)
    frame.attrs["units"] = dict(units)
    frame.attrs["metadata"] = dict(result.metadata)
    return frame


def table_frame(table):
    """The sweep's table as a pandas DataFrame: a row per parameter set, the
    varied parameters, the summary values and the state variables;
    ``attrs["units"]`` the units of those that have one."""
    pd = need("pandas", "Table.to_pandas()")
    frame = pd.DataFrame({name: table[name] for name in table.columns})
    frame.attrs["units"] = dict(table.units)
    return frame


# A fit's parameter table: its columns, as the report's.
FIT_COLUMNS = ["unit", "value", "stderr", "lower_bound", "upper_bound", "status", "interval_lo", "interval_hi"]


def _number(value):
    return math.nan if value is None else float(value)


def fit_frame(fit):
    """The fit's parameters as a pandas DataFrame, a row per parameter (the
    fixed ones too), indexed by name.

    Columns: unit, value, stderr (NaN where it is undetermined or at a
    bound), lower_bound and upper_bound (a free parameter's), status
    ("fitted", "at a bound" or "fixed", as the report says), interval_lo and
    interval_hi (the 95 % profile interval with intervals=True; NaN for an
    open side or none).
    """
    pd = need("pandas", "FitResult.to_pandas()")
    free = fit.get("free", {})
    rows = []
    for name, value in fit.parameters.items():
        f = free.get(name)
        interval = (f or {}).get("interval") or [None, None]
        rows.append({
            "unit": fit.units.get(name, ""),
            "value": float(value),
            "stderr": _number(f["stderr"]) if f else math.nan,
            "lower_bound": float(f["lo"]) if f else math.nan,
            "upper_bound": float(f["hi"]) if f else math.nan,
            "status": "fixed" if f is None else "at a bound" if f.get("at_bound") else "fitted",
            "interval_lo": _number(interval[0]),
            "interval_hi": _number(interval[1]),
        })
    frame = pd.DataFrame(rows, index=pd.Index(list(fit.parameters), name="parameter"), columns=FIT_COLUMNS)
    frame.attrs["model"] = fit.get("model", "")
    frame.attrs["stress_unit"] = fit.get("stress_unit", "")
    frame.attrs["objective"] = fit.objective
    return frame.astype({c: np.float64 for c in FIT_COLUMNS if c not in ("unit", "status")})
