"""The command line's figures drawn with matplotlib: a test's panels as the
core chooses them for its path, a fit's measured-and-fitted overlays, a
sweep's column against another."""

import math

import numpy as np

from ._extras import need
from ._errors import Error, InputError

# Panels in one row up to this many; four as two rows of two; more in rows
# of three, as the command line lays them out.
_ROW = 3
_PANEL_INCHES = (4.8, 3.9)
_POINT_SIZE = 2.5


def _layout(n):
    if n < 4:
        return 1, n
    if n == 4:
        return 2, 2
    return -(-n // _ROW), _ROW


def _axes(axes, n, call):
    """The caller's axes (at least n of them), or a new figure's."""
    if axes is None:
        plt = need("matplotlib.pyplot", call)
        rows, cols = _layout(n)
        figure, grid = plt.subplots(rows, cols, figsize=(_PANEL_INCHES[0] * cols, _PANEL_INCHES[1] * rows),
                                    squeeze=False, layout="constrained")
        flat = list(grid.ravel())
        for extra in flat[n:]:
            extra.set_visible(False)
        return figure, flat[:n]
    flat = list(np.ravel(np.asarray(axes, dtype=object)))
    if len(flat) < n:
        raise InputError("%s draws %d panels: give at least %d axes (got %d)" % (call, n, n, len(flat)))
    return flat[0].figure, flat[:n]


def quantity(result, terms):
    """A panel's quantity: the sum of its CSV columns, each by its factor."""
    total = np.zeros(len(result))
    for column, factor in terms:
        total = total + factor * result[column]
    return total


def _limits(set_limits, ends):
    """An axis's ends where the core sets them; NaN leaves an end to the data."""
    low, high = (None if math.isnan(v) else v for v in ends)
    if low is not None or high is not None:
        set_limits(low, high)


def result_figure(result, axes=None):
    """Draws the panels the command line draws for this test: the same
    choice by its path, the same axes with their names, units and signs,
    the state variables' panels.

    Parameters
    ----------
    axes : sequence of matplotlib Axes, optional
        One per panel, in the command line's order; by default a new
        figure laid out as the command line's.

    Returns
    -------
    matplotlib.figure.Figure
    """
    panels = result.panels
    if panels is None:
        raise Error("this Result has no panels to draw: it was not made by a test of a Library")
    figure, flat = _axes(axes, len(panels), "Result.plot()")
    for ax, panel in zip(flat, panels):
        for curve in panel["curves"]:
            style = {"marker": "o", "markersize": _POINT_SIZE} if curve["points"] else {}
            ax.plot(quantity(result, curve["x_terms"]), quantity(result, curve["y_terms"]), label=curve["title"],
                    **style)
        # The model's straight lines span the panel, leaving its limits to the curves.
        for line in panel["lines"]:
            ax.axline((0.0, line["intercept"]), slope=line["slope"], color="gray",
                      linestyle=":" if line["dotted"] else "--", label=line["title"])
        _limits(ax.set_xlim, panel["x_range"])
        _limits(ax.set_ylim, panel["y_range"])
        ax.set_xlabel(panel["x_label"])
        ax.set_ylabel(panel["y_label"])
        ax.grid(True)
        ax.legend()
    name = result.metadata.get("name")
    if name and axes is None:
        figure.suptitle(name)
    return figure


def fit_figure(fit, axes=None):
    """Draws the report's overlays: per compared quantity, each test's
    measured points and fitted line in the report's colours.

    Parameters
    ----------
    axes : sequence of matplotlib Axes, optional
        One per figure of the report; by default a new figure.

    Returns
    -------
    matplotlib.figure.Figure
    """
    figures = fit.figures
    if figures is None:
        raise Error("this FitResult has no overlays to draw: it was not made by Library.fit")
    figure, flat = _axes(axes, len(figures), "FitResult.plot()")
    for ax, f in zip(flat, figures):
        for t in f["tests"]:
            ax.plot(t["control"], t["measured"], "o", color=t["colour"], markerfacecolor="none",
                    markersize=2 * _POINT_SIZE, label=t["label"] + " measured")
            ax.plot(t["control"], t["fitted"], "-", color=t["colour"], linewidth=2, label=t["label"] + " fitted")
        ax.set_title(f["title"], fontsize="medium")
        ax.set_xlabel(f["x_label"])
        ax.set_ylabel(f["y_label"])
        ax.grid(True)
        ax.legend(fontsize="small")
    return figure


def table_figure(table, x, y, ax=None, **style):
    """Draws column y of the sweep against column x, a point per set.

    Parameters
    ----------
    x, y : str
        Column names (a varied parameter, peak_q ...).
    ax : matplotlib Axes, optional
        Where to draw; by default a new figure.
    **style
        Passed to Axes.plot (marker "o" by default).

    Returns
    -------
    matplotlib.figure.Figure
    """
    xs, ys = table[x], table[y]
    for name, values in ((x, xs), (y, ys)):
        if np.asarray(values).dtype.kind not in "iufb":
            raise InputError("Table.plot() draws numbers: column %r holds texts" % name)
    figure, (ax,) = _axes(None if ax is None else [ax], 1, "Table.plot()")
    style.setdefault("marker", "o")
    ax.plot(np.asarray(xs, dtype=float), np.asarray(ys, dtype=float), label=y, **style)
    ax.set_xlabel(x)
    ax.set_ylabel(y)
    ax.grid(True)
    return figure
