// The figures of a fit: one per compared quantity and control, the tests in
// their colours, the CSVs of measured and fitted values beside each other,
// and the gnuplot script with its axis labels.
#include "fit/fit_figures.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>

#include "base/errors.h"
#include "fit/fit_report_format.h"
#include "io/columns.h"
#include "io/file_names.h"
#include "io/gnuplot_text.h"
#include "base/numbers.h"

namespace soillab {
namespace {

// The tests' colours, the same in the overlays and the report: dark enough
// to read on white (no yellow), apart for the colour-blind. More tests than
// colours take them again in turn.
constexpr const char* kTestColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                        "#000000", "#56B4E9", "#8C510A", "#7B3294"};

// Apostrophes are dropped before the name reaches plain_file_stem, so the column p' enters a file
// name as plain p.
std::string file_word(const std::string& column) {
  std::string w;
  for (char c : column)
    if (c != '\'') w += c;
  return plain_file_stem(w);
}

// Both overlay_script and overlay_figures take their title from here, so the plotted files and the
// figure data carry the same wording, such as "q against eps_a: measured (points) and fitted
// (lines)".
std::string figure_title(const Figure& f) {
  return f.column + " against " + f.control + ": measured (points) and fitted (lines)";
}

} // namespace

// The remainder keeps the index inside the table for a test of whatever number: with eight
// colours, test 8 takes the colour of test 0 again.
const char* test_colour(std::size_t test) { return kTestColours[test % std::size(kTestColours)]; }

// Groups the compared columns by the pair of control and column name, in the order the pairs first
// appear. compared must run parallel to the experiment's tests, since its index ti also picks the
// test whose kind gives the control.
std::vector<Figure> figures_of(const FitProblem& problem, const std::vector<std::vector<std::string>>& compared,
                               const FitContext& context) {
  std::vector<Figure> figures;
  for (std::size_t ti = 0; ti < compared.size(); ++ti) {
    const ExperimentTest& t = problem.experiment.tests[ti];
    const std::string control = control_column(t.kind);
    for (std::size_t c = 0; c < compared[ti].size(); ++c) {
      const std::string& name = compared[ti][c];
      auto it = std::find_if(figures.begin(), figures.end(),
                             [&](const Figure& f) { return f.control == control && f.column == name; });
      if (it == figures.end()) {
        Figure f;
        f.control = control;
        f.column = name;
        f.file_stem = context.stem + "_" + file_word(name) + "_" + file_word(control);
        f.signed_deviator = signed_q(t.kind);
        figures.push_back(f);
        // The push_back may have moved the vector's storage, so the iterator from the search can
        // no longer be used and is taken afresh.
        it = figures.end() - 1;
      }
      // The two lists grow together and are read by the same index. If test 0 compares q and eps_v
      // and test 1 only eps_v, the eps_v figure has tests {0, 1} and column_of {1, 0}.
      it->tests.push_back(ti);
      it->column_of.push_back(c);
    }
  }
  return figures;
}

// Rebuilds the name lists from the result. A test gets its list even when it has no columns, which
// keeps the positions in step with the experiment's tests.
std::vector<Figure> figures_of(const FitProblem& problem, const FitResult& result, const FitContext& context) {
  std::vector<std::vector<std::string>> compared;
  for (const TestFit& t : result.tests) {
    compared.emplace_back();
    for (const ColumnFit& c : t.columns) compared.back().push_back(c.name);
  }
  return figures_of(problem, compared, context);
}

// The column order is a contract with overlay_script, which finds its data by position: the
// control first, then measured, fitted and residual for one compared column after another.
std::string side_by_side_csv(const FitProblem& problem, const FitResult& result, std::size_t ti) {
  const ExperimentTest& t = problem.experiment.tests[ti];
  const TestFit& fit = result.tests[ti];
  const std::string u = unit_of(problem);
  const std::string control = control_column(t.kind);
  std::ostringstream s;
  s << control << " [" << unit_for(control, u) << "]";
  for (const ColumnFit& c : fit.columns) {
    const std::string cu = " [" + unit_for(c.name, u) + "]";
    s << ',' << c.name << cu << ',' << c.name << "_fit" << cu << ',' << c.name << "_residual" << cu;
  }
  s << '\n';
  for (std::size_t i = 0; i < t.data.rows(); ++i) {
    s << format_real(t.data.control.values[i]);
    for (const ColumnFit& c : fit.columns)
      s << ',' << format_real(c.measured[i]) << ',' << format_real(c.simulated[i]) << ','
        << format_real(c.simulated[i] - c.measured[i]);
    s << '\n';
  }
  return s.str();
}

