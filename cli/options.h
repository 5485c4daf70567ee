// The options several subcommands share, each declared here once: a
// subcommand's setup binds the ones it takes, and each option's text is
// turned into its value by the one function here that reads it, before any
// file is touched.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/frame_run.h"

// Binds an option whose presence matters: `target` stays empty unless the
// option is given.
CLI::Option* AddOptional(CLI::App& app, const std::string& name, std::optional<std::string>& target,
                         const std::string& help, const std::string& value_name);

// INPUT, the image a subcommand reads.
void AddInputArgument(CLI::App& app, std::string& input);

// --center X,Y, --center-sky RA,DEC and --refine[=BOX], as typed.
struct CentreOptions {
  std::optional<std::string> center;
  std::optional<std::string> center_sky;
  std::optional<std::string> refine;  // the box side; "" for the default
};
// `scope` ends each help text ("" or " of every frame").
void AddCentreOptions(CLI::App& app, CentreOptions& options, const std::string& scope);
// Exactly one of --center and --center-sky must be given unless `optional`.
// Throws UsageError.
CentreRequest ReadCentreOptions(const CentreOptions& options, bool optional = false);

// --radius R (required), --peak V and --full-rings.
struct ModelOptionsText {
  std::string radius;
  std::string peak = "0";
  bool preview_full = false;
  bool full_rings = false;
};
void AddModelOptions(CLI::App& app, ModelOptionsText& options);
ModelSettings ReadModelOptions(const ModelOptionsText& options);  // throws UsageError

// --hdu N.
void AddHduOption(CLI::App& app, std::optional<std::string>& hdu);
std::optional<std::int32_t> ReadHduOption(const std::optional<std::string>& hdu);

// --force.
void AddForceFlag(CLI::App& app, bool& force);

// A command line CLI11 would misreport: an unknown subcommand (reported as a
// missing one) or an unknown long option (reported as a missing required
// one). The message, or empty when there is none.
std::string UnknownName(CLI::App& app, int argc, char** argv);
