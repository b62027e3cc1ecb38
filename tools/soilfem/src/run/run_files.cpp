/*
 * Writes what a run leaves on disk and turns its end into an exit status. The constructor makes
 * the VTU folder, each step call adds a snapshot and remembers its number, and finish uses those
 * numbers for the .pvd before it writes the metadata. The problem, setup and analysis are held by
 * reference and read at each call, so they must outlive the object. Text and folders are written
 * on process 0, but every process has to make the same calls, because the points are gathered from
 * all of them.
 */
#include "run/run_files.h"

#include <cmath>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "core/point.h"

namespace soilfem {

// kPa is kN/m^2, so a whole force is in kN and one per unit length in kN/m. A unit not listed is
// built up as text: "psf" gives "psf*L^2" or "psf*L".
std::string load_unit(const std::string& stress, bool whole) {
  if (stress == "F/L^2") return whole ? "F" : "F/L";
  if (stress == "kPa") return whole ? "kN" : "kN/m";
  if (stress == "MPa") return whole ? "MN" : "MN/m";
  return stress + (whole ? "*L^2" : "*L");
}

RunFiles::RunFiles(const Setup& s, const Problem& p, const Analysis& a)
    : s_(s), p_(p), a_(a), names_(state_names(p, s.solver.log_dir)), vtu_dir_(s.stem + "_vtu") {
  on_process_zero([&] { soillab::make_folder(vtu_dir_); });
}

// Takes the state the analysis holds at this moment, so call it before the next step changes it.
void RunFiles::step(int number) {
  write_step_vtu(vtu_dir_, s_.name, number, p_.mesh, a_, names_);
  steps_.push_back(number);
}

std::string RunFiles::end_text(const RunResult& r) const {
  switch (r.end) {
    case RunEnd::Failed:
      return "; the global iteration failed at the smallest step (from " + std::to_string(r.failed_from) + " by " +
             std::to_string(r.failed_size) + ", " + r.failure.reason + ", residual " +
             std::to_string(r.failure.residual) + ")";
    case RunEnd::Aborted:
      return "; the model aborted at element " + std::to_string(r.failure.abort_element) + ", point " +
             std::to_string(r.failure.abort_point) + " at the smallest step";
    case RunEnd::Interrupted: return std::string("; interrupted by ") + soillab::stop_signal_name();
    default: return "";
  }
}

int RunFiles::finish(const RunResult& r, nlohmann::ordered_json& j, const std::vector<Column>& columns,
                     double closed_form, Outcome& out) {
  // Reached and Collapse both keep the ok status: finding a collapse is a result, not a failure.
  int status = soillab::kExitOk;
  if (r.end == RunEnd::Failed) status = kExitNoConvergence;
  if (r.end == RunEnd::Aborted) status = soillab::kExitAborted;
  if (r.end == RunEnd::Interrupted) status = soillab::interrupt_exit_status();
  j["end"] = end_name(r.end);
  if (r.end == RunEnd::Failed || r.end == RunEnd::Aborted) {
    j["failure"] = {{"from", r.failed_from},
                    {"step", r.failed_size},
                    {"reason", r.failure.reason},
                    {"residual", r.failure.residual},
                    {"iterations", r.failure.iterations}};
    if (r.failure.aborted)
      j["failure"]["abort"] = {{"element", r.failure.abort_element}, {"point", r.failure.abort_point}};
  }
  j["steps"] = r.rows.size();
  // A caller that has already put in its own timing keeps it.
  if (!j.contains("timing")) j["timing"] = timing_metadata(s_, a_);
  std::vector<std::string> files = {s_.name + ".csv", s_.name + ".json", s_.name + ".pvd"};
  std::vector<std::string> rendered;
  const std::string title = j.value("benchmark", std::string("run")) + ", " + s_.material.name;
  on_process_zero([&] { write_rows(s_.stem + ".csv", columns, r.rows); });
  // Every process takes part in gathering the points for the picture.
  rendered = write_plots(s_.out, s_.name, columns[0].name + " [" + columns[0].unit + "]",
                         "mean " + columns[2].name + " [" + columns[2].unit + "]", 4, closed_form, title, p_.mesh, a_,
                         !s_.no_plot);
  // The JSON comes last because it lists the pictures that write_plots returned. The "files" entry
  // is added on process 0 alone.
  on_process_zero([&] {
    write_pvd(s_.stem + ".pvd", s_.name, steps_);
    files.insert(files.end(), rendered.begin(), rendered.end());
    if (!s_.solver.record_path.empty()) files.push_back(s_.name + "_record.jsonl");
    j["files"] = files;
    soillab::write_file_atomic(s_.stem + ".json", j.dump(2) + "\n");
  });
  out.metadata = j.dump(2);
  // Gathering is done by every process together, so it stays outside the test for process 0.
  out.points = a_.gather_points();
  if (process_rank() == 0) {
    out.nodes = p_.mesh.nodes;
    out.displacement = a_.displacement();
  }
  return status;
}

} // namespace soilfem
