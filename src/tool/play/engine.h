// The program that plays a world, and starting it in the world's play directory.
//
//   KELVORA_GAME set  its words (split on blanks, no quoting), then the world file
//   zeta86 on PATH    zeta86 -t WORLD, with zzt.exe in the catalogue directory
//   dosbox on PATH    DOSBox with settings of its own (dosbox_setup.h), the play directory
//                     mounted as C: and "zzt.exe WORLD" typed into its shell (the world's name
//                     is a DOS 8.3 name), then "exit"
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvora {

struct EngineChoice {
  std::vector<std::string> command;  // without the world; empty when there is none
  std::string kind;                  // "KELVORA_GAME", "zeta86" or "dosbox"
  std::string problem;               // one line naming what is missing, when command is empty
};

// The words of a command: split on blanks, no quoting.
std::vector<std::string> commandWords(const std::string& text);

// The executable `program` that `path` (PATH) leads to first; nothing when there is none.
std::optional<std::string> findOnPath(const std::string& path, const std::string& program);

// `game` is KELVORA_GAME (nothing when unset), `path` is PATH, `hasZztExe` whether the catalogue
// directory holds zzt.exe. A KELVORA_GAME of blanks counts as unset.
EngineChoice chooseEngine(const std::optional<std::string>& game, const std::string& path,
                          bool hasZztExe);

// The whole command line for `world` (a file name in the play directory).
std::vector<std::string> engineCommand(const EngineChoice& engine, const std::string& world);

// Runs `command` in the folder open as `directory` (the game changes to that folder itself, not
// to a path that could name another by then) and waits for it. While it runs, the terminal's
// interrupt and quit keys are the game's, and neither they nor a hang-up or SIGTERM end this
// process before the world is written back; the game keeps their default effect. Returns its exit
// status, 128 + the signal that ended it, or nothing when it could not be started (with `error` set
// to why). With an `output` descriptor, the game's standard output and error go there.
std::optional<int> runEngine(const std::vector<std::string>& command, int directory,
                             std::string& error, int output = -1);

}  // namespace kelvora
