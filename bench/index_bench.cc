// The collection index of 10,000 worlds, copies of the real shared worlds each made distinct,
// against the floors it cannot go below.
//
// BM_IndexBuild makes the index from nothing: every world read, hashed, decoded and its text
// written. Its floor, BM_DecodeFloor, reads every world as the index does and decodes every
// board, keeping nothing. BM_RefreshUnchanged refreshes an index that is up to date; its floor,
// BM_StatFloor, stats each world's file once. BM_SearchProcess runs the whole program, as a
// user does, for a word: start-up, the catalogue read, the refresh and the query.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_catalogue.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/world_source.h"
#include "tool/index/collection_index.h"
#include "tool/index/world_text.h"
#include "world/header.h"

extern char** environ;

namespace kelvora {
namespace {

constexpr int CATEGORIES = 100;
constexpr int WORLDS_PER_CATEGORY = 100;
constexpr int WORLDS = CATEGORIES * WORLDS_PER_CATEGORY;

std::string addressOf(int number) {
  return "worlds/W" + std::to_string(number) + ".ZZT";
}

// The real ZZT worlds beside the project, whole.
std::vector<Bytes> realWorlds() {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(KELVORA_ZZT_WORLDS) + "/whole")) {
    paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Bytes> worlds;
  for (const auto& path : paths) {
    auto bytes = readFileBytes(path.string(), path.string());
    if (bytes && readWorldHeader(*bytes).kind == WorldKind::Zzt) worlds.push_back(*bytes);
  }
  if (worlds.empty()) throw std::runtime_error("no real worlds at " KELVORA_ZZT_WORLDS);
  return worlds;
}

// A catalogue directory of WORLDS loose worlds linked from 100 categories, removed at exit.
class Collection {
 public:
  Collection() {
    std::string path = "/tmp/kelvora-index-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory_ = catalogueDirectoryPath(path);
    std::filesystem::create_directories(directory_ + "/worlds");
    const std::vector<Bytes> real = realWorlds();
    const BenchRecords records = benchRecords(CATEGORIES, WORLDS_PER_CATEGORY, addressOf);
    std::ofstream(directory_ + "/" + CATEGORY_FILE) << records.categories;
    std::ofstream(directory_ + "/" + LINK_FILE) << records.links;
    for (int c = 1; c <= CATEGORIES; ++c) {
      for (int w = 0; w < WORLDS_PER_CATEGORY; ++w) {
        const int number = c * 1000 + w;
        Bytes world = real[static_cast<std::size_t>(number) % real.size()];
        // The stored name made the world's own, so no two are the same bytes.
        const std::string name = "K" + std::to_string(number);
        world[WORLD_NAME_OFFSET] = static_cast<unsigned char>(name.size());
        std::copy(name.begin(), name.end(), world.begin() + WORLD_NAME_OFFSET + 1);
        addresses_.push_back(addressOf(number));
        std::ofstream(directory_ + "/" + addresses_.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(world.data()),
                   static_cast<std::streamsize>(world.size()));
      }
    }
  }
  ~Collection() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  const std::string& directory() const { return directory_; }
  const std::vector<std::string>& addresses() const { return addresses_; }
  void removeIndex() const {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      ::unlink((directory_ + "/" + INDEX_FILE + suffix).c_str());
    }
  }
  IndexRefresh refresh() const {
    IndexRefresh refresh;
    refresh.addresses = addresses_;
    return refresh;
  }

 private:
  std::string directory_;
  std::vector<std::string> addresses_;
};

const Collection& collection() {
  static const Collection made;
  return made;
}

void BM_DecodeFloor(benchmark::State& state) {
  const Collection& worlds = collection();
  for (auto _ : state) {
    int boards = 0;
    for (const std::string& address : worlds.addresses()) {
      const WorldSource source =
          readLaunchedWorld(worlds.directory(), worldLaunch(fixedField<ADDRESS_WIDTH>(address)));
      boards += decodeOnly(source.bytes);
    }
    benchmark::DoNotOptimize(boards);
  }
  state.counters["worlds"] = WORLDS;
}
BENCHMARK(BM_DecodeFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_IndexBuild(benchmark::State& state) {
  const Collection& worlds = collection();
  std::ostringstream notes;
  for (auto _ : state) {
    state.PauseTiming();
    worlds.removeIndex();
    state.ResumeTiming();
    RefreshCounts counts;
    IndexRefresh refresh = worlds.refresh();
    refresh.counts = &counts;
    refreshedIndex(worlds.directory(), notes, refresh);
    if (counts.read != WORLDS)
      state.SkipWithError(("not every world read: " + notes.str()).c_str());
  }
  state.counters["worlds"] = WORLDS;
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_StatFloor(benchmark::State& state) {
  const Collection& worlds = collection();
  for (auto _ : state) {
    std::int64_t bytes = 0;
    for (const std::string& address : worlds.addresses()) {
      struct stat status;
      if (::stat((worlds.directory() + "/" + address).c_str(), &status) == 0) {
        bytes += status.st_size;
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["worlds"] = WORLDS;
}
BENCHMARK(BM_StatFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The index made once, for the refresh and the search.
void ensureIndex(const Collection& worlds) {
  static const bool made = [&] {
    std::ostringstream notes;
    refreshedIndex(worlds.directory(), notes, worlds.refresh());
    return true;
  }();
  benchmark::DoNotOptimize(made);
}

void BM_RefreshUnchanged(benchmark::State& state) {
  const Collection& worlds = collection();
  ensureIndex(worlds);
  std::ostringstream notes;
  for (auto _ : state) {
    RefreshCounts counts;
    IndexRefresh refresh = worlds.refresh();
    refresh.counts = &counts;
    refreshedIndex(worlds.directory(), notes, refresh);
    if (counts.unchanged != WORLDS) state.SkipWithError("the index was not up to date");
  }
  state.counters["worlds"] = WORLDS;
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// kelvora-catalogue -C DIR search WORD, its output thrown away, as a whole process.
void BM_SearchProcess(benchmark::State& state) {
  const Collection& worlds = collection();
  ensureIndex(worlds);
  std::vector<std::string> words = {KELVORA_CATALOGUE, "-C", worlds.directory(), "search",
                                    "dragon"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("search failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_SearchProcess)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
