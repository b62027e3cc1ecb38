// The files of a run. Numbers are written with 17 significant digits where
// they are data (CSV, VTU), so that a reader gets the doubles back.
#include "io/outputs.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "base/atomic_file.h"
#include "base/numbers.h"
#include "base/process.h"
#include "io/gnuplot_text.h"

namespace soilfem {
namespace {

// VTK's cell codes. Its quadratic cells take the corners first and then the mid-side nodes in
// turn, which is how the mesh stores them, so the connectivity needs no reordering.
constexpr int kVtkQuadraticTriangle = 22;
constexpr int kVtkQuadraticQuad = 23;
constexpr int kVtkVertex = 1;
constexpr char kGnuplot[] = "gnuplot";
// The mechanism's arrows: the largest as long as this share of the mesh's width.
constexpr double kArrowShare = 0.08;

std::string num(double v) { return soillab::format_real(v, 17); }

// p' and q of an effective stress, compression positive.
double mean_effective(const Vec6& s) { return -(s[0] + s[1] + s[2]) / 3.0; }
// The root of half the squared differences of the normal stresses plus three times the squared
// shears. It is never negative, whatever the sign convention: -100 on one axis alone gives 100,
// and a lone shear of 10 gives 17.3.
double deviatoric(const Vec6& s) {
  const double a = s[0] - s[1], b = s[1] - s[2], c = s[2] - s[0];
  return std::sqrt(0.5 * (a * a + b * b + c * c) + 3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

// The values go out flat, one to a line, and the reader regroups them by components. So v must
// hold components values for each point or cell, in the order those were written.
void data_array(std::ostringstream& o, const std::string& name, int components, const std::vector<double>& v) {
  o << "<DataArray type=\"Float64\" Name=\"" << name << "\" NumberOfComponents=\"" << components
    << "\" format=\"ascii\">\n";
  for (double x : v) o << num(x) << "\n";
  o << "</DataArray>\n";
}

// Names in VTU attributes: the catalogue's, with anything but letters,
// digits and _ - . made _.
std::string attribute_name(const std::string& s) {
  std::string out;
  for (char ch : s)
    out += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.') ? ch : '_';
  // A name with nothing in it still needs an attribute, hence the single underscore. A name such
  // as "e p(1)" becomes "e_p_1_".
  return out.empty() ? "_" : out;
}

std::string step_file(const std::string& stem, int step, const char* what) {
  char text[32];
  // Step 12 gives "_0012_", so the files sort by name up to step 9999; a longer number simply
  // widens the field. write_pvd builds its references with this same function, which keeps the two
  // in agreement.
  std::snprintf(text, sizeof text, "_%04d_", step);
  return stem + text + what + ".vtu";
}

} // namespace

// Process 0's halves of write_step_vtu and write_plots.
static void write_vtu_pair(const std::string& dir, const std::string& stem, int step, const Mesh& mesh,
                           const Analysis& analysis, const StateNames& names, const std::vector<PointOutput>& points);
static std::vector<std::string> write_plot_files(const std::string& dir, const std::string& stem,
                                                 const std::string& x_label, const std::string& y_label, int y_column,
                                                 double closed_form, const std::string& title, const Mesh& mesh,
                                                 const Analysis& analysis, bool render,
                                                 const std::vector<PointOutput>& points);

// The columns' order is a contract with the load curve's script, which plots column 2, the
// control, against a column given by number: 3 is the load, 4 the pressure. c must hold at least
// three entries, for those three; the step's own header is fixed.
void write_rows(const std::string& path, const std::vector<Column>& c, const std::vector<StepRow>& rows) {
  std::string text = "step," + c[0].name + " [" + c[0].unit + "]," + c[1].name + " [" + c[1].unit + "]," + c[2].name +
                     " [" + c[2].unit + "],iterations,residual [-],plastic points,stress calls\n";
  for (const StepRow& r : rows)
    text += std::to_string(r.step) + "," + num(r.control) + "," + num(r.load) + "," + num(r.pressure) + "," +
            std::to_string(r.iterations) + "," + num(r.residual) + "," + std::to_string(r.plastic) + "," +
            std::to_string(r.calls) + "\n";
  soillab::write_file_atomic(path, text);
}

void write_step_vtu(const std::string& dir, const std::string& stem, int step, const Mesh& mesh,
                    const Analysis& analysis, const StateNames& names) {
  // The points are gathered from all processes, so this call stays outside the part that process 0
  // runs alone; moved inside, the other processes would not take part in it.
  const std::vector<PointOutput> points = analysis.gather_points();
  on_process_zero([&] { write_vtu_pair(dir, stem, step, mesh, analysis, names, points); });
}

static void write_vtu_pair(const std::string& dir, const std::string& stem, int step, const Mesh& mesh,
                           const Analysis& analysis, const StateNames& names, const std::vector<PointOutput>& points) {
  const int nn = mesh.element_nodes();
  {
    // The mesh file has a block of its own, so its text and coordinates are released before those
    // of the points are built.
    std::ostringstream o;
    o << "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
      << "<UnstructuredGrid>\n<Piece NumberOfPoints=\"" << mesh.nodes.size() << "\" NumberOfCells=\""
      << mesh.elements.size() << "\">\n<Points>\n";
    std::vector<double> xyz;
    // VTK points have three coordinates even in a plane problem, so z is written as 0. The
    // displacements below are padded in the same way.
    for (const Point2& p : mesh.nodes) xyz.insert(xyz.end(), {p[0], p[1], 0.0});
    data_array(o, "position", 3, xyz);
    o << "</Points>\n<Cells>\n<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
    for (const auto& e : mesh.elements) {
      for (int a = 0; a < nn; ++a) o << e[a] << (a + 1 < nn ? " " : "\n");
    }
    o << "</DataArray>\n<DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
    // An offset is where a cell's nodes end in the connectivity, not where they start: 6-node
    // triangles give 6, 12, 18 and so on.
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) o << (e + 1) * nn << "\n";
    o << "</DataArray>\n<DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n";
    for (std::size_t e = 0; e < mesh.elements.size(); ++e)
      o << (mesh.type == ElementType::Tri6 ? kVtkQuadraticTriangle : kVtkQuadraticQuad) << "\n";
    o << "</DataArray>\n</Cells>\n<PointData Vectors=\"displacement\">\n";
    std::vector<double> u, du;
    for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
      u.insert(u.end(), {analysis.displacement()[2 * k], analysis.displacement()[2 * k + 1], 0.0});
      du.insert(du.end(), {analysis.increment()[2 * k], analysis.increment()[2 * k + 1], 0.0});
    }
    data_array(o, "displacement", 3, u);
    data_array(o, "increment", 3, du);
    o << "</PointData>\n<CellData>\n";
    // The group goes out as its 0-based index in the mesh's groups, turned to double because
    // data_array writes nothing else.
    std::vector<double> group(mesh.element_group.begin(), mesh.element_group.end());
    data_array(o, "group", 1, group);
    o << "</CellData>\n</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
    soillab::write_file_atomic(dir + "/" + step_file(stem, step, "mesh"), o.str());
  }
  // The second file turns the Gauss points into a mesh of their own. Each is one node and one
  // vertex cell, so cell k has connectivity k and offset k + 1, and the results can be written as
  // point data without being extrapolated to the elements' nodes.
  std::ostringstream o;
  o << "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" byte_order=\"LittleEndian\">\n"
    << "<UnstructuredGrid>\n<Piece NumberOfPoints=\"" << points.size() << "\" NumberOfCells=\"" << points.size()
    << "\">\n<Points>\n";
  std::vector<double> xyz;
  for (const PointOutput& p : points) xyz.insert(xyz.end(), {p.x, p.y, 0.0});
  data_array(o, "position", 3, xyz);
  o << "</Points>\n<Cells>\n<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
  for (std::size_t k = 0; k < points.size(); ++k) o << k << "\n";
  o << "</DataArray>\n<DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
  for (std::size_t k = 0; k < points.size(); ++k) o << k + 1 << "\n";
  o << "</DataArray>\n<DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n";
  for (std::size_t k = 0; k < points.size(); ++k) o << kVtkVertex << "\n";
  o << "</DataArray>\n</Cells>\n<PointData>\n";
  // The labels follow the order of the stress vector, normal components first and then the shears,
  // as deviatoric reads it. Changing one without the other would mislabel the results.
  static const char* const kStress[6] = {"sig11", "sig22", "sig33", "sig12", "sig23", "sig31"};
  for (int c = 0; c < 6; ++c) {
    std::vector<double> v(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) v[k] = points[k].state.sig[c];
    data_array(o, kStress[c], 1, v);
  }
  std::vector<double> pm, q, pw, plastic, element, point;
  for (const PointOutput& p : points) {
    pm.push_back(mean_effective(p.state.sig));
    q.push_back(deviatoric(p.state.sig));
    pw.push_back(p.state.pw);
    plastic.push_back(p.state.iPlastic);
    // Element and point numbers count from 1 here, unlike the indices in the code and the group
    // written with the mesh.
    element.push_back(p.element + 1);
    point.push_back(p.point + 1);
  }
  data_array(o, "p'", 1, pm);
  data_array(o, "q", 1, q);
  data_array(o, "Pw", 1, pw);
  data_array(o, "iPlastic", 1, plastic);
  data_array(o, "element", 1, element);
  data_array(o, "point", 1, point);
  // The state variables by catalogue name; a point of a material without
  // that variable gets NaN.
  std::vector<std::string> all;
  // The union of the materials' names in the order first met, so a variable that several materials
  // share gets one array. Lists {a, b} and {b, c} give a, b, c.
  for (const auto& list : names)
    for (const std::string& n : list)
      if (std::find(all.begin(), all.end(), n) == all.end()) all.push_back(n);
  for (const std::string& n : all) {
    std::vector<double> v;
    for (const PointOutput& p : points) {
      // A name's position in its material's list is also its index in statev, so each list must
      // follow the state variables' order from the first one without gaps. With the lists {a, b}
      // and {b, c}, b is read from index 1 for the first material and index 0 for the second.
      const auto& list = names[p.material];
      const auto at = std::find(list.begin(), list.end(), n);
      v.push_back(at == list.end() ? std::nan("") : p.state.statev[static_cast<std::size_t>(at - list.begin())]);
    }
    data_array(o, attribute_name(n), 1, v);
  }
  o << "</PointData>\n</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
  soillab::write_file_atomic(dir + "/" + step_file(stem, step, "points"), o.str());
}

void write_pvd(const std::string& path, const std::string& stem, const std::vector<int>& steps) {
  std::ostringstream o;
  o << "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"1.0\">\n<Collection>\n";
  for (int s : steps) {
    // The paths are relative to the .pvd itself, so the step files must lie in a folder named
    // stem_vtu beside it. The time is the step's number, not its control, and the mesh and the
    // points are two parts of one time.
    o << "<DataSet timestep=\"" << s << "\" part=\"0\" file=\"" << stem << "_vtu/" << step_file(stem, s, "mesh")
      << "\"/>\n";
    o << "<DataSet timestep=\"" << s << "\" part=\"1\" file=\"" << stem << "_vtu/" << step_file(stem, s, "points")
      << "\"/>\n";
  }
  o << "</Collection>\n</VTKFile>\n";
  soillab::write_file_atomic(path, o.str());
}

std::vector<std::string> write_plots(const std::string& dir, const std::string& stem, const std::string& x_label,
                                     const std::string& y_label, int y_column, double closed_form,
                                     const std::string& title, const Mesh& mesh, const Analysis& analysis,
                                     bool render) {
  const std::vector<PointOutput> points = analysis.gather_points();
  std::vector<std::string> files;
  // Only process 0 fills the list of files; on the others it stays empty.
  on_process_zero([&] {
    files = write_plot_files(dir, stem, x_label, y_label, y_column, closed_form, title, mesh, analysis, render, points);
  });
  return files;
}

static std::vector<std::string> write_plot_files(const std::string& dir, const std::string& stem,
                                                 const std::string& x_label, const std::string& y_label, int y_column,
                                                 double closed_form, const std::string& title, const Mesh& mesh,
                                                 const Analysis& analysis, bool render,
                                                 const std::vector<PointOutput>& points) {
  using soillab::gp_string;
  using soillab::gp_text;
  // The pictures' names are variables, so that soilfem renders them under
  // temporary names and renames them whole.
  auto terminals = [](std::ostringstream& s, const std::string& png, const std::string& svg, const char* size) {
    // The exists tests let a script run by hand use its plain names, while names set beforehand on
    // the command line win. The loop draws the same plot twice, as PNG and then as SVG. Its brace
    // is left open here: the caller adds the plot commands and must close it.
    s << "if (!exists(\"png\")) png = " << gp_string(png) << "\n"
      << "if (!exists(\"svg\")) svg = " << gp_string(svg) << "\n"
      << "do for [pass = 1:2] {\n"
      << "  if (pass == 1) {\n"
      << "    if (strstrt(GPVAL_TERMINALS, \"pngcairo\") > 0) { set terminal pngcairo size " << size << " enhanced }"
      << " else { set terminal png size " << size << " enhanced }\n"
      << "    set output png\n"
      << "  } else {\n"
      << "    set terminal svg size " << size << " enhanced\n"
      << "    set output svg\n"
      << "  }\n";
  };
  std::ostringstream curve;
  curve << "# The load curve of the soilfem run " << stem << ". Render in this folder with\n#   gnuplot " << stem
        << ".gp\nset datafile separator ','\nset grid\nset key bottom right\n";
  terminals(curve, stem + ".png", stem + ".svg", "800,560");
  curve << "  set title " << gp_text(title) << "\n  set xlabel " << gp_text(x_label) << "\n  set ylabel "
        << gp_text(y_label) << "\n  plot " << gp_string(stem + ".csv") << " using 2:" << y_column
        << " with linespoints pt 7 ps 0.5 title 'soilfem'";
  // The closed form is one number, drawn as a horizontal line across the control's range. NaN or
  // an infinity leaves it out.
  if (std::isfinite(closed_form)) curve << ", " << num(closed_form) << " with lines dt 2 lw 2 title 'closed form'";
  // The bare "set output" closes the picture at the end of each pass, so that it is complete on
  // disk; the brace ends the loop that terminals opened.
  curve << "\n  set output\n}\n";
  soillab::write_file_atomic(dir + "/" + stem + ".gp", curve.str());

  // The mechanism: the mesh's element edges, the last step's incremental
  // displacements as arrows, and the plastic Gauss points.
  double xmin = 1e300, xmax = -1e300, largest = 0.0;
  for (const Point2& p : mesh.nodes) {
    xmin = std::min(xmin, p[0]);
    xmax = std::max(xmax, p[0]);
  }
  const std::vector<double>& du = analysis.increment();
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k) largest = std::max(largest, std::hypot(du[2 * k], du[2 * k + 1]));
  // The factor that makes the longest arrow 8 % of the mesh's width: a width of 10 and a largest
  // increment of 0.002 give 0.8 / 0.002 = 400. A step without movement gets 0 instead of a
  // division by zero.
  const double scale = largest > 0 ? kArrowShare * (xmax - xmin) / largest : 0.0;
  std::ostringstream m;
  m << "# The mechanism of the soilfem run " << stem << ": the last step's incremental displacements\n"
    << "# (arrows, scaled) and the plastic Gauss points over the mesh. Render with\n#   gnuplot " << stem
    << "_mechanism.gp\n$edges << EOD\n";
  const int corners = mesh.element_nodes() / 2;
  for (const auto& e : mesh.elements) {
    // One pass more than there are corners, wrapped by the modulo, returns to the first corner and
    // closes the outline. The blank line after it lifts the pen before the next element. Mid-side
    // nodes are left out, so the sides are drawn straight.
    for (int a = 0; a <= corners; ++a) {
      const Point2& p = mesh.nodes[e[a % corners]];
      m << num(p[0]) << " " << num(p[1]) << "\n";
    }
    m << "\n";
  }
  m << "EOD\n$arrows << EOD\n";
  for (std::size_t k = 0; k < mesh.nodes.size(); ++k) {
    // Arrows shorter than 5 % of the longest are left out as clutter. When nothing moves, 0 < 0 is
    // false and all nodes stay, with zero-length arrows, so the block is not empty.
    if (std::hypot(du[2 * k], du[2 * k + 1]) < 0.05 * largest) continue;
    m << num(mesh.nodes[k][0]) << " " << num(mesh.nodes[k][1]) << " " << num(scale * du[2 * k]) << " "
      << num(scale * du[2 * k + 1]) << "\n";
  }
  m << "EOD\n$plastic << EOD\n";
  int plastic = 0;
  for (const PointOutput& p : points)
    if (p.state.iPlastic != 0) {
      m << num(p.x) << " " << num(p.y) << "\n";
      ++plastic;
    }
  // A row of NaN draws nothing but keeps the data block from being empty when no point is plastic.
  if (plastic == 0) m << "NaN NaN\n";
  // The ratio -1 gives x and y the same scale, so the mesh and the directions of the arrows are
  // not distorted.
  m << "EOD\nset size ratio -1\nunset key\nset key outside below horizontal\n";
  terminals(m, stem + "_mechanism.png", stem + "_mechanism.svg", "900,700");
  m << "  set title " << gp_text(title + ": the mechanism") << "\n"
    << "  plot $edges with lines lc rgb '#c8c8c8' lw 0.5 title 'mesh', "
    << "$plastic with points pt 7 ps 0.35 lc rgb '#d62728' title 'plastic points', "
    << "$arrows with vectors head filled size screen 0.006,20 lc rgb '#1f77b4' title 'incremental displacement'\n"
    << "  set output\n}\n";
  soillab::write_file_atomic(dir + "/" + stem + "_mechanism.gp", m.str());

