// show's title screen against reading and decoding that board alone, and pick's list of 10,000
// worlds against tree --json over the same catalogue.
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

constexpr int BOARDS = 30;
constexpr int CATEGORIES = 100;
constexpr int WORLDS_PER_CATEGORY = 100;
constexpr std::size_t HEADER_SIZE = 512;
constexpr std::size_t SETTINGS_SIZE = 86;
constexpr std::size_t STAT_SIZE = 33;
constexpr int OBJECTS = 40;
constexpr const char* WORLD_FILE = "BENCH.ZZT";

void putWord(std::string& bytes, int value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>((value >> 8) & 0xFF);
}

// A board like a real one: short runs of walls, text and creatures, objects with programs.
std::string boardBytes(std::uint32_t seed) {
  std::string bytes(51, '\0');
  bytes[0] = 5;
  bytes.replace(1, 5, "Board");
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  for (int filled = 0; filled < static_cast<int>(BOARD_TILES);) {
    const int count =
        std::min(static_cast<int>(next() % 12 + 1), static_cast<int>(BOARD_TILES) - filled);
    bytes += static_cast<char>(count);
    bytes += static_cast<char>(next() % 54);
    bytes += static_cast<char>(next() % 256);
    filled += count;
  }
  bytes += std::string(SETTINGS_SIZE, '\0');
  putWord(bytes, OBJECTS);
  for (int i = 0; i <= OBJECTS; ++i) {
    std::string stat(STAT_SIZE, '\0');
    stat[0] = static_cast<char>(next() % 60 + 1);
    stat[1] = static_cast<char>(next() % 25 + 1);
    stat[8] = static_cast<char>(next() % 256);
    const std::string program = "@object\r#end\r:touch\rHello!\r#end\r";
    stat[0x1F] = static_cast<char>(program.size());
    bytes += stat + program;
  }
  return bytes;
}

std::string worldFile() {
  std::string bytes(HEADER_SIZE, '\0');
  bytes[0] = bytes[1] = static_cast<char>(0xFF);
  bytes[2] = static_cast<char>(BOARDS - 1);
  for (int i = 0; i < BOARDS; ++i) {
    const std::string board = boardBytes(static_cast<std::uint32_t>(i));
    putWord(bytes, static_cast<int>(board.size()));
    bytes += board;
  }
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A catalogue directory, removed at exit: one world file, and a catalogue whose main category
// leads to CATEGORIES categories of WORLDS_PER_CATEGORY worlds each.
class Fixture {
 public:
  Fixture() {
    std::string path = "/tmp/kelvora-show-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory = catalogueDirectoryPath(path);
    writeFile(directory + "/" + WORLD_FILE, worldFile());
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
  const Fixture& made = fixture();
  for (auto _ : state) {
    const std::vector<unsigned char> bytes = readWorldBytes(made.directory, WORLD_FILE);
    const World world = readWorld(bytes, WORLD_FILE);
    const Board board = decodeBoard(world.boards[0], 0, WORLD_FILE);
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
