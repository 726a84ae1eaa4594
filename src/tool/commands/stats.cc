// kelvora-catalogue stats: the collection in numbers, from the index and the play folders.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/commands/catalogued_worlds.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/commands/subcommand.h"
#include "tool/play/world_engine.h"
#include "tool/play/world_home.h"

namespace kelvora {

namespace {

// How many of the largest worlds and the oldest saves are listed.
constexpr std::size_t LISTED_MOST = 5;

// What gather learns of one world link. The defaults hold for a world without a play folder: no
// plays, no time, no saves and no score.
struct WorldFigures {
  std::string address;
  std::string name;
  std::int64_t size = 0;
  int plays = 0;
  std::int64_t seconds = 0;
  bool saves = false;
  std::optional<std::int16_t> best;
  std::optional<std::time_t> newestSave;
};

// Each world adds one to exactly one of zzt, superZzt, otherEngine and notFound, and one to either
// played or neverPlayed, so both groups sum to worlds.size().
struct Stats {
  std::size_t zzt = 0;
  std::size_t superZzt = 0;
  std::size_t otherEngine = 0;
  std::size_t notFound = 0;
  std::size_t played = 0;
  std::size_t neverPlayed = 0;
  std::int64_t plays = 0;
  std::int64_t seconds = 0;
  std::size_t withSaves = 0;
  std::vector<WorldFigures> worlds;
};

// Set to another engine by `engine`; a setting that cannot be read counts as none, as info shows.
bool hasOwnEngine(const std::string& catalogueDirectory, const PlayFolders& folders,
                  const std::string& address) {
  // A world without a play folder has nowhere to hold a setting, so it counts as having none.
  const auto folder = folders.find(address);
  if (!folder) return false;
  try {
    return readWorldEngine(catalogueDirectory + "/" + *folder, *folder).kind !=
           WorldEngine::Kind::Default;
  } catch (const Failure&) {
    return false;
  }
}

// Joins three sources by address: the catalogue's links decide which worlds are counted and in
// what order, the index gives kind and size, and the play folders give plays, scores and saves. An
// indexed world that no link names is left out.
Stats gather(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue) {
  std::map<std::string, IndexedWorld> indexed;
  withIndex(catalogueDirectory, std::cerr, catalogueRefresh(catalogue, true),
            [&](CollectionIndex& index) {
              // Cleared first, so that if the callback runs again nothing remains of an earlier
              // pass.
              indexed.clear();
              for (IndexedWorld& world : index.worlds()) {
                // The key is copied out before the world it belongs to is moved into the map.
                // Where two entries share an address, emplace keeps the first.
                std::string address = world.address;
                indexed.emplace(std::move(address), std::move(world));
              }
            });
  const PlayFolders folders(catalogueDirectory);
  const PlayedWorlds played(catalogue, folders);
  Stats stats;
  for (const CataloguedWorld& link : cataloguedWorlds(catalogue)) {
    const std::string address(link.address);
    WorldFigures figures;
    figures.address = address;
    figures.name = cp437ToUtf8(link.name);
    // The order of the tests decides the count: a world missing from the index, or marked there as
    // not found, is notFound whatever its engine, and one set to another engine is not counted as
    // ZZT or Super ZZT whatever its kind.
    const auto found = indexed.find(address);
    if (found == indexed.end() || !found->second.found) {
      ++stats.notFound;
    } else if (hasOwnEngine(catalogueDirectory, folders, address)) {
      ++stats.otherEngine;
    } else if (found->second.kind == IndexedKind::SuperZzt) {
      ++stats.superZzt;
    } else {
      ++stats.zzt;
    }
    // Any index entry gives its size, even one marked not found, so such a world can still appear
    // among the largest.
    if (found != indexed.end()) figures.size = found->second.size;
    (played.neverPlayed(address) ? stats.neverPlayed : stats.played) += 1;
    if (const auto folder = folders.find(address)) {
      const WorldHome home = readWorldHome(catalogueDirectory, *folder, {.saveHeaders = false});
      figures.plays = home.plays.times;
      figures.seconds = home.plays.seconds;
      figures.saves = !home.saves.empty();
      figures.best = bestScore(home);
      if (!home.saves.empty()) {
        figures.newestSave = std::min_element(home.saves.begin(), home.saves.end(),
                                              [](const SaveFile& a, const SaveFile& b) {
                                                return a.modified < b.modified;
                                              })
                                 ->modified;
      }
    }
    // The totals are added up before the move below, which leaves `figures` without its strings.
    stats.plays += figures.plays;
    stats.seconds += figures.seconds;
    if (figures.saves) ++stats.withSaves;
    stats.worlds.push_back(std::move(figures));
  }
  return stats;
}

// Hours are not split into days and leftover seconds are dropped: 3725 gives "1h 02m", 90000 gives
// "25h 00m" and 45 gives "0h 00m".
std::string duration(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  return std::to_string(hours) + "h " + (minutes < 10 ? "0" : "") + std::to_string(minutes) + "m";
}

// The day is that of the local time zone, so one moment can give different dates on machines set
// to different zones. The 16 bytes hold the ten characters of a date with a four-digit year and
// the closing null.
std::string dateOf(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The shared selection behind the three lists. `keep` sees every world before `before` compares
// any, which is why a `before` may dereference an optional that its `keep` has checked. The result
// points into stats.worlds, so it is valid only while `stats` lives and that vector is not
// changed. Both are plain function pointers, so only lambdas without captures can be passed.
std::vector<const WorldFigures*> firstBy(const Stats& stats, bool (*keep)(const WorldFigures&),
                                         bool (*before)(const WorldFigures*, const WorldFigures*),
                                         std::size_t most) {
  std::vector<const WorldFigures*> chosen;
  for (const WorldFigures& world : stats.worlds) {
    if (keep(world)) chosen.push_back(&world);
  }
  // Stable, so worlds with equal figures stay in the catalogue's order and the output is the same
  // from run to run.
  std::stable_sort(chosen.begin(), chosen.end(), before);
  if (chosen.size() > most) chosen.resize(most);
  return chosen;
}

// A size of 0 is also what a world missing from the index has, so those worlds are left out.
std::vector<const WorldFigures*> largest(const Stats& stats) {
  return firstBy(
      stats, [](const WorldFigures& w) { return w.size > 0; },
      [](const WorldFigures* a, const WorldFigures* b) { return a->size > b->size; }, LISTED_MOST);
}

std::vector<const WorldFigures*> oldestSaves(const Stats& stats) {
  return firstBy(
      stats, [](const WorldFigures& w) { return w.newestSave.has_value(); },
      [](const WorldFigures* a, const WorldFigures* b) { return *a->newestSave < *b->newestSave; },
      LISTED_MOST);
}

// Not held to LISTED_MOST: passing the number of worlds as the limit lists every one with a score,
// and a score of 0 counts as one.
std::vector<const WorldFigures*> bestScores(const Stats& stats) {
  return firstBy(
      stats, [](const WorldFigures& w) { return w.best.has_value(); },
      [](const WorldFigures* a, const WorldFigures* b) { return *a->best > *b->best; },
      stats.worlds.size());
}

void printText(const Stats& stats) {
  const std::size_t total = stats.worlds.size();
  std::cout << "Worlds: " << total << " (" << stats.zzt << " ZZT, " << stats.superZzt
            << " Super ZZT, " << stats.otherEngine << " for another engine";
  if (stats.notFound != 0) std::cout << ", " << stats.notFound << " not found";
  std::cout << ")\n"
            << "Played: " << stats.played << ", never played: " << stats.neverPlayed << '\n'
            << "Plays: " << stats.plays << ", time played: " << duration(stats.seconds) << '\n'
            << "With saved games: " << stats.withSaves << '\n';
  // Names and addresses go through shownPath here, while printJson writes them without it.
  const auto line = [](const WorldFigures* world, const std::string& figure) {
    std::cout << "  " << figure << "  " << shownPath(world->name) << "  "
              << shownPath(world->address) << '\n';
  };
  // Each list is built inside its `if` and its heading printed only when it has entries, so an
  // empty collection ends after the totals.
  if (const auto best = bestScores(stats); !best.empty()) {
    std::cout << "Best scores:\n";
    for (const WorldFigures* world : best) line(world, std::to_string(*world->best));
  }
  if (const auto big = largest(stats); !big.empty()) {
    std::cout << "Largest:\n";
    for (const WorldFigures* world : big) line(world, std::to_string(world->size) + " bytes");
  }
  if (const auto old = oldestSaves(stats); !old.empty()) {
    std::cout << "Oldest saves:\n";
    for (const WorldFigures* world : old) line(world, dateOf(*world->newestSave));
  }
}

// Unlike the text, every key is present in each run: not_found is written even at 0, and a list
// without entries is an empty array.
void printJson(const Stats& stats) {
  // `value` may dereference an optional, since the worlds passed with it come from the selection
  // that checked that same field.
  const auto listed = [](const std::vector<const WorldFigures*>& worlds, const char* key,
                         const auto& value) {
    nlohmann::json list = nlohmann::json::array();
    for (const WorldFigures* world : worlds) {
      list.push_back({{"address", world->address}, {"name", world->name}, {key, value(*world)}});
    }
    return list;
  };
  // nlohmann::json keeps an object's keys sorted, so the output is in alphabetical order, not in
  // the order written here.
  const nlohmann::json json = {
      {"worlds", stats.worlds.size()},
      {"zzt", stats.zzt},
      {"super_zzt", stats.superZzt},
      {"other_engine", stats.otherEngine},
      {"not_found", stats.notFound},
      {"played", stats.played},
      {"never_played", stats.neverPlayed},
      {"plays", stats.plays},
      {"seconds_played", stats.seconds},
      {"with_saves", stats.withSaves},
      {"best_scores", listed(bestScores(stats), "score",
                             [](const WorldFigures& w) { return static_cast<int>(*w.best); })},
      {"largest", listed(largest(stats), "bytes", [](const WorldFigures& w) { return w.size; })},
      {"oldest_saves", listed(oldestSaves(stats), "saved",
                              [](const WorldFigures& w) { return dateOf(*w.newestSave); })}};
  // Names were converted to UTF-8 but addresses go in as stored, and dump throws by default on
  // bytes that are not valid UTF-8. The replace handler writes U+FFFD for them instead, so such an
  // address cannot be recovered exactly from the output.
  std::cout << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

}  // namespace

Subcommand addStats(CLI::App& app) {
  // Parsing writes the flag after this function has returned, so it cannot be a local variable.
  // The copy of the pointer captured by the run function keeps it alive as long as the Subcommand
  // is.
  auto json = std::make_shared<bool>(false);
  CLI::App* stats =
      app.add_subcommand("stats", "the collection in numbers: worlds, plays, saves, best scores");
  stats->add_flag("--json", *json, "print them as JSON");
  return {stats, nullptr, [json](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            const Stats figures = gather(context.catalogueDirectory, catalogue);
            if (*json) {
              printJson(figures);
            } else {
              printText(figures);
            }
            return 0;
          }};
}

}  // namespace kelvora
