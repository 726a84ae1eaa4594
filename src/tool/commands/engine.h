// kelvora-catalogue engine: shows or sets the engine a world is played with (world_engine.h).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

struct EngineOptions {
  std::string address;
  std::optional<std::string> dos;  // --dos PROGRAM
  std::vector<std::string> before;
  std::optional<std::string> command;  // --command 'CMD'
  bool reset = false;                  // --default
  std::string path;                    // PATH, for the warning about a program not on it
};

// Prints the engine of a world that exists (after setting it, when asked to), with a warning on
// `err` when what it needs to run is not on PATH. Returns 0, 1 when it could not be shown or set
// (a line on `err`: no such world, a program found nowhere, a name that is no DOS program's), 2
// for an address no world link can have.
int runEngineCommand(const std::string& catalogueDirectory, const EngineOptions& options,
                     std::ostream& out, std::ostream& err);

}  // namespace kelvora
