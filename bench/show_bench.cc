// show's title screen of a real world against reading and decoding that board alone, and
// pick's list of 10,000 worlds against tree --json over the same catalogue.
//
// BM_ReadAndDecodeFloor is the floor for BM_ShowTitle: the same world file read and its title
// board decoded, with no drawing and no output. BM_TreeJson is the measure for BM_PickList: both
// walk the same catalogue in memory and make its text. The output of both goes to a stream that
// discards it, so that what is measured is the command, not where its text goes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "format/records.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/commands.h"
#include "tool/commands/pick.h"
#include "tool/commands/show.h"
#include "world/board.h"

namespace kelvora {
namespace {

constexpr int CATEGORIES = 100;
constexpr int WORLDS_PER_CATEGORY = 100;
constexpr const char* WORLD_FILE = "OVERFLOW.ZZT";
// The largest title board among the real worlds beside the project: 32371 bytes, 598 runs and
// 16 stats, objects with programs among them.
const std::filesystem::path REAL_WORLD =
    std::filesystem::path(KELVORA_ZZT_WORLDS) / "kr_OVERFLOW" / "B0.zzt";

// A catalogue directory, removed at exit: one world file, and a catalogue whose main category
// leads to CATEGORIES categories of WORLDS_PER_CATEGORY worlds each.
class Fixture {
 public:
  Fixture() {
    std::string path = "/tmp/kelvora-show-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory = catalogueDirectoryPath(path);
    writeFile(directory + "/" + WORLD_FILE, readFile(REAL_WORLD));
    const BenchRecords records = benchRecords(CATEGORIES, WORLDS_PER_CATEGORY, [](int number) {
      const std::string n = std::to_string(number);
      return "%zWORLDS/W" + n + ".ZIP W" + n + ".ZZT";
    });
    writeFile(directory + "/" + CATEGORY_FILE, records.categories);
    writeFile(directory + "/" + LINK_FILE, records.links);
    catalogue = readCatalogue(openDirectory(directory).get());
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  std::string directory;
  CatalogueSnapshot catalogue;
};

const Fixture& fixture() {
  static const Fixture made;
  return made;
}

void BM_ShowTitle(benchmark::State& state) {
  if (!std::filesystem::exists(REAL_WORLD)) {
    state.SkipWithError("no real world to draw");
    return;
  }
  const Fixture& made = fixture();
  ShowOptions options;
  options.address = WORLD_FILE;
  options.color = true;
  DiscardingBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) {
    runShow(made.directory, options, out);
    benchmark::DoNotOptimize(buffer.written);
  }
}
BENCHMARK(BM_ShowTitle)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void BM_ReadAndDecodeFloor(benchmark::State& state) {
  if (!std::filesystem::exists(REAL_WORLD)) {
    state.SkipWithError("no real world to decode");
    return;
  }
  const Fixture& made = fixture();
  for (auto _ : state) {
    const std::vector<unsigned char> bytes = readWorldBytes(made.directory, WORLD_FILE);
    const World world = readWorld(bytes, WORLD_FILE);
    const Board board = decodeBoard(worldBoard(world, 0, WORLD_FILE));
    benchmark::DoNotOptimize(board.tiles.data());
  }
}
BENCHMARK(BM_ReadAndDecodeFloor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void BM_PickList(benchmark::State& state) {
  const Fixture& made = fixture();
  std::size_t lines = 0;
  for (auto _ : state) {
    const std::string list = pickList(made.catalogue);
    lines = static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
    benchmark::DoNotOptimize(list.data());
  }
  if (lines != CATEGORIES * WORLDS_PER_CATEGORY) state.SkipWithError("not every world listed");
  state.counters["worlds"] = static_cast<double>(lines);
}
BENCHMARK(BM_PickList)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_TreeJson(benchmark::State& state) {
  const Fixture& made = fixture();
  DiscardingBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) {
    runTree(made.catalogue, true, out);
    benchmark::DoNotOptimize(buffer.written);
  }
}
BENCHMARK(BM_TreeJson)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
