// Fixtures for the scripts that cannot link the tests: writes the noisy
// three-cell-pressure experiment of a model into a folder, and compares the
// values of two fit.json files (the Windows program against the native one).
//
//   soillab_fixture experiment DIR MC|DP
//   soillab_fixture compare-fit A.json B.json TOLERANCE
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures.h"

namespace {

double relative(double a, double b) {
  const double scale = std::max(std::fabs(a), std::fabs(b));
  return scale > 0.0 ? std::fabs(a - b) / scale : 0.0;
}

int compare_fits(const std::string& a_file, const std::string& b_file, double tolerance) {
  const nlohmann::json a = nlohmann::json::parse(std::ifstream(a_file));
  const nlohmann::json b = nlohmann::json::parse(std::ifstream(b_file));
  double worst = 0.0;
  std::string where;
  auto check = [&](const std::string& name, double x, double y) {
    const double d = relative(x, y);
    if (d > worst || !(d == d)) worst = d, where = name;
  };
  for (auto it = a["parameters"].begin(); it != a["parameters"].end(); ++it)
    check("parameter " + it.key(), it->get<double>(), b["parameters"].at(it.key()).get<double>());
  for (auto it = a["free"].begin(); it != a["free"].end(); ++it)
    if (!(*it)["stderr"].is_null())
      check("stderr of " + it.key(), (*it)["stderr"].get<double>(), b["free"].at(it.key())["stderr"].get<double>());
  check("objective", a["objective"].get<double>(), b["objective"].get<double>());
  const bool ok = worst <= tolerance && a["converged"] == b["converged"];
  std::cout << "largest relative difference " << worst << (where.empty() ? "" : " (" + where + ")") << ", limit "
            << tolerance << ": " << (ok ? "match" : "DIFFER") << '\n';
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "experiment" && argc == 4) {
    fixtures::Truth t;
    if (std::string(argv[3]) == "DP") t = {fixtures::kModelDP, 5000, 0.3, 0.6, 0.3, 10};
    std::cout << fixtures::write_experiment(argv[2], t, {50, 100, 200}, {}) << '\n';
    return 0;
  }
  if (mode == "compare-fit" && argc == 5) return compare_fits(argv[2], argv[3], std::stod(argv[4]));
  std::cerr << "usage: soillab_fixture experiment DIR MC|DP | compare-fit A.json B.json TOLERANCE\n";
  return 2;
}
