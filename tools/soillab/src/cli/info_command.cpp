// The info command: a library's export set, models, parameters and units,
// or without --lib the libraries installed beside soillab.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/common_options.h"
#include "base/errors.h"
#include "core/calling_convention.h"
#include "core/library.h"
#include "core/library_folder.h"
#include "jobs/catalogue.h"
#include "base/numbers.h"
#include "core/units.h"

namespace soillab {
namespace {

// Without --lib: the libraries installed beside soillab, each with its export set.
int list_installed_libraries() {
  const std::vector<std::filesystem::path> libs = installed_libraries();
  // An empty folder counts as bad input, not as an empty listing: the user has to name a library
  // with --lib.
  if (libs.empty()) {
    std::cerr << "soillab: no library installed beside soillab (none in " << installed_library_folder().string()
              << "): give --lib FILE" << std::endl;
    return kExitBadInput;
  }
  std::cout << "libraries in " << installed_library_folder().string() << '\n';
  // The longest name sets the column. With names of 5 and 9 characters the padding is 9 - 5 + 2 =
  // 6 and 9 - 9 + 2 = 2 spaces, so both export sets start at the same column. The width is never
  // less than a name's size, so the unsigned subtraction cannot wrap.
  std::size_t width = 0;
  for (const std::filesystem::path& lib : libs) width = std::max(width, lib.filename().string().size());
  for (const std::filesystem::path& lib : libs) {
    const std::string name = lib.filename().string();
    std::cout << "  " << name << std::string(width - name.size() + 2, ' ');
    // Each library is tried on its own: an InputError takes the place of its export set on the
    // line already begun, and the listing goes on. Other exceptions are not caught here and end
    // the command.
    try {
      // The Library is a temporary that ends with this statement, so no two of the listed
      // libraries are held at once.
      std::cout << Library(lib.string()).export_set() << '\n';
    } catch (const InputError& e) {
      std::cout << "not loaded: " << e.what() << '\n';
    }
  }
  std::cout << "soillab info --lib NAME lists a library's models and parameters" << std::endl;
  return kExitOk;
}

// The answers of TaskStateCount and TaskAttributes with every parameter 0:
// a model whose answers depend on its parameters gives others in a test.
std::string attributes_text(const ModelAttributes& a) {
  return "nStat " + std::to_string(a.n_stat) + ", NonSym " + std::to_string(a.non_sym) + ", StrsDep " +
         std::to_string(a.strs_dep) + ", TimeDep " + std::to_string(a.time_dep) + ", Tangent " +
         std::to_string(a.tangent) + " (TaskStateCount and TaskAttributes with every parameter 0)";
}

// Prints one library from the general to the particular: file and export set, catalogue notes,
// then each model with its parameters, state variables and attributes. An empty path means that
// --lib was not given and leads to the list of installed libraries, where log_dir is not used.
int info(const std::string& path, const std::string& log_dir) {
  if (path.empty()) return list_installed_libraries();
  // Constructed before anything is printed, so a library that fails to load leaves no half-written
  // report.
  const Library library(path);
  std::cout << "library   " << path << "\nexports   " << library.export_set() << "\ncalling   "
            << calling_convention_text() << '\n';
  // What the catalogue answered that is not as the protocol has it, first.
  for (const std::string& note : library.catalogue_notes()) std::cout << "catalogue " << note << '\n';
  // A missing catalogue is a normal answer with a success status. There are no names to list, so
  // the user is told how to choose a model and pass parameters without them.
  if (!library.has_catalogue()) {
    std::cout << "no catalogue: choose the model by number and give the parameters by position with --props; "
                 "for our deliverable name the model, --model DP (1) or --model MC (2), to have its names, "
                 "yield functions and checks\n";
    return kExitOk;
  }
  for (const ModelInfo& m : library.models()) {
    std::cout << "model " << m.number << "   " << m.name << '\n';
    // Parameters are numbered from 1, so the one at index 0 is shown as 1; the number is its
    // position in the catalogue.
    for (std::size_t k = 0; k < m.params.size(); ++k)
      std::cout << "  " << k + 1 << "  " << m.params[k].name << "  [" << plain_unit(m.params[k].unit) << "]\n";
    std::cout << "  state variables ";
    if (m.state_vars.empty()) std::cout << " none in the catalogue";
    // The separator is chosen by index: a space before the first variable and a comma before the
    // others, so A and B print as "A [unit], B [unit]". With no variables the loop adds nothing to
    // the text above.
    for (std::size_t k = 0; k < m.state_vars.size(); ++k)
      std::cout << (k ? ", " : " ") << m.state_vars[k].name << " [" << plain_unit(m.state_vars[k].unit) << "]";
    // The attributes are asked of the library model by model. This is the step that may open the
    // library's log, hence the folder passed along.
    std::cout << '\n' << "  attributes       " << attributes_text(shown_attributes(library, m.number, log_dir)) << '\n';
  }
  return kExitOk;
}

} // namespace

void add_info_command(CLI::App& app, Commands& commands) {
  struct InfoCommand {
    std::string lib, log_dir;
  };
  // Owned jointly with the callback, since the parser writes to these strings after this function
  // has returned.
  auto c = std::make_shared<InfoCommand>();
  CLI::App* sub = app.add_subcommand(
      "info", "export set, models, parameters and units of a library; without --lib the libraries installed");
  sub->add_option("--lib", c->lib, lib_help("deliverable to load"));
  sub->add_option("--log-dir", c->log_dir,
                  "folder of the library's log, which asking the attributes may open (default: the system's "
                  "temporary folder)");
  commands.push_back({sub, [c](const std::string&) {
                        // Leaves an empty name empty, so info still sees that no library was
                        // given.
                        locate_library_option(c->lib);
                        std::string log_dir = c->log_dir;
                        if (log_dir.empty()) {
                          // With an error_code the lookup reports failure by returning an empty
                          // path instead of throwing. The folder then stays empty and the command
                          // goes on.
                          std::error_code error;
                          log_dir = std::filesystem::temp_directory_path(error).string();
                        }
                        return info(c->lib, log_dir);
                      }});
}

} // namespace soillab
