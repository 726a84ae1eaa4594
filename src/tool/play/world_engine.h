// A world's own engine, kept in its play directory as ENGINE_FILE: a DOS program to run instead
// of ZZT.EXE (a modified ZZT the world was made for), with programs to start before it (a
// resident driver), or a host command run as KELVORA_GAME is. One setting a line:
//
//   dos MYZZT.EXE          the program, under Zeta (zeta86 -e) or, with "before" or without
//   before TSR.COM         Zeta, DOSBox, whose shell runs each "before" program, then the program
//   command mygame -x      words split on blanks, run with the world added, never by a shell
//
// The file is data: a DOS program's name must be a DOS 8.3 name ending in .EXE, .COM or .BAT
// (anything else would be DOSBox's shell syntax), and a command is never given to a shell.
// A DOS engine gets its files in the play directory before the game starts: every file of the
// world's archive but other worlds, read only and never written back, and each program found in
// the archive, the world's folder or the catalogue directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/play/engine.h"

namespace kelvora {

constexpr std::string_view ENGINE_FILE = "engine.txt";

struct WorldEngine {
  enum class Kind { Default, Dos, Command };
  Kind kind = Kind::Default;
  std::string program;               // Dos
  std::vector<std::string> before;   // Dos
  std::vector<std::string> command;  // Command
};

// A DOS 8.3 name of a program: a base name DOS opens as it is, then .EXE, .COM or .BAT.
bool isDosProgramName(std::string_view name);

// The setting's text, as ENGINE_FILE holds it (empty for the default).
std::string engineFileText(const WorldEngine& engine);
// The setting `text` holds; a Failure saying what is wrong with it.
WorldEngine parseEngineFile(std::string_view text);

// The setting in `directory` (a play directory); the default when it holds none. A Failure when
// its file is no setting.
WorldEngine readWorldEngine(const std::string& directory);
// The same from the play directory held open as `folder` (`relative` names it in messages), the
// setting never read through a symbolic link: what a play goes by once its folder is held.
WorldEngine readWorldEngineAt(int folder, const std::string& relative);
// Writes `engine` there at once (the default removes the file). A Failure when it cannot.
void writeWorldEngine(const std::string& directory, const std::string& shown,
                      const WorldEngine& engine);

// In words, for engine and info: "the DOS program MYZZT.EXE, after TSR.COM".
std::string engineDescription(const WorldEngine& engine);

// How a world set to `engine` (not the default) is played, with `path` as PATH.
EngineChoice chooseOwnEngine(const WorldEngine& engine, const std::string& path);

// The setting of the world `address` names, when its play directory holds one.
std::optional<WorldEngine> ownEngine(const std::string& catalogueDirectory,
                                     std::string_view address);

constexpr std::string_view SUPER_ZZT_PROGRAM = "SUPERZ.EXE";

// A Super ZZT world's engine: SUPERZ.EXE of the catalogue directory, as a DOS program; nothing,
// with `problem` set to one line saying so, when the catalogue directory has none.
std::optional<WorldEngine> superZztEngine(const std::string& catalogueDirectory,
                                          std::string& problem);

struct EngineFiles {
  std::string playDirectory;  // absolute
  std::string archive;        // the world's archive (real file), empty for a loose world
  std::string worldFolder;    // the folder of the world or of its archive
  std::string catalogueDirectory;
};
// Makes what a DOS engine needs reachable in the play directory: the archive's files but other
// worlds, written read only where no file of that name is (but for case), and each program of
// `engine` linked from the world's folder or the catalogue directory when the archive had none.
// A Failure naming the program found nowhere.
void provideEngineFiles(const EngineFiles& files, const WorldEngine& engine);

// Where a program would be found for `engine --dos`: "the world's archive", "the world's
// folder", "the catalogue directory", or nothing.
std::optional<std::string> whereProgramIs(const EngineFiles& files, const std::string& program);

}  // namespace kelvora
