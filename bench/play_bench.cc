// Playing a zipped world of 300 KB, from the play command's start to the engine's, against the
// read it cannot avoid.
//
// BM_EntryFloor is the floor for BM_PlayUpToTheEngine: the archive opened with libzip, the entry
// found by name and read whole, with nothing else around it. BM_PlayUpToTheEngine does what
// kelvora-catalogue play does before it starts the game: the address checked and looked up among
// the catalogue's links (LINKS of them, its own the last), the engine chosen,
// the archive found in the catalogue directory and measured, the entry read, the play directory
// opened and locked, the world placed in it and ZZT.EXE's link checked. It is measured twice:
// replaying a world (the copy in the play directory is found to hold the same bytes and left alone)
// and playing it for the first time (its play directory made, the copy written to a new file
// renamed into place, the link made). BM_WholePlay adds the start and end of a game that exits at
// once (/bin/true) and the comparison after it: the cost of a process, for scale. All read files
// that stay in the page cache.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool/catalogue/history.h"
#include "tool/catalogue/locked_files.h"
#include "tool/play/session.h"

namespace kelvora {
namespace {

constexpr std::size_t WORLD_SIZE = 300 * 1024;
constexpr std::size_t HEADER_SIZE = 512;
constexpr std::size_t NAME_LENGTH_OFFSET = 0x1D;
constexpr unsigned char ZZT_TYPE_BYTE = 0xFF;
constexpr std::string_view ADDRESS = "%zworlds/GAMES.ZIP TOWN.ZZT";
constexpr std::string_view ENTRY = "TOWN.ZZT";
// A collection of thousands of worlds; the one played is found last.
constexpr int LINKS = 3000;
constexpr std::size_t LINK_NAME_WIDTH = 30;
constexpr std::size_t LINK_ADDRESS_WIDTH = 40;

// A main category link record: its name, category 0, its address, each filled with blanks.
std::string linkRecord(std::string_view address) {
  std::string record = std::string("World").append(LINK_NAME_WIDTH - 5, ' ');
  record += std::string(2, '\0');
  record += std::string(address).append(LINK_ADDRESS_WIDTH - address.size(), ' ');
  return record;
}

// A world storing TOWN, then board-like bytes (few values, long enough runs) that deflate about
// as real boards do.
std::vector<unsigned char> worldBytes() {
  std::vector<unsigned char> bytes(WORLD_SIZE);
  bytes[0] = ZZT_TYPE_BYTE;
  bytes[1] = ZZT_TYPE_BYTE;
  const std::string name = "TOWN";
  bytes[NAME_LENGTH_OFFSET] = static_cast<unsigned char>(name.size());
  std::copy(name.begin(), name.end(), bytes.begin() + NAME_LENGTH_OFFSET + 1);
  std::uint32_t state = 1;
  for (std::size_t i = HEADER_SIZE; i < bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<unsigned char>((state >> 16) % 8);
  }
  return bytes;
}

// A catalogue directory with zzt.exe and worlds/GAMES.ZIP holding TOWN.ZZT and two other
// worlds, removed at exit.
class Catalogue {
 public:
  Catalogue() {
    std::string path = "/tmp/kelvora-play-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory_ = catalogueDirectoryPath(path);
    std::filesystem::create_directories(directory_ + "/worlds");
    const std::vector<unsigned char> world = worldBytes();
    archive_ = directory_ + "/worlds/GAMES.ZIP";
    int code = 0;
    zip_t* zip = zip_open(archive_.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (zip == nullptr) throw std::runtime_error("cannot create " + archive_);
    for (const char* entry : {"CAVES.ZZT", "TOWN.ZZT", "DEMO.ZZT"}) {
      zip_source_t* source = zip_source_buffer(zip, world.data(), world.size(), 0);
      if (source == nullptr || zip_file_add(zip, entry, source, 0) < 0) {
        throw std::runtime_error("cannot add a world to " + archive_);
      }
    }
    if (zip_close(zip) != 0) throw std::runtime_error("cannot write " + archive_);
    std::filesystem::copy_file("/bin/true", directory_ + "/zzt.exe");
    std::string links;
    for (int i = 1; i < LINKS; ++i) links += linkRecord("W" + std::to_string(i) + ".ZZT");
    links += linkRecord(ADDRESS);
    std::ofstream(directory_ + "/grec.dat", std::ios::binary) << links;
  }
  ~Catalogue() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const std::string& directory() const { return directory_; }
  const std::string& archive() const { return archive_; }

 private:
  std::string directory_;
  std::string archive_;
};

const Catalogue& catalogue() {
  static const Catalogue made;
  return made;
}

// On a shared machine the least-disturbed repetition says most about the code.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// What play does before the game starts. With `firstPlay` the world's play directory is gone
// before each one (.play itself, made once for a catalogue, stays), so that the world is written
// there anew; otherwise the copy there is found unchanged.
void upToTheEngine(benchmark::State& state, bool firstPlay) {
  const Catalogue& place = catalogue();
  const std::optional<std::string> game = std::string("/bin/true");
  for (auto _ : state) {
    if (firstPlay) {
      state.PauseTiming();
      std::filesystem::remove_all(place.directory() + "/.play/" +
                                  playDirectoryName(ADDRESS, std::string(ENTRY)));
      state.ResumeTiming();
    }
    if (playedAddressProblem(ADDRESS) || !isLinkedAddress(place.directory(), ADDRESS)) {
      state.SkipWithError("the address is refused");
      break;
    }
    const PreparedPlay play = preparePlay(place.directory(), ADDRESS, {game, "/usr/bin:/bin"});
    benchmark::DoNotOptimize(engineCommand(play.engine.engine, play.placement.fileName));
    if (play.original.size() != WORLD_SIZE) {
      state.SkipWithError("the world was not read whole");
      break;
    }
  }
}

void BM_PlayUpToTheEngine(benchmark::State& state) {
  upToTheEngine(state, false);
}
BENCHMARK(BM_PlayUpToTheEngine)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void BM_FirstPlayUpToTheEngine(benchmark::State& state) {
  upToTheEngine(state, true);
}
BENCHMARK(BM_FirstPlayUpToTheEngine)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

void BM_EntryFloor(benchmark::State& state) {
  const Catalogue& place = catalogue();
  std::vector<unsigned char> world(WORLD_SIZE);
  for (auto _ : state) {
    zip_t* zip = zip_open(place.archive().c_str(), ZIP_RDONLY, nullptr);
    const zip_int64_t index = zip_name_locate(zip, std::string(ENTRY).c_str(), ZIP_FL_ENC_RAW);
    zip_file_t* file =
        index < 0 ? nullptr : zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr || zip_fread(file, world.data(), world.size()) != WORLD_SIZE) {
      state.SkipWithError("cannot read the entry");
      break;
    }
    zip_fclose(file);
    zip_discard(zip);
    benchmark::DoNotOptimize(world);
  }
}
BENCHMARK(BM_EntryFloor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

void BM_WholePlay(benchmark::State& state) {
  const Catalogue& place = catalogue();
  PlayOptions options;
  options.address = std::string(ADDRESS);
  options.game = "/bin/true";
  options.history = false;
  for (auto _ : state) {
    std::ostringstream err;
    if (runPlay(place.directory(), options, err) != PLAY_DONE) {
      state.SkipWithError(("play failed: " + err.str()).c_str());
      break;
    }
  }
}
BENCHMARK(BM_WholePlay)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
