// The gallery of 1,000 worlds against its floors, in one run:
//
//   BM_GalleryFirst      a first gallery, every picture drawn and every page written
//   BM_ShowAllFloor      the same worlds' pictures drawn alone, by show --all --png for each
//   BM_GalleryUnchanged  a second run with nothing changed
//   BM_StatFloor         stat of every world's file, the least a run must do to know that
//   BM_GalleryOneChanged a run after one world changed (a new version of it, of the same name)
//   BM_GalleryOneRenamed the same, the new version renamed
//   BM_ShowOneFloor      that world's pictures drawn alone, by show --all --png
//
// The worlds are copies of the real worlds beside the project (those the library draws whole),
// each given a name of its own so that no two are alike, as loose files in a temporary directory
// under /tmp that the page cache holds.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/show.h"
#include "tool/gallery/gallery.h"
#include "world/verdict.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;

constexpr int CATEGORIES = 10;
constexpr int WORLDS_PER_CATEGORY = 100;
constexpr std::size_t NAME_OFFSET = 0x1D;  // TWorldInfo.Name: a length byte, then 20 bytes
const fs::path REAL_WORLDS = fs::path(KELVORA_ZZT_WORLDS) / "whole";

// The real ZZT worlds the game loads as stored: what show --all draws whole, saying nothing.
std::vector<std::string> drawableWorlds() {
  std::vector<std::string> worlds;
  for (const auto& entry : fs::directory_iterator(REAL_WORLDS)) {
    if (entry.path().extension() != ".ZZT") continue;
    const std::string bytes = readFile(entry.path());
    const auto verdict = worldVerdict(std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    if (verdict && verdict->load == LoadVerdict::AsStored && !verdict->anotherEngine) {
      worlds.push_back(bytes);
    }
  }
  return worlds;
}

std::string named(std::string world, int number) {
  const std::string name = "W" + std::to_string(number);
  world[NAME_OFFSET] = static_cast<char>(name.size());
  name.copy(world.data() + NAME_OFFSET + 1, name.size());
  return world;
}

std::string worldFile(int number) {
  return "worlds/W" + std::to_string(number) + ".ZZT";
}

class Fixture {
 public:
  Fixture() {
    std::string path = "/tmp/kelvora-gallery-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory = catalogueDirectoryPath(path);
    fs::create_directories(directory + "/worlds");
    sources = drawableWorlds();
    if (sources.empty()) return;
    const BenchRecords records = benchRecords(CATEGORIES, WORLDS_PER_CATEGORY, worldFile);
    writeFile(directory + "/" + CATEGORY_FILE, records.categories);
    writeFile(directory + "/" + LINK_FILE, records.links);
    std::size_t next = 0;
    for (int c = 1; c <= CATEGORIES; ++c) {
      for (int w = 0; w < WORLDS_PER_CATEGORY; ++w) {
        const int number = c * 1000 + w;
        numbers.push_back(number);
        writeFile(directory + "/" + worldFile(number),
                  named(sources[next++ % sources.size()], number));
      }
    }
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  std::string site(const std::string& name) const { return directory + "/" + name; }

  std::string directory;
  std::vector<std::string> sources;
  std::vector<int> numbers;
};

const Fixture& fixture() {
  static const Fixture made;
  return made;
}

bool skipped(benchmark::State& state) {
  if (fixture().sources.empty()) state.SkipWithError("no real worlds to copy");
  return fixture().sources.empty();
}

void showAll(const Fixture& made, int number, const std::string& folder) {
  ShowOptions options;
  options.address = worldFile(number);
  options.all = true;
  options.png = folder;
  runShow(made.directory, options, std::cout);
}

void BM_GalleryFirst(benchmark::State& state) {
  if (skipped(state)) return;
  const Fixture& made = fixture();
  GalleryReport report;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(made.site("first"));
    state.ResumeTiming();
    report = writeGallery(made.directory, {.directory = made.site("first"), .force = false}, {});
  }
  state.counters["worlds"] = report.worlds;
  state.counters["pictures"] = report.pictures;
}
BENCHMARK(BM_GalleryFirst)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_ShowAllFloor(benchmark::State& state) {
  if (skipped(state)) return;
  const Fixture& made = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(made.site("shown"));
    fs::create_directories(made.site("shown"));
    state.ResumeTiming();
    for (const int number : made.numbers) {
      showAll(made, number, made.site("shown") + "/" + std::to_string(number));
    }
  }
}
BENCHMARK(BM_ShowAllFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_GalleryUnchanged(benchmark::State& state) {
  if (skipped(state)) return;
  const Fixture& made = fixture();
  const GalleryOptions options{.directory = made.site("again"), .force = false};
  writeGallery(made.directory, options, {});
  GalleryReport report;
  for (auto _ : state) report = writeGallery(made.directory, options, {});
  if (report.drawn != 0 || report.pagesWritten != 0) state.SkipWithError("something changed");
}
BENCHMARK(BM_GalleryUnchanged)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_StatFloor(benchmark::State& state) {
  if (skipped(state)) return;
  const Fixture& made = fixture();
  for (auto _ : state) {
    for (const int number : made.numbers) {
      struct stat status {};
      ::stat((made.directory + "/" + worldFile(number)).c_str(), &status);
      benchmark::DoNotOptimize(status.st_mtim);
    }
  }
}
BENCHMARK(BM_StatFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The world that changes: two versions of it in turn, so that each run finds it changed. A new
// version of a world keeps its name, as a rule (its header's ammo differs here); one renamed
// changes the main page's list of every world too.
constexpr int CHANGED = 1000;
constexpr std::size_t AMMO_OFFSET = 0x04;

void changingWorld(benchmark::State& state, bool renamed) {
  if (skipped(state)) return;
  const Fixture& made = fixture();
  const GalleryOptions options{.directory = made.site(renamed ? "renamed" : "changed"),
                               .force = false};
  writeGallery(made.directory, options, {});
  int turn = 0;
  GalleryReport report;
  for (auto _ : state) {
    state.PauseTiming();
    std::string world = named(made.sources.front(), renamed ? CHANGED + (++turn % 2) : CHANGED);
    if (!renamed) world[AMMO_OFFSET] = static_cast<char>(++turn % 2);
    writeFile(made.directory + "/" + worldFile(CHANGED), world);
    state.ResumeTiming();
    report = writeGallery(made.directory, options, {});
  }
  if (report.drawn != 1) state.SkipWithError("not one world drawn");
}

void BM_GalleryOneChanged(benchmark::State& state) {
  changingWorld(state, false);
}
BENCHMARK(BM_GalleryOneChanged)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
void BM_GalleryOneRenamed(benchmark::State& state) {
  changingWorld(state, true);
}
BENCHMARK(BM_GalleryOneRenamed)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_ShowOneFloor(benchmark::State& state) {
  if (skipped(state)) return;
  const Fixture& made = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(made.site("one"));
    state.ResumeTiming();
    showAll(made, CHANGED, made.site("one"));
  }
}
BENCHMARK(BM_ShowOneFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
