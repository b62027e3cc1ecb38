// An experiment: the laboratory tests a fit compares with, each with its
// measured sheet, read from a JSON file.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/loading_path.h"
#include "core/model_facts.h"
#include "io/measured.h"

namespace soillab {

struct ExperimentTest {
  TestKind kind = TestKind::Triaxial;
  std::string kind_name;  // "triaxial", ...
  double p0 = 0.0;        // isotropic effective stress at the start, compression positive
  bool undrained = false; // triaxial only
  std::string data_file;  // relative paths resolved against the experiment file
  std::string path_file;  // a "run" test's path file
  double weight = 1.0;
  std::map<std::string, double> sigma; // scale of a column's residuals; else its range
  std::vector<std::string> columns;    // the observed columns compared; empty: every one present
  ColumnRenames rename;                // the sheet's header names to soillab's
  int substeps = 1;                    // steps per data row
  // "set": parameters fixed for this test alone (its initial state, say),
  // by name as written; their Props positions once the fit has read them.
  std::vector<std::pair<std::string, double>> set;
  std::vector<int> set_index;
  std::string label; // names the test in files and tables
  MeasuredData data;
  LoadingPath run_path; // a "run" test's path
};

struct Experiment {
  std::string file;
  std::vector<ExperimentTest> tests;
};

// Reads the experiment and every data sheet it names, for the given model
// (a run test may observe any column of its CSV, yield functions included);
// throws InputError naming the file (and the test) for anything it cannot use.
// A measured sheet may also give the model's state variables, by their column names.
Experiment read_experiment(const std::string& file, OurModel ours, const std::vector<ParamInfo>& state_vars);
Experiment parse_experiment(const std::string& text, const std::string& file, OurModel ours,
                            const std::vector<ParamInfo>& state_vars);

} // namespace soillab
