// The envelope's CSV columns and their meanings, and its gnuplot script,
// drawn through the same frame and quoting as a test's.
#include "io/envelope_outputs.h"

#include "io/gnuplot_text.h"
#include "io/lab_plot.h"

namespace soillab {
namespace {

// Describes a response envelope as a table and draws it. envelope_columns fixes the order of the
// columns, envelope_values must push a row's numbers in that same order, and
// envelope_column_meaning explains them by name. envelope_script finds its columns by name in the
// same list, so its column numbers follow when a column is inserted. A column added to the table
// needs a value at the same place and a meaning of its own.
constexpr int kEnvelopePanels[2] = {1300, 650};

// Both endings start with a blank, so the text in of comes without one after its comma. On a
// Rendulic plane the y axis is spelled out here instead of taken from plane_axis.
std::string axis_text(const EnvelopePlane& plane, bool y, const char* of) {
  return std::string(of) + (plane.rendulic && y ? " of sqrt(2) x the mean of 22 and 33" : " " + plane_axis(plane, y));
}

} // namespace

std::vector<CsvColumn> envelope_columns(const std::string& unit) {
  std::vector<CsvColumn> c = {{"stress_probe", "", true}, {"direction", "", true}, {"angle", "deg", false},
                              {"deps_x", "-", false},     {"deps_y", "-", false},  {"dsig_x", unit, false},
                              {"dsig_y", unit, false}};
  // The component columns follow the order of kComponentNames, all strains before all stresses, as
  // envelope_values inserts them.
  for (const char* k : kComponentNames) c.push_back({std::string("deps") + k, "-", false});
  for (const char* k : kComponentNames) c.push_back({std::string("dsig") + k, unit, false});
  c.push_back({"dPw", unit, false});
  c.push_back({"iPlastic", "-", true});
  c.push_back({"iterations", "", true});
  c.push_back({"converged", "", true});
  return c;
}

std::vector<double> envelope_values(const EnvelopePlane& plane, const EnvelopeRow& row) {
  std::vector<double> v = {row.stress_probe ? 1.0 : 0.0,
                           static_cast<double>(row.direction),
                           row.angle,
                           plane_coordinate(plane, row.dstrain, false),
                           plane_coordinate(plane, row.dstrain, true),
                           plane_coordinate(plane, row.dsig, false),
                           plane_coordinate(plane, row.dsig, true)};
  // The whole arrays go in, so each must hold as many components as kComponentNames has names, or
  // the columns from here on shift against the header. The flags and counts become doubles, and
  // the columns' integer mark prints them as whole numbers again.
  v.insert(v.end(), row.dstrain.begin(), row.dstrain.end());
  v.insert(v.end(), row.dsig.begin(), row.dsig.end());
  v.push_back(row.dpw);
  v.push_back(row.iPlastic);
  v.push_back(row.iterations);
  v.push_back(row.converged ? 1.0 : 0.0);
  return v;
}

// The exact names come before the prefixes: deps_x also starts with deps and would otherwise be
// described as a strain component with engineering shear. The last return has no test and serves
// converged, so a new column needs its own line above it.
std::string envelope_column_meaning(const std::string& name, const EnvelopePlane& plane) {
  if (name == "stress_probe")
    return "0: a strain increment and its stress response; 1: a stress increment and its strain response";
  if (name == "direction") return "the direction's number, 1 to N, in each kind of probe";
  if (name == "angle") return "the direction's angle from the plane's x axis towards its y axis";
  if (name == "deps_x" || name == "deps_y")
    return axis_text(plane, name == "deps_y", "the strain increment's coordinate,") + ", tension positive";
  if (name == "dsig_x" || name == "dsig_y")
    return axis_text(plane, name == "dsig_y", "the effective stress increment's coordinate,") + ", tension positive";
  if (name.rfind("deps", 0) == 0) return "strain increment, engineering shear, extension positive";
  if (name.rfind("dsig", 0) == 0) return "effective stress increment, tension positive";
  if (name == "dPw") return "pore pressure increment, the library's sign";
  if (name == "iPlastic") return "as the model returned it for the increment";
  if (name == "iterations") return "TaskStress calls of the probe";
  return "1: the probe converged; 0: not (its response is nan)";
}

std::string envelope_script(const std::string& stem, const EnvelopePlane& plane, const std::string& marked_unit,
                            const std::string& title) {
  // Just the names are looked up here, so the unit can stay empty.
  const std::vector<CsvColumn> columns = envelope_columns("");
  // gnuplot counts columns from 1, hence k + 1: stress_probe is 1, dsig_x 6 and dsig_y 7. A name
  // not in the list gives 0, which gnuplot takes as the point's running number and not as a column
  // of the file.
  auto column = [&](const std::string& name) {
    for (std::size_t k = 0; k < columns.size(); ++k)
      if (columns[k].name == name) return std::to_string(k + 1);
    return std::string("0");
  };
  // A probe kind's rows alone: the other's are not numbers, which gnuplot skips.
  auto of_kind = [&](int probe, const std::string& name) {
    // of_kind(0, "dsig_x") gives (column(1) == 0 ? column(6) : NaN), so one CSV serves both panels
    // without being split.
    return "(column(" + column("stress_probe") + ") == " + std::to_string(probe) + " ? column(" + column(name) +
           ") : NaN)";
  };
  auto label = [&](const char* quantity, bool y, const std::string& unit) {
    return gp_label(
        std::string(quantity) + " " + (plane.rendulic && y ? "sqrt(2) x mean of 22, 33" : plane_axis(plane, y)), unit);
  };
  std::vector<std::string> panels;
  // A size ratio of -1 gives both axes the same length per unit, so the envelope's shape is not
  // stretched; skip 1 passes over the header line. This panel draws the responses of the strain
  // probes (0), the next those of the stress probes (1).
  panels.push_back("  set size ratio -1\n  set xlabel " + label("dsig", false, marked_unit) + "\n  set ylabel " +
                   label("dsig", true, marked_unit) + "\n  set autoscale xy\n  plot data skip 1 using " +
                   of_kind(0, "dsig_x") + ":" + of_kind(0, "dsig_y") + " with linespoints pt 7 ps 0.6 lw 1.5 title " +
                   gp_text("stress response to strain increments of one size") + "\n");
  panels.push_back("  set size ratio -1\n  set xlabel " + label("deps", false, "-") + "\n  set ylabel " +
                   label("deps", true, "-") + "\n  set autoscale xy\n  plot data skip 1 using " + of_kind(1, "deps_x") +
                   ":" + of_kind(1, "deps_y") + " with linespoints pt 7 ps 0.6 lw 1.5 title " +
                   gp_text("strain response to stress increments of one size") + "\n");
  return gnuplot_document(stem, "response envelope " + stem + ", the responses of increments of one size", 1, 2,
                          kEnvelopePanels[0], kEnvelopePanels[1], gp_text(title), panels);
}

} // namespace soillab
