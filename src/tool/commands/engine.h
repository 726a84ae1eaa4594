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
};

// Prints the engine (after setting it, when asked to). Returns 0, 1 when it could not be set
// (a line on `err`: a program found nowhere, a name that is no DOS program's), 2 for an address
// no world link can have.
int runEngineCommand(const std::string& catalogueDirectory, const EngineOptions& options,
                     std::ostream& out, std::ostream& err);

}  // namespace kelvora
