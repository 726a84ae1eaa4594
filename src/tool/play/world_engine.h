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
// A world's own engine, DOS program or command, gets its files in the play directory before the
// game starts: every file of the world's archive but other worlds and the standard engines (a
// ZZT.EXE or SUPERZ.EXE it brings would run in place of the catalogue's), read only and never
// written back, and each DOS program found in the archive, the world's folder or the catalogue
// directory. What an archive supplies is bounded (MOST_SUPPLIED_FILES, MOST_SUPPLIED_BYTES): a
// small archive may unpack to far more than any game's files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/catalogue/file_bytes.h"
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

// The setting in `directory` (a play directory, `relative` to the catalogue directory); the
// default when it holds none. A Failure when its file is no setting.
WorldEngine readWorldEngine(const std::string& directory, const std::string& relative);
// The same from the play directory held open as `folder` (`relative` names it in messages), the
// setting never read through a symbolic link: what a play goes by once its folder is held.
WorldEngine readWorldEngineAt(int folder, const std::string& relative);
// Writes `engine` there at once (the default removes the file). A Failure when it cannot.
void writeWorldEngine(const std::string& directory, const std::string& shown,
                      const WorldEngine& engine);

// In words, for engine and info: "the DOS program MYZZT.EXE, after TSR.COM".
std::string engineDescription(const WorldEngine& engine);

// How a world set to `engine` (not the default) is played, with `path` as PATH. A batch file
// runs only under DOSBox, CALLed so that DOSBox's shell goes on to "exit" after it: Zeta would
// run its text as a program.
EngineChoice chooseOwnEngine(const WorldEngine& engine, const std::string& path);

constexpr std::string_view SUPER_ZZT_PROGRAM = "SUPERZ.EXE";

// What a world was made for, from its bytes: a file that is no world counts as ZZT's (the game
// says what it makes of it).
enum class WorldMadeFor { Zzt, SuperZzt, AnotherEngine };
WorldMadeFor worldMadeFor(const Bytes& world);

// All that decides a play's engine, each read once: the world's kind, its own setting (read
// from the held play directory), KELVORA_GAME, PATH, and the catalogue directory's ZZT.EXE and
// SUPERZ.EXE.
struct EngineAsk {
  WorldMadeFor world = WorldMadeFor::Zzt;
  WorldEngine own;
  std::optional<std::string> game;
  std::string path;
  std::string catalogueDirectory;
  std::string address;  // as the user would type it to set an engine
};
struct EnginePick {
  EngineChoice engine;  // the command, or the one-line problem when there is none
  // The DOS program or command whose files the play directory gets; the default for none.
  WorldEngine supplied;
  bool ownSetting = false;  // `supplied` is the world's setting, not Super ZZT's standard engine
};
// The world's own setting first; then SUPERZ.EXE for a Super ZZT world; none for a world made for
// another engine (the problem says how to set one); else the standard engine (chooseEngine). A
// program named by a relative path is the catalogue directory's.
EnginePick pickEngine(const EngineAsk& ask);

// The most files and bytes an archive supplies to its world's engine, far more than any DOS
// game's, and little enough for any disk that holds a catalogue.
constexpr std::size_t MOST_SUPPLIED_FILES = 1024;
constexpr std::uint64_t MOST_SUPPLIED_BYTES = 64ULL << 20;

struct EngineFiles {
  int playDirectory = -1;   // the held play directory
  std::string archive;      // the world's archive (real file), empty for a loose world
  std::string worldFolder;  // the folder of the world or of its archive
  std::string catalogueDirectory;
};
// Makes what the engine `pick` names needs reachable in the play directory: the archive's files
// but other worlds, the play's own files and the standard engines (but one the world's setting
// names), written read only where no file of that name is (but for case), and each DOS program
// linked from the world's folder or the catalogue directory when the archive had none. Returns
// the names it wrote. A Failure, with nothing of this call left, for an archive supplying more
// than the bounds, a file that cannot be read or written, or a program found nowhere.
std::vector<std::string> provideEngineFiles(const EngineFiles& files, const EnginePick& pick);

// Where a program would be found for `engine --dos`: "the world's archive", "the world's
// folder", "the catalogue directory", or nothing.
std::optional<std::string> whereProgramIs(const EngineFiles& files, const std::string& program);

}  // namespace kelvora
