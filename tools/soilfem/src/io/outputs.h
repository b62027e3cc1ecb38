// A run's files, written whole (each under a temporary name, renamed when
// complete): the CSV of its steps, NAME.json, the VTU series and its .pvd,
// the gnuplot scripts of the load curve and the mechanism and their pictures.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fem/analysis.h"
#include "fem/step_row.h"

namespace soilfem {

struct Column {
  std::string name, unit; // the header is "name [unit]"
};

// The CSV of the rows: step, control, load, pressure, iterations, residual,
// plastic points, stress calls, under the headers given for the first four.
void write_rows(const std::string& path, const std::vector<Column>& first_four, const std::vector<StepRow>& rows);

// The names of the state variables written with the points, per material.
using StateNames = std::vector<std::vector<std::string>>;

// One step's two VTU files (the mesh with displacements; a vertex per Gauss
// point with its stresses, p', q, Pw, iPlastic and state variables), under
// dir/stem_NNNN_mesh.vtu and _points.vtu. Process 0 writes; every process calls.
void write_step_vtu(const std::string& dir, const std::string& stem, int step, const Mesh& mesh,
                    const Analysis& analysis, const StateNames& names);
// The .pvd series over the steps written.
void write_pvd(const std::string& path, const std::string& stem, const std::vector<int>& steps);

// The load against the control with the closed form drawn (none when NaN),
// and the mechanism: the last step's incremental displacements and the
// plastic points over the mesh. Scripts NAME.gp and NAME_mechanism.gp, and
// their PNG and SVG when gnuplot runs. Returns the files rendered.
std::vector<std::string> write_plots(const std::string& dir, const std::string& stem, const std::string& x_label,
                                     const std::string& y_label, int y_column, double closed_form,
                                     const std::string& title, const Mesh& mesh, const Analysis& analysis, bool render);

} // namespace soilfem
