/*
 * Lists catalogued worlds by what their play folders hold: those with saved games or scores, or
 * those never played. runSaves gathers the worlds and the folder lookup once and passes both to
 * one of two listing functions. These decide which worlds belong and give SavesOutput each one in
 * three forms, of which it keeps the one the options ask for. Its print result becomes the exit
 * status, and the subcommand explains a status of 1 on the error stream.
 */
#include "tool/commands/saves.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "format/cp437.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/catalogued_worlds.h"
#include "tool/commands/subcommand.h"
#include "tool/commands/world_home_text.h"
#include "tool/play/play_record.h"

namespace kelvora {

namespace {

// The fields both listings share. The name is converted because the JSON library's dump, as called
// here, throws on text that is not valid UTF-8.
nlohmann::json worldObject(const CataloguedWorld& world) {
  return {{"record", world.record},
          {"name", cp437ToUtf8(world.name)},
          {"address", shownPath(world.address)}};
}

// How the worlds found are printed: for people in aligned columns under a heading (the name cut
// first where the terminal is narrow), or for scripts one line each of tab-separated fields, or
// as JSON.
class SavesOutput {
 public:
  // The heading becomes row 0 whatever the format, so a listed world makes the row count greater
  // than 1.
  SavesOutput(const SavesOptions& options, std::vector<std::string> heading)
      : json_(options.json), tsv_(options.tsv), rows_{std::move(heading)} {}

  // `people` and `fields` hold just the cells after name and address, which are put in front here.
  // When both formats are set, JSON wins.
  void add(const CataloguedWorld& world, std::vector<std::string> people,
           std::vector<std::string> fields, nlohmann::json object) {
    if (json_) {
      list_.push_back(std::move(object));
      return;
    }
    std::vector<std::string>& row = tsv_ ? fields : people;
    row.insert(row.begin(), {cp437ToUtf8(world.name), shownPath(world.address)});
    rows_.push_back(std::move(row));
  }

  // 0 when it listed a world, else 1.
  int print(std::ostream& out) const {
    if (json_) {
      out << list_.dump(2) << '\n';
    } else if (tsv_) {
      // Starts at the second row, since scripts get no heading.
      for (auto row = rows_.begin() + 1; row != rows_.end(); ++row) {
        for (std::size_t i = 0; i < row->size(); ++i) out << (i == 0 ? "" : "\t") << (*row)[i];
        out << '\n';
      }
    } else if (rows_.size() > 1) {
      out << alignedRows(rows_, peopleColumns(STDOUT_FILENO), 0);
    }
    // One test serves all formats: for JSON the rows stay at the heading alone and the list grows,
    // and otherwise the list stays empty and the rows grow.
    return rows_.size() > 1 || !list_.empty() ? 0 : 1;
  }

 private:
  bool json_;
  bool tsv_;
  std::vector<std::vector<std::string>> rows_;
  nlohmann::json list_ = nlohmann::json::array();
};

int listSaves(const std::string& catalogueDirectory, const std::vector<CataloguedWorld>& worlds,
              const PlayFolders& folders, const SavesOptions& options, std::ostream& out) {
  SavesOutput output(options, {"Name", "Address", "Saves", "Newest save", "Best score"});
  for (const CataloguedWorld& world : worlds) {
    const auto folder = folders.find(world.address);
    // A world without a play folder has nothing to list, so it is passed over before any folder is
    // read.
    if (!folder) continue;
    // Save headers and plays are left out of the reading, as no column shows them.
    const WorldHome home =
        readWorldHome(catalogueDirectory, *folder, {.saveHeaders = false, .plays = false});
    const auto best = bestScore(home);
    // Either one is enough: a world with a score and no saves is listed with 0 saves and "none" as
    // the newest.
    if (home.saves.empty() && !best) continue;
    const auto newest = newestSave(home);
    const std::string saves = std::to_string(home.saves.size());
    nlohmann::json object = worldObject(world);
    object["folder"] = shownPath(home.folder);
    object["saves"] = home.saves.size();
    // A missing value differs by format: null in JSON, "none" for people, and an empty field for
    // scripts, so that the tab-separated fields keep their positions.
    object["newestSave"] = newest ? nlohmann::json(isoTime(*newest)) : nlohmann::json();
    object["bestScore"] = best ? nlohmann::json(*best) : nlohmann::json();
    output.add(
        world,
        {saves, newest ? localTimeText(*newest) : "none", best ? std::to_string(*best) : "none"},
        {saves, newest ? isoTime(*newest) : "", best ? std::to_string(*best) : ""},
        std::move(object));
  }
  return output.print(out);
}

int listUnplayed(const CatalogueSnapshot& catalogue, const std::vector<CataloguedWorld>& worlds,
                 const PlayFolders& folders, const SavesOptions& options, std::ostream& out) {
  // Built once before the loop and asked about each world, rather than gathered again for every
  // one.
  const PlayedWorlds played(catalogue, folders);
  SavesOutput output(options, {"Name", "Address"});
  for (const CataloguedWorld& world : worlds) {
    if (played.neverPlayed(world.address)) output.add(world, {}, {}, worldObject(world));
  }
  return output.print(out);
}

}  // namespace

int runSaves(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
             const SavesOptions& options, std::ostream& out) {
  const std::vector<CataloguedWorld> worlds = cataloguedWorlds(catalogue);
  const PlayFolders folders(catalogueDirectory);
  if (options.unplayed) return listUnplayed(catalogue, worlds, folders, options, out);
  return listSaves(catalogueDirectory, worlds, folders, options, out);
}

Subcommand addSaves(CLI::App& app) {
  auto options = std::make_shared<SavesOptions>();
  CLI::App* saves = app.add_subcommand(
      "saves", "list the worlds whose play folders hold saved games or high scores");
  saves->add_flag("--json", options->json, "print them as JSON (times in UTC)");
  saves->add_flag("--tsv", options->tsv,
                  "print them for scripts, one a line of tab-separated fields: name, address and "
                  "then saves, newest save (UTC) and best score, empty when none");
  saves->add_flag("--unplayed", options->unplayed,
                  "list instead the worlds never played (no play record, not in \"" +
                      std::string(HISTORY_NAME) + "\")");
  // Refused here because SavesOutput would otherwise quietly prefer JSON.
  auto misuse = [options]() -> std::string {
    return options->json && options->tsv ? "--json and --tsv cannot go together" : "";
  };
  return {saves, misuse, [options](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            const int status = runSaves(context.catalogueDirectory, catalogue, *options, std::cout);
            // The reason goes to the error stream, so a script that reads the output gets no line
            // that is not a world. The status stays 1 in each of these cases.
            if (status == 1) {
              // Where there is no world at all, none has been played.
              const char* none = !options->unplayed
                                     ? "no world has a saved game or a high score yet"
                                 : cataloguedWorlds(catalogue).empty()
                                     ? "the catalogue lists no world"
                                     : "every world of the catalogue has been played";
              std::cerr << "kelvora-catalogue: " << none << '\n';
            }
            return status;
          }};
}

}  // namespace kelvora
