// soilfem: boundary-value problems through any plug-in library of the
// protocol. The command line only reads options into a request and prints
// the outcome; the runs are in run/.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <petscsys.h>

#include "base/errors.h"
#include "base/interrupt.h"
#include "base/numbers.h"
#include "run/request.h"
#include "run/setup.h"

namespace {

using namespace soilfem;

// Numbers as the user wrote them, read by the numbers unit.
struct Texts {
  // Kept as text so that the parsers can name the option a bad number came from; the defaults go
  // through the same parsers. Each subcommand has its own set.
  std::string tolerance = "1e-6", max_iterations = "500", threads = "1";
};

// CLI11 keeps references to c and t and writes to them during app.parse, so both must outlive the
// parse. The numbers in t are not checked here: they wait for read_numbers().
void add_common(CLI::App* app, CommonRequest& c, Texts& t) {
  app->add_option("--lib", c.lib, "the plug-in library to load (.so)")->required();
  app->add_option("--model", c.model, "the model: its number or catalogue name (DP or MC for ours)")->required();
  app->add_option("--set", c.parameters.sets, "a parameter by catalogue name, NAME=VALUE (repeat)");
  app->add_option("--props", c.parameters.props, "the parameters by position, comma-separated");
  app->add_option("--params", c.parameters.params_file, "the parameters from a JSON file (a fit.json)");
  app->add_option("--unit", c.unit, "the unit of the stresses, for the headers and plots");
  app->add_option("--out", c.out, "the output folder (default out)");
  app->add_option("--name", c.name, "the outputs' name");
  app->add_option("--element", c.element, "tri6 (6-node triangles, 3 Gauss points; default) or quad8 (2 x 2)");
  app->add_option("--mesh", c.mesh, "coarse, medium (default) or fine");
  app->add_option("--method", c.solver.method, "the global iteration: auto, anderson, ngmres, qn, newton or plain");
  app->add_option("--linear", c.solver.linear, "the linear solver: direct (default), mumps or iterative");
  app->add_option("--tolerance", t.tolerance, "the residual against the forces that act (default 1e-6)");
  app->add_option("--max-iterations", t.max_iterations, "global iterations a step may take (default 500)");
  app->add_option("--threads", t.threads, "threads for the Gauss-point loop of each process (default 1)");
  app->add_option("--k0", c.k0,
                  "the lateral stress ratio of the initial stresses (default 1 - sin Phi for our MC, 0.5 otherwise)");
  app->add_option("--record", c.record, "record the calls of Gauss point ELEMENT:POINT for soillab replay");
  app->add_flag("--undrained", c.undrained, "undrained analysis (the model's BulkWater)");
  app->add_flag("--no-plot", c.no_plot, "write the gnuplot scripts without rendering them");
  app->add_flag("--quiet", c.quiet, "no progress line");
}

// To be called after the parse; before it, t holds only the defaults.
void read_numbers(CommonRequest& c, const Texts& t) {
  c.solver.tolerance = soillab::parse_decimal(t.tolerance, "--tolerance");
  // Written as !(x > 0) so that a NaN is refused along with zero and the negatives.
  if (!(c.solver.tolerance > 0)) throw soillab::InputError("--tolerance must be above 0");
  // The upper bound also keeps the count within an int for the cast.
  c.solver.max_iterations = static_cast<int>(soillab::parse_count(t.max_iterations, "--max-iterations", 1, 1000000));
  c.solver.threads = static_cast<int>(soillab::parse_count(t.threads, "--threads", 1, 256));
}

// Process 0 alone prints, so the summary appears once in a parallel run, while each process
// returns its status.
int finish(const Outcome& o) {
  if (process_rank() == 0) std::cout << o.summary << std::endl;
  return o.status;
}

int run(int argc, char** argv) {
  CLI::App app{"soilfem: a footing, a slope or your own problem through a plug-in library of the protocol"};
  // Exactly one subcommand has to be given; the last branch of this function relies on it.
  app.require_subcommand(1);
  std::string command;
  // The arguments joined by single spaces, program name included. The shell's quotes are gone by
  // now: a name given as "a b" appears here as two words.
  for (int k = 0; k < argc; ++k) command += (k ? " " : "") + std::string(argv[k]);

  FootingRequest footing;
  Texts footing_texts;
  // For the settlement and the domain's two sizes, 0 stands for the default that the option's help
  // describes.
  std::string width = "1", surcharge = "0", gamma = "0", settlement = "0", steps = "100", domain_width = "0",
              domain_depth = "0";
  CLI::App* f = app.add_subcommand("footing", "a rigid strip footing (or --circular) loaded to collapse");
  add_common(f, footing.common, footing_texts);
  f->add_option("--width", width, "the footing's width B (diameter when circular; default 1)");
  CLI::Option* rough = f->add_flag("--rough", footing.rough, "a rough footing (no sliding under it)");
  // Sets nothing, as smooth is the default; its one effect is to be refused together with --rough.
  f->add_flag("--smooth", "a smooth footing (the default)")->excludes(rough);
  f->add_flag("--circular", footing.circular, "a circular footing of diameter B (axisymmetric)");
  f->add_option("--surcharge", surcharge, "the surcharge q0 beside the footing (compression positive)");
  f->add_option("--gamma", gamma, "the soil's unit weight (default 0, weightless)");
  f->add_option("--settlement", settlement, "the settlement to stop at (default: on until collapse, at most 6.4 B)");
  f->add_option("--steps", steps, "the first step is the settlement over this (default 100)");
  f->add_option("--domain-width", domain_width, "the whole domain's width (default: from the mechanism's size)");
  f->add_option("--domain-depth", domain_depth, "the domain's depth (default: from the mechanism's size)");

  SlopeRequest slope;
  Texts slope_texts;
  // angle has no default text: empty means not given, which "0" could not tell apart from a zero
  // the user typed.
  std::string height = "10", ratio = "2", angle, slope_gamma = "20";
  CLI::App* s = app.add_subcommand("slope", "the factor of safety of a slope by strength reduction");
  add_common(s, slope.common, slope_texts);
  s->add_option("--height", height, "the slope's height H (default 10)");
  CLI::Option* ratio_option = s->add_option("--ratio", ratio, "horizontal over vertical (default 2)");
  s->add_option("--angle", angle, "the slope's angle to the horizontal in degrees, instead of --ratio")
      ->excludes(ratio_option);
  s->add_option("--gamma", slope_gamma, "the unit weight (default 20)");
  // The delimiter lets --reduce c,Phi give two names in one argument.
  s->add_option("--reduce", slope.reduce, "the parameters a model not ours divides by the factor")->delimiter(',');

  ProblemRequest problem;
  // Of these texts only threads has an option below, so tolerance and max_iterations stay at 1e-6
  // and 500, which read_numbers() still writes into the request.
  Texts problem_texts;
  CLI::App* r = app.add_subcommand("run", "your own problem: PROBLEM.json with its Gmsh mesh");
  r->add_option("problem", problem.problem_file, "the problem file")->required();
  r->add_option("--out", problem.common.out, "the output folder (default out)");
  r->add_option("--name", problem.common.name, "the outputs' name");
  r->add_option("--method", problem.common.solver.method, "the global iteration");
  r->add_option("--threads", problem_texts.threads, "threads for the Gauss-point loop (default 1)");
  r->add_option("--record", problem.common.record, "record Gauss point ELEMENT:POINT");
  r->add_flag("--no-plot", problem.common.no_plot, "no rendering");
  r->add_flag("--quiet", problem.common.quiet, "no progress line");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help arrives here as an exception too: exit() prints the help and returns 0. CLI11's codes
    // for real errors are replaced by the single one for bad input.
    const int status = app.exit(e);
    return status == 0 ? 0 : soillab::kExitBadInput;
  }
  soillab::catch_interrupts();
  if (f->parsed()) {
    footing.common.command = command;
    read_numbers(footing.common, footing_texts);
    footing.width = soillab::parse_decimal(width, "--width");
    footing.surcharge = soillab::parse_decimal(surcharge, "--surcharge");
    footing.gamma = soillab::parse_decimal(gamma, "--gamma");
    footing.settlement = soillab::parse_decimal(settlement, "--settlement");
    // Read as a count from 1, so that a 0, by which the settlement could not be divided, is
    // refused.
    footing.steps = static_cast<double>(soillab::parse_count(steps, "--steps", 1, 1000000));
    footing.domain_width = soillab::parse_decimal(domain_width, "--domain-width");
    footing.domain_depth = soillab::parse_decimal(domain_depth, "--domain-depth");
    return finish(run_footing(footing));
  }
  if (s->parsed()) {
    slope.common.command = command;
    read_numbers(slope.common, slope_texts);
    slope.height = soillab::parse_decimal(height, "--height");
    slope.ratio = soillab::parse_decimal(ratio, "--ratio");
    // Without --angle the request keeps its own angle, and the slope follows the ratio.
    if (!angle.empty()) slope.angle = soillab::parse_decimal(angle, "--angle");
    slope.gamma = soillab::parse_decimal(slope_gamma, "--gamma");
    return finish(run_slope(slope));
  }
  // Neither footing nor slope was parsed, so by require_subcommand(1) it is run.
  problem.common.command = command;
  read_numbers(problem.common, problem_texts);
  return finish(run_problem(problem));
}

} // namespace

