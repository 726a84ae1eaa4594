/*
 * Shows, sets or clears the engine a world is played with, kept as a file in the world's play
 * directory. runEngineCommand checks the address and loads the world before it changes anything,
 * then writes or removes the setting, and last reads the stored setting back, so showing and
 * setting end in the same report. The helpers throw Failure, which runEngineCommand turns into one
 * message and status 1. addEngine ties this to the command line, filling an EngineOptions that is
 * shared with the callback it returns.
 */
#include "tool/commands/engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/subcommand.h"
#include "tool/play/engine.h"
#include "tool/play/play_folder.h"
#include "tool/play/world_engine.h"
#include "tool/play/world_home.h"

namespace kelvora {

namespace {

constexpr unsigned SETTING_MODE = 0644;

// Asked for neither a DOS program nor a command, it returns the WorldEngine as constructed, which
// runEngineCommand takes as the order to remove the setting. Names and words are checked here,
// before a play directory is opened or made.
WorldEngine settingAsked(const EngineOptions& options) {
  WorldEngine engine;
  if (options.dos) {
    engine.kind = WorldEngine::Kind::Dos;
    engine.program = *options.dos;
    engine.before = options.before;
    for (const std::string& program : engine.before) {
      if (!isDosProgramName(program)) throw Failure("\"" + program + "\" is no DOS program name");
    }
    if (!isDosProgramName(engine.program)) {
      throw Failure("\"" + engine.program +
                    "\" is no DOS program name (NAME.EXE, NAME.COM or NAME.BAT)");
    }
  } else if (options.command) {
    engine.kind = WorldEngine::Kind::Command;
    engine.command = commandWords(*options.command);
    // missingFromPath takes the first word without looking, so an empty list must not get past
    // this point.
    if (engine.command.empty()) throw Failure("--command needs a command");
    for (const std::string& word : engine.command) {
      for (const char c : word) {
        if (isControlByte(c)) throw Failure("a command holds a control character");
      }
    }
  }
  return engine;
}

// What the engine needs that PATH lacks: said when it is set, not first when the world is played.
std::optional<std::string> missingFromPath(const WorldEngine& engine, const std::string& path,
                                           const std::string& catalogueDirectory) {
  if (engine.kind == WorldEngine::Kind::Dos) {
    // An empty command means no way to run the DOS program was found, and `problem` then holds the
    // reason to show.
    const EngineChoice choice = chooseOwnEngine(engine, path);
    if (choice.command.empty()) return choice.problem;
    return std::nullopt;
  }
  if (engine.kind != WorldEngine::Kind::Command) return std::nullopt;
  const std::string& program = engine.command.front();
  // A bare name is searched for on PATH. One with a slash is a path: "bin/run" is looked for under
  // the catalogue directory, "/opt/run" just where it says.
  if (program.find('/') == std::string::npos) {
    if (findOnPath(path, program)) return std::nullopt;
    return program + " is not on PATH: the world cannot be played until it is";
  }
  // Run from the catalogue directory when relative, as play runs it.
  const std::string full = program.starts_with('/') ? program : catalogueDirectory + "/" + program;
  struct stat status;
  // The file type is tested as well because a directory can pass X_OK too. stat follows links, so
  // a link to a program is accepted.
  if (::stat(full.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      ::access(full.c_str(), X_OK) == 0) {
    return std::nullopt;
  }
  return program + " is no program that can be run: the world cannot be played with it";
}

// Sets the engine, making the world's play directory when it has none yet; says where each
// program was found.
void setEngine(const std::string& catalogueDirectory, std::string_view address,
               const WorldLaunch& launch, const WorldSource& source, const WorldEngine& engine,
               std::ostream& out) {
  const std::string fileName = launch.world.empty() ? source.entry : launch.world;
  const PlayDirectory directory =
      openPlayDirectory(catalogueDirectory, playDirectoryName(address, fileName));
  // The folder searched is the one that holds the archive or, without an archive, the world file:
  // "/c/worlds/TOWN.ZIP" gives "/c/worlds".
  const std::string& world = source.archive.empty() ? source.world : source.archive;
  const EngineFiles files{directory.folder.get(), source.archive, world.substr(0, world.rfind('/')),
                          catalogueDirectory};
  std::vector<std::string> programs = engine.before;
  if (engine.kind == WorldEngine::Kind::Dos) programs.push_back(engine.program);
  // Kept back until the setting is written, so a failed command does not first report programs as
  // found.
  std::vector<std::string> found;
  // Every program is looked up before the file is replaced: one that is missing leaves an earlier
  // setting as it was.
  for (const std::string& program : programs) {
    const auto where = whereProgramIs(files, program);
    if (!where) {
      removeIfMade(directory);
      throw Failure(program +
                    " is in neither the world's archive, its folder nor the catalogue directory");
    }
    found.push_back(program + " in " + *where);
  }
  // Through the folder openPlayDirectory checked and holds: a link put in its place meanwhile
  // leads the setting nowhere else.
  const std::string name(ENGINE_FILE);
  const std::string text = engineFileText(engine);
  int error = replaceFileAt(directory.folder.get(), name, Bytes(text.begin(), text.end()),
                            SETTING_MODE, true);
  // The directory is synced too, since the new file's entry in it could otherwise be lost in a
  // crash.
  if (error == 0 && ::fsync(directory.folder.get()) != 0) error = errno;
  if (error != 0) {
    throw Failure("cannot write " + directory.relative + "/" + name + ": " + errnoText(error));
  }
  for (const std::string& line : found) out << "Found " << line << '\n';
}

// Through the folder held, never a link in its place: what is removed is the play directory's
// own setting, inside the catalogue directory.
void removeEngineSetting(const std::string& catalogueDirectory, const std::string& folder) {
  const auto held = openExistingPlayDirectory(catalogueDirectory, folder);
  const std::string name(ENGINE_FILE);
  // A setting that is already gone counts as removed, so asking for the default twice succeeds.
  if (held && ::unlinkat(held->get(), name.c_str(), 0) != 0 && errno != ENOENT) {
    // Saved first, as building the message may change errno.
    const int error = errno;
    throw Failure("cannot remove " + folder + "/" + name + ": " + errnoText(error));
  }
}

}  // namespace

int runEngineCommand(const std::string& catalogueDirectory, const EngineOptions& options,
                     std::ostream& out, std::ostream& err) {
  const std::string_view address = withoutTrailingBlanks(options.address);
  if (const auto problem = playedAddressProblem(address)) {
    err << "kelvora-catalogue: \"" << shownCut(address) << "\": " << *problem << '\n';
    return 2;
  }
  try {
    // Shown or set, the engine is a world's: an address that leads to none is refused.
    const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
    const WorldSource source = readLaunchedWorld(catalogueDirectory, launch);
    const bool setting = options.dos || options.command || options.reset;
    if (setting) {
      const WorldEngine engine = settingAsked(options);
      const auto folder = PlayFolders(catalogueDirectory).find(address);
      if (engine.kind != WorldEngine::Kind::Default) {
        setEngine(catalogueDirectory, address, launch, source, engine, out);
      } else if (folder) {
        removeEngineSetting(catalogueDirectory, *folder);
      }
    }
    // Looked up again because setEngine may have just made the directory.
    const auto folder = PlayFolders(catalogueDirectory).find(address);
    const auto held =
        folder ? openExistingPlayDirectory(catalogueDirectory, *folder) : std::nullopt;
    const WorldEngine engine = held ? readWorldEngineAt(held->get(), *folder) : WorldEngine{};
    out << "Engine: " << engineDescription(engine) << '\n';
    // Any other kind can only have come from the file read above, so `folder` holds a value here.
    if (engine.kind != WorldEngine::Kind::Default) {
      out << "Set in: " << shownPath(*folder) << "/" << ENGINE_FILE << '\n';
    }
    // Only a warning: the setting stays stored and the status is still 0.
    if (const auto missing = missingFromPath(engine, options.path, catalogueDirectory)) {
      err << "kelvora-catalogue: warning: " << shownCut(*missing) << '\n';
    }
    return 0;
  } catch (const Failure& failure) {
    err << "kelvora-catalogue: " << failure.what() << '\n';
    return 1;
  }
}

// The parser fills these variables after this function has returned, so they live on the heap and
// the callback's copies of the pointers keep them alive.
Subcommand addEngine(CLI::App& app) {
  auto options = std::make_shared<EngineOptions>();
  auto words = std::make_shared<std::vector<std::string>>();
  CLI::App* engine = app.add_subcommand("engine", "show or set the engine a world is played with");
  engine->add_option("ADDRESS", *words, ADDRESS_HELP)->required()->type_name("");
  CLI::Option* dos = engine->add_option(
      "--dos", options->dos,
      "a DOS program of the world's archive, its folder or the catalogue directory, run under "
      "zeta86 or DOSBox instead of ZZT.EXE");
  dos->type_name("PROGRAM");
  engine
      ->add_option("--before", options->before,
                   "with --dos: a DOS program to start first (under DOSBox); may be repeated")
      ->needs(dos)
      ->type_name("PROGRAM");
  CLI::Option* hostCommand =
      engine
          ->add_option("--command", options->command,
                       "a command run as KELVORA_GAME is, the world added (never by a shell)")
          ->excludes(dos)
          ->type_name("CMD");
  // With both exclusions and the one on --command, at most one of --dos, --command and --default
  // gets through, so the order settingAsked tests them in does not matter. With none of them the
  // command only shows the engine.
  engine->add_flag("--default", options->reset, "play it with ZZT.EXE again")
      ->excludes(dos)
      ->excludes(hostCommand);
  return {engine, nullptr, [options, words](const SubcommandContext& context) {
            const auto address = typedAddress(context, *words);
            if (!address) return 1;
            options->address = *address;
            // getenv gives null for an unset variable, which a std::string must not be assigned
            // from; unset is treated as empty.
            const char* path = std::getenv("PATH");
            options->path = path == nullptr ? "" : path;
            return runEngineCommand(context.catalogueDirectory, *options, std::cout, std::cerr);
          }};
}

}  // namespace kelvora
