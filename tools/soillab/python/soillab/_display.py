"""How a notebook shows results: a test's summary lines, a sweep's first
rows, a fit's parameter and correlation tables as its report has them."""

import html

import numpy as np

# Rows of a sweep's table a notebook shows.
TABLE_ROWS = 10
# Digits of a real number in a table's cell.
_CELL_DIGITS = 6


def result_html(result):
    name = html.escape(str(result.metadata.get("name", "test")))
    head = "<p><b>soillab.Result</b> %s: %d rows, %d columns</p>" % (name, len(result), len(result.columns))
    body = "<pre>%s</pre>" % html.escape(result.summary) if result.summary else ""
    return "<div>%s%s</div>" % (head, body)


def _cell(value):
    if isinstance(value, (float, np.floating)):
        return "%.*g" % (_CELL_DIGITS, value)
    return str(value)


def table_html(table, rows=TABLE_ROWS):
    shown = min(rows, len(table))
    out = ["<div><p><b>soillab.Table</b>: %d rows%s</p>" % (
        len(table), ", the first %d shown" % shown if shown < len(table) else ""), "<table>", "<tr>"]
    out += ["<th>%s</th>" % html.escape(name) for name in table.columns]
    out.append("</tr>")
    for k in range(shown):
        out.append("<tr>" + "".join("<td>%s</td>" % html.escape(_cell(table[name][k])) for name in table.columns)
                   + "</tr>")
    out.append("</table></div>")
    return "".join(out)


# The report's numbers right-aligned, within the fit's own element: a
# notebook's page holds other tables.
_FIT_STYLE = "<style>.soillab-fit td.n{text-align:right;font-family:monospace}</style>"


def fit_html(fit):
    state = "converged" if fit.success else "not converged (%s)" % fit.message
    head = "<p><b>soillab.FitResult</b>: model %s, objective %.8g, %s</p>" % (
        html.escape(str(fit.get("model", "?"))), fit.objective, html.escape(state))
    # The report's own tables, made by the core; a fit loaded from its
    # fit.json has none, and shows its summary.
    body = fit.html if fit.html else "<pre>%s</pre>" % html.escape(fit.report or repr(fit))
    return "<div class=\"soillab-fit\">%s%s%s</div>" % (_FIT_STYLE, head, body)
