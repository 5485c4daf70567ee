// comamodel: the coma model engine on FITS images, for processing sequences of
// frames outside the host application.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <string>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/provenance.h"
#include "cli/subcommands.h"
#include "imaging/safe_text.h"

namespace {

// One line on stderr for every failure, so a script's log stays readable.
int Fail(Failure failure) {
  // A line break or other control character in a file name is escaped.
  std::cerr << "comamodel: " << OneLine(failure.message) << '\n';
  return failure.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "comamodel: a circular model of a comet's coma from the median brightness of "
      "each ring around its centre.",
      "comamodel"};
  app.require_subcommand(1);
  app.set_version_flag("--version", ToolVersion());
  app.footer(
      "Exit status: 0 success, 1 a file or its data (missing or non-FITS input, no 2-D image,\n"
      "an output that exists or names the input), 2 a bad command line.");
  CommandContext context{std::cout, std::cerr};
  SetupModelCommand(app, context);
  SetupSequenceCommand(app, context);
  SetupEnhanceCommand(app, context);
  SetupSampleCommand(app, context);
  SetupConvertCommand(app, context);
  SetupPhotometryCommand(app, context);

  if (const std::string unknown = UnknownName(app, argc, argv); !unknown.empty()) {
    return Fail({kExitUsage, unknown});
  }
  try {
    app.parse(argc, argv);  // runs the subcommand's callback
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail({kExitUsage, std::string(e.what()) + " (see comamodel --help)"});
  } catch (...) {
    return Fail(CurrentFailure());
  }
  return context.exit_status;
}
