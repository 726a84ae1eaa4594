// saves, saves --unplayed, played and tree --json over a catalogue of 9,900 worlds, a tenth of
// which have been played, each as the command runs it: the catalogue read from its files, the play
// directories listed, and the output made (to a stream that discards it).
//
// Each played world's play directory holds what a game leaves: the world's copy, links to the
// game's files, two saved games, a high-score list and a play record of three plays. BM_TreeJson
// is the measure (tree --json carries each world's play figures, so it reads every play record
// too); BM_TreeJsonBare, tree --json without them, shows what the figures add to it.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "format/records.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/commands.h"
#include "tool/commands/played.h"
#include "tool/commands/saves.h"
#include "tool/play/play_folder.h"
#include "tool/play/play_record.h"
#include "tool/play/world_home.h"
#include "world/high_scores.h"

namespace kelvora {
namespace {

// One fewer than the main category lists, so that it has room for "Recently played".
constexpr int CATEGORIES = 99;
constexpr int WORLDS_PER_CATEGORY = 100;
constexpr int PLAYED_EVERY = 10;
constexpr std::size_t SAVE_SIZE = 8192;

std::string savedGame() {
  std::string bytes(SAVE_SIZE, '\0');
  bytes[0] = bytes[1] = static_cast<char>(0xFF);
  bytes[0x108] = 1;
  return bytes;
}

std::string highScores() {
  std::string bytes(highScoreFileSize(WorldKind::Zzt), '\0');
  bytes[0] = 3;
  bytes.replace(1, 3, "Ann");
  bytes[51] = 100;
  return bytes;
}

class Fixture {
 public:
  Fixture() {
    std::string path = "/tmp/kelvora-home-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory = catalogueDirectoryPath(path);
    ::mkdir((directory + "/" + std::string(PLAY_FOLDER)).c_str(), 0777);
    const auto addressOf = [](int number) {
      const std::string n = std::to_string(number);
      return "%zWORLDS/W" + n + ".ZIP W" + n + ".ZZT";
    };
    const BenchRecords records = benchRecords(CATEGORIES, WORLDS_PER_CATEGORY, addressOf);
    const std::string save = savedGame();
    const std::string scores = highScores();
    std::string record;
    for (int i = 0; i < 3; ++i) record += playLineText({1767225600 + i * 86400, 600, 0, {}});
    for (int c = 1; c <= CATEGORIES; ++c) {
      for (int w = 0; w < WORLDS_PER_CATEGORY; w += PLAYED_EVERY) {
        const int number = c * 1000 + w;
        const std::string world = "W" + std::to_string(number) + ".ZZT";
        const std::string address = addressOf(number);
        const std::string home =
            directory + "/" + std::string(PLAY_FOLDER) + "/" + playDirectoryName(address, world);
        ::mkdir(home.c_str(), 0777);
        writeFile(home + "/" + world, save);
        for (const char* game : {"ZZT.EXE", "ZZT.DAT", "ZZT.CFG"}) {
          ::symlink((std::string("../../") + game).c_str(), (home + "/" + game).c_str());
        }
        writeFile(home + "/SAVED1.SAV", save);
        writeFile(home + "/SAVED2.SAV", save);
        writeFile(home + "/W" + std::to_string(number) + ".HI", scores);
        writeFile(home + "/" + std::string(PLAY_RECORD_FILE), record);
      }
    }
    writeFile(directory + "/" + CATEGORY_FILE, records.categories);
    writeFile(directory + "/" + LINK_FILE, records.links);
    // "Recently played" full, of worlds that were played.
    std::ostringstream ignored;
    for (int i = 0; i < DEFAULT_KEPT; ++i) {
      if (recordPlayed(directory, addressOf(1000 + i * PLAYED_EVERY), DEFAULT_KEPT, ignored) != 0) {
        throw std::runtime_error("cannot record a play in " + directory + ": " + ignored.str());
      }
    }
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  std::string directory;
};

const Fixture& fixture() {
  static const Fixture made;
  return made;
}

CatalogueSnapshot catalogueOf(const Fixture& made) {
  return readCatalogue(openDirectory(made.directory).get());
}

void BM_TreeJson(benchmark::State& state) {
  const Fixture& made = fixture();
  DiscardingBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) {
    const CatalogueSnapshot catalogue = catalogueOf(made);
    const PlayFolders folders(made.directory);
    runTree(catalogue, true, out, &folders);
    benchmark::DoNotOptimize(buffer.written);
  }
}
BENCHMARK(BM_TreeJson)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_TreeJsonBare(benchmark::State& state) {
  const Fixture& made = fixture();
  DiscardingBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) {
    runTree(catalogueOf(made), true, out);
    benchmark::DoNotOptimize(buffer.written);
  }
}
BENCHMARK(BM_TreeJsonBare)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void runSavesBench(benchmark::State& state, bool json, bool unplayed, std::size_t lines) {
  const Fixture& made = fixture();
  std::size_t listed = 0;
  for (auto _ : state) {
    std::ostringstream out;
    runSaves(made.directory, catalogueOf(made), {json, unplayed}, out);
    const std::string text = out.str();
    listed = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    benchmark::DoNotOptimize(text.data());
  }
  if (!json && listed != lines) state.SkipWithError("not the worlds expected");
}

// played without an address: the history listed, each world with its play figures.
void BM_Played(benchmark::State& state) {
  const Fixture& made = fixture();
  std::size_t listed = 0;
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    runPlayed(made.directory, {"", DEFAULT_KEPT}, out, err);
    const std::string text = out.str();
    listed = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    benchmark::DoNotOptimize(text.data());
  }
  if (listed != DEFAULT_KEPT) state.SkipWithError("not the worlds expected");
}
BENCHMARK(BM_Played)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

constexpr std::size_t PLAYED = CATEGORIES * WORLDS_PER_CATEGORY / PLAYED_EVERY;

void BM_Saves(benchmark::State& state) {
  runSavesBench(state, false, false, PLAYED);
}
BENCHMARK(BM_Saves)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_SavesJson(benchmark::State& state) {
  runSavesBench(state, true, false, 0);
}
BENCHMARK(BM_SavesJson)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_SavesUnplayed(benchmark::State& state) {
  runSavesBench(state, false, true, CATEGORIES * WORLDS_PER_CATEGORY - PLAYED);
}
BENCHMARK(BM_SavesUnplayed)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