int main(int argc, char** argv) {
  // Comes first because process_rank() needs PETSc's communicator. PETSc gets no arguments, so it
  // does not see soilfem's options; its own can still come through PETSC_OPTIONS.
  if (PetscInitialize(nullptr, nullptr, nullptr, nullptr) != 0) {
    // Printed directly, since say() would ask for a rank that does not exist yet.
    std::cerr << "soilfem: PETSc did not start" << std::endl;
    return soillab::kExitInternal;
  }
  int status = soillab::kExitInternal;
  // Every process meets the same errors (the collective steps see to it):
  // process 0 says so.
  auto say = [](const std::string& text) {
    if (process_rank() == 0) std::cerr << "soilfem: " << text << std::endl;
  };
  try {
    status = run(argc, argv);
  } catch (const soillab::InputError& e) {
    say(e.what());
    status = soillab::kExitBadInput;
  } catch (const soillab::ModelAbort& e) {
    say(e.what());
    status = soillab::kExitAborted;
  } catch (const std::exception& e) {
    // The two soillab errors are caught above, each with its own exit code; what is left counts as
    // internal.
    say(std::string("internal error: ") + e.what());
    status = soillab::kExitInternal;
  }
  // run() has returned or been unwound by now, so what its locals held of PETSc is already
  // destroyed, as it must be before this call.
  PetscFinalize();
  return status;
}