// The script finds its numbers in the files of side_by_side_csv, so a change to that layout must
// be made here too.
std::string overlay_script(const FitProblem& problem, const FitContext& context, const std::vector<Figure>& figures) {
  const std::string u = marked_unit_of(problem);
  std::ostringstream s;
  // A suffix defined before the script is loaded is kept, and a run by hand gets an empty one. The
  // loop draws the figures once as PNG, with the plain png terminal where pngcairo is not there,
  // and once as SVG.
  s << "# Measured (points) against fitted (lines), one figure per quantity. Render in this folder with\n"
    << "#   gnuplot " << context.stem << ".gp\n"
    << "if (!exists(\"suffix\")) suffix = \"\"\n"
    << "set datafile separator ','\n"
    << "set grid\n"
    << "set key outside right top noenhanced\n"
    << "do for [pass = 1:2] {\n"
    << "  if (pass == 1) {\n"
    << "    if (strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0) {\n"
    << "      set terminal pngcairo size 1100,700 enhanced\n"
    << "    } else {\n"
    << "      set terminal png size 1100,700 enhanced\n"
    << "    }\n"
    << "    ext = \".png\"\n"
    << "  } else {\n"
    << "    set terminal svg size 1100,700 enhanced\n"
    << "    ext = \".svg\"\n"
    << "  }\n";
  for (const Figure& f : figures) {
    // The dots are gnuplot's string concatenation: the output name is the stem, then .png or .svg
    // by the pass, then the suffix.
    s << "  set output " << gp_string(f.file_stem) << ".ext.suffix\n"
      << "  set title " << gp_text(figure_title(f)) << "\n"
      << "  set xlabel " << gp_label(axis_label(f.control, false, ""), unit_for(f.control, u)) << "\n"
      << "  set ylabel " << gp_label(axis_label(f.column, f.signed_deviator, ""), unit_for(f.column, u)) << "\n"
      << "  plot ";
    for (std::size_t k = 0; k < f.tests.size(); ++k) {
      const ExperimentTest& t = problem.experiment.tests[f.tests[k]];
      const std::string data = gp_string(test_csv_name(context, t)) + ".suffix";
      // gnuplot counts columns from 1 and the control is the first, so compared column 0 has its
      // measured values in column 2 and compared column 1 in column 5, with the fitted values one
      // further on.
      const int measured = 2 + 3 * static_cast<int>(f.column_of[k]);
      const std::string colour = std::string("rgb \"") + test_colour(f.tests[k]) + "\"";
      s << (k ? ", \\\n       " : "") << data << " skip 1 using 1:" << measured << " with points pt 7 ps 0.7 lc "
        << colour << " title " << gp_string(printable(t.label + " measured")) << ", \\\n       " << data
        << " skip 1 using 1:" << measured + 1 << " with lines lw 2 lc " << colour << " title "
        << gp_string(printable(t.label + " fitted"));
    }
    // Setting an empty output closes the image, so it is written out before the next figure opens
    // its own.
    s << "\n  set output\n";
  }
  s << "}\n";
  return s.str();
}

// Gives from memory what the script reads from the CSVs. The figures must come from the same
// problem and result, because their test and column positions are used as indices here without a
// check.
std::vector<OverlayFigure> overlay_figures(const FitProblem& problem, const FitResult& result,
                                           const std::vector<Figure>& figures) {
  const std::string u = unit_of(problem);
  std::vector<OverlayFigure> out;
  for (const Figure& f : figures) {
    OverlayFigure o{figure_title(f),
                    f.control,
                    f.column,
                    axis_label(f.control, false, unit_for(f.control, u)),
                    axis_label(f.column, f.signed_deviator, unit_for(f.column, u)),
                    {}};
    for (std::size_t k = 0; k < f.tests.size(); ++k) {
      const ExperimentTest& t = problem.experiment.tests[f.tests[k]];
      const ColumnFit& c = result.tests[f.tests[k]].columns[f.column_of[k]];
      o.tests.push_back({t.label, test_colour(f.tests[k]), t.data.control.values, c.measured, c.simulated});
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::string axis_label(const std::string& column, bool signed_deviator, const std::string& unit) {
  // A column with no entry, such as a state variable, is labelled with its own name. q is left out
  // because its wording depends on signed_deviator.
  static const std::map<std::string, std::string> names = {
      {"eps_a", "axial strain eps_a, compression positive"},
      {"eps_v", "volumetric strain eps_v, compression positive"},
      {"eps_r", "radial strain eps_r, compression positive"},
      {"p'", "mean effective stress p', compression positive"},
      {"u", "excess pore pressure u, compression positive"},
      {"sig_a", "effective axial stress s'a, compression positive"},
      {"sig_r", "effective radial stress s'r, compression positive"},
      {"gamma", "shear strain gamma"},
      {"tau", "shear stress tau"},
      {"step", "step"},
  };
  std::string name;
  if (column == "q")
    name = signed_deviator ? "deviator stress q = s'a - s'r" : "deviatoric stress q = sqrt(3 J2)";
  else if (auto it = names.find(column); it != names.end())
    name = it->second;
  else
    name = column;
  return unit.empty() ? name : name + " [" + unit + "]";
}

} // namespace soillab
