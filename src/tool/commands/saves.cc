/*
 * Lists catalogued worlds by what their play folders hold: those with a saved game or a high score
 * or, when unplayed is set, those never played. The subcommand reads the catalogue into a
 * snapshot, runSaves draws one list of worlds and one PlayFolders from it and the directory, and
 * passes both to one of two listers. Both keep the list's order and print text lines as they go,
 * but gather JSON in an array written once at the end, so the output is a single document. Their
 * count of listed worlds decides the exit status.
 */
#include "tool/commands/saves.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "format/cp437.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/catalogued_worlds.h"
#include "tool/commands/subcommand.h"
#include "tool/play/play_record.h"

namespace kelvora {

namespace {

// The time is left out when newestSave gives none, but the score part is always said: a home with
// no saves and a best score of 340 reads "no saved game, best score 340".
std::string savesText(const WorldHome& home) {
  const std::size_t count = home.saves.size();
  std::string text = count == 0
                         ? "no saved game"
                         : std::to_string(count) + (count == 1 ? " saved game" : " saved games");
  if (const auto newest = newestSave(home)) text += ", newest " + isoTime(*newest);
  const auto best = bestScore(home);
  text += best ? ", best score " + std::to_string(*best) : ", no high score";
  return text;
}

// The name is converted from code page 437 because dump() throws on a string that is not valid
// UTF-8.
nlohmann::json worldObject(const CataloguedWorld& world) {
  return {{"record", world.record},
          {"name", cp437ToUtf8(world.name)},
          {"address", shownPath(world.address)}};
}

int listSaves(const std::string& catalogueDirectory, const std::vector<CataloguedWorld>& worlds,
              const PlayFolders& folders, bool json, std::ostream& out) {
  nlohmann::json list = nlohmann::json::array();
  int listed = 0;
  for (const CataloguedWorld& world : worlds) {
    const auto folder = folders.find(world.address);
    if (!folder) continue;
    // Save headers and play records are not asked for: the line needs only the number of saves,
    // their times and the scores.
    const WorldHome home =
        readWorldHome(catalogueDirectory, *folder, {.saveHeaders = false, .plays = false});
    const auto best = bestScore(home);
    // Either one is enough to be listed, so a folder with scores but no saves stays in.
    if (home.saves.empty() && !best) continue;
    ++listed;
    if (!json) {
      out << cp437ToUtf8(world.name) << '\t' << shownPath(world.address) << '\t' << savesText(home)
          << '\n';
      continue;
    }
    nlohmann::json object = worldObject(world);
    object["folder"] = shownPath(home.folder);
    object["saves"] = home.saves.size();
    const auto newest = newestSave(home);
    // A missing time or score becomes null, so every object has the same keys.
    object["newestSave"] = newest ? nlohmann::json(isoTime(*newest)) : nlohmann::json();
    object["bestScore"] = best ? nlohmann::json(*best) : nlohmann::json();
    list.push_back(std::move(object));
  }
  // With nothing listed this still prints an empty array, and the status is 1.
  if (json) out << list.dump(2) << '\n';
  return listed > 0 ? 0 : 1;
}

int listUnplayed(const CatalogueSnapshot& catalogue, const std::vector<CataloguedWorld>& worlds,
                 const PlayFolders& folders, bool json, std::ostream& out) {
  const PlayedWorlds played(catalogue, folders);
  nlohmann::json list = nlohmann::json::array();
  int listed = 0;
  for (const CataloguedWorld& world : worlds) {
    if (!played.neverPlayed(world.address)) continue;
    ++listed;
    if (json) {
      list.push_back(worldObject(world));
    } else {
      out << cp437ToUtf8(world.name) << '\t' << shownPath(world.address) << '\n';
    }
  }
  if (json) out << list.dump(2) << '\n';
  return listed > 0 ? 0 : 1;
}

}  // namespace

int runSaves(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
             const SavesOptions& options, std::ostream& out) {
  const std::vector<CataloguedWorld> worlds = cataloguedWorlds(catalogue);
  const PlayFolders folders(catalogueDirectory);
  if (options.unplayed) return listUnplayed(catalogue, worlds, folders, options.json, out);
  return listSaves(catalogueDirectory, worlds, folders, options.json, out);
}

Subcommand addSaves(CLI::App& app) {
  // CLI11 keeps references to these flags and writes them when it parses, after this function has
  // returned; the copy held by the run function keeps them alive until then.
  auto options = std::make_shared<SavesOptions>();
  CLI::App* saves = app.add_subcommand(
      "saves", "list the worlds that have saved games or high scores in their play folders");
  saves->add_flag("--json", options->json, "print them as JSON");
  saves->add_flag("--unplayed", options->unplayed,
                  "list instead the worlds never played (no play record, not in \"" +
                      std::string(HISTORY_NAME) + "\")");
  return {saves, nullptr, [options](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            return runSaves(context.catalogueDirectory, catalogue, *options, std::cout);
          }};
}

}  // namespace kelvora