  // The scripts are listed whether or not they are rendered; pictures join them only once they are
  // in place. All names are relative to dir.
  std::vector<std::string> files = {stem + ".gp", stem + "_mechanism.gp"};
  if (!render || !soillab::program_available(kGnuplot)) return files;
  for (const std::string& script : {stem + ".gp", stem + "_mechanism.gp"}) {
    const std::string base = script.substr(0, script.size() - 3);
    const std::string suffix = soillab::temporary_suffix();
    const std::string errors = dir + "/" + base + ".gnuplot-errors" + suffix;
    const std::string png = base + ".png" + suffix, svg = base + ".svg" + suffix;
    // The program runs in dir because the scripts name the CSV without a folder. The -e text comes
    // before the script, so png and svg already exist when the script tests for them.
    const bool drawn = soillab::run_program(
        kGnuplot, {"-e", "png=" + gp_string(png) + "; svg=" + gp_string(svg), script}, dir, errors);
    soillab::remove_if_present(errors);
    // A failed drawing does not fail the run: whatever was half drawn is removed, pictures already
    // under the final names stay as they were, and the next script still gets its turn.
    if (!drawn) {
      soillab::remove_if_present(dir + "/" + png);
      soillab::remove_if_present(dir + "/" + svg);
      continue;
    }
    // Both pictures take their final names only after gnuplot has succeeded, and only then are
    // they added to the list.
    soillab::commit_file(dir + "/" + png, dir + "/" + base + ".png");
    soillab::commit_file(dir + "/" + svg, dir + "/" + base + ".svg");
    files.push_back(base + ".png");
    files.push_back(base + ".svg");
  }
  return files;
}

} // namespace soilfem
