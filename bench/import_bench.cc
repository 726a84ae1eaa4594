// Importing a collection of single-world archives into an empty catalogue, against the archive
// reads it cannot avoid.
//
// BM_ArchiveFloor is the floor for BM_Import: every archive opened with libzip, its entries
// listed and each world read whole (an import reads every world to its end, since only its
// boards tell a world cut short), with nothing else around them. Both read the same files,
// which stay in the page cache from the moment they are written.
//
// BM_ImportOverFreedRecords imports the same collection into the link records a first import of
// it left freed, as remove leaves them: every link goes into one, and the rollback note holds
// the bytes of each.
//
// BM_ImportWithAliases imports archives in a folder whose name holds blanks, so that each needs
// an alias; its floor, BM_AliasFloor, reads them alike and makes one symbolic link for each in
// a new folder, which is then synced with the directory holding it: the links cost more than the
// reads.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/import.h"
#include "tool/import/plan.h"

namespace kelvora {
namespace {

constexpr int ARCHIVES = 5000;
constexpr std::size_t FLOOR_HEADER_SIZE = 512;
// Larger than the header, so that the deflated stream has more than the header in it.
constexpr std::size_t WORLD_SIZE = 4096;
constexpr std::size_t NAME_LENGTH_OFFSET = 0x1D;
constexpr std::size_t NAME_OFFSET = 0x1E;
constexpr unsigned char ZZT_TYPE_BYTE = 0xFF;
constexpr std::size_t BOARD_NAME_BYTES = 51;
constexpr std::size_t BOARD_SETTINGS_BYTES = 86;
constexpr std::size_t STAT_BYTES = 33;

// A ZZT world's bytes: the header with its name, its one board, then filler past the board that
// differs from world to world so that no two archives compress alike.
std::vector<unsigned char> worldBytes(const std::string& name, int seed) {
  std::vector<unsigned char> bytes(WORLD_SIZE);
  bytes[0] = ZZT_TYPE_BYTE;
  bytes[1] = ZZT_TYPE_BYTE;
  bytes[NAME_LENGTH_OFFSET] = static_cast<unsigned char>(name.size());
  std::copy(name.begin(), name.end(), bytes.begin() + NAME_OFFSET);
  // One empty board the game loads, as the import reads every board: no name, the 1500 tiles
  // as runs of 256 (a count of 0) and 220 empty tiles, the settings, and the player's stat.
  std::vector<unsigned char> board(BOARD_NAME_BYTES, 0);
  for (int run = 0; run < 5; ++run) board.insert(board.end(), {0, 0, 0});
  board.insert(board.end(), {220, 0, 0});
  board.resize(board.size() + BOARD_SETTINGS_BYTES + 2 + STAT_BYTES, 0);
  bytes[FLOOR_HEADER_SIZE] = static_cast<unsigned char>(board.size() & 0xFF);
  bytes[FLOOR_HEADER_SIZE + 1] = static_cast<unsigned char>(board.size() >> 8);
  std::copy(board.begin(), board.end(), bytes.begin() + FLOOR_HEADER_SIZE + 2);
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
  for (std::size_t i = FLOOR_HEADER_SIZE + 2 + board.size(); i < bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<unsigned char>((state >> 16) % 8);
  }
  return bytes;
}

void writeArchive(const std::string& path, const std::string& entry,
                  const std::vector<unsigned char>& world) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path);
  // Not freed by libzip until zip_close, which is after `world` is read.
  zip_source_t* source = zip_source_buffer(archive, world.data(), world.size(), 0);
  if (source == nullptr || zip_file_add(archive, entry.c_str(), source, 0) < 0) {
    zip_source_free(source);
    zip_discard(archive);
    throw std::runtime_error("cannot add " + entry + " to " + path);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path);
}

// A catalogue directory holding ARCHIVES archives of one world each in `folder` ("" for the
// directory itself) and nothing else, removed at exit. The worlds' names run in another order
// than the archives' file names, so that the import's sort has work to do.
class Collection {
 public:
  explicit Collection(const std::string& folder) {
    std::string path = "/tmp/kelvora-import-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    directory_ = catalogueDirectoryPath(path);
    const std::string prefix = folder.empty() ? "" : folder + "/";
    if (!folder.empty()) std::filesystem::create_directories(directory_ + "/" + folder);
    for (int i = 0; i < ARCHIVES; ++i) {
      const std::string number = std::to_string(10000 + i).substr(1);
      const std::string name = "World " + std::to_string((i * 7919) % ARCHIVES);
      relative_.push_back(prefix + "w" + number + ".zip");
      archives_.push_back(directory_ + "/" + relative_.back());
      writeArchive(archives_.back(), "W" + number + ".ZZT", worldBytes(name, i));
    }
  }
  ~Collection() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  const std::string& directory() const { return directory_; }
  const std::vector<std::string>& archives() const { return archives_; }
  const std::vector<std::string>& relative() const { return relative_; }

  // An empty catalogue, without aliases or an index, for the next import.
  void removeCatalogue() const {
    for (const char* file :
         {CATEGORY_FILE, LINK_FILE, "kelvora.db", "kelvora.db-wal", "kelvora.db-shm"}) {
      ::unlink((directory_ + "/" + file).c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_ + "/.alias", ignored);
  }

 private:
  std::string directory_;
  std::vector<std::string> archives_;
  std::vector<std::string> relative_;
};

const Collection& collection() {
  static const Collection made("");
  return made;
}

const Collection& aliasedCollection() {
  static const Collection made("worlds/a folder whose name holds blanks");
  return made;
}

// What BM_ArchiveFloor times: the archive reads an import cannot avoid. False when a world
// could not be read.
bool readArchives(const Collection& worlds, benchmark::State& state) {
  std::array<unsigned char, WORLD_SIZE> whole{};
  std::int64_t found = 0;
  for (const std::string& path : worlds.archives()) {
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    if (archive == nullptr) {
      state.SkipWithError(("cannot open " + path).c_str());
      return false;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      benchmark::DoNotOptimize(zip_get_name(archive, index, ZIP_FL_ENC_RAW));
      zip_file_t* world = zip_fopen_index(archive, index, 0);
      if (world == nullptr) continue;
      if (zip_fread(world, whole.data(), whole.size()) == WORLD_SIZE) ++found;
      zip_fclose(world);
      benchmark::DoNotOptimize(whole);
    }
    zip_discard(archive);
  }
  if (found != ARCHIVES) state.SkipWithError("a world could not be read");
  return found == ARCHIVES;
}

// On a shared machine the least-disturbed repetition says most about the code.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// The catalogue's link records all freed, as remove frees an import's.
void freeEveryLink(const Collection& worlds, benchmark::State& state) {
  const std::string path = worlds.directory() + "/" + LINK_FILE;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    state.SkipWithError(("cannot open " + path).c_str());
    return;
  }
  std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
  if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError(("cannot read " + path).c_str());
  }
  for (std::size_t at = LinkRecord::CATEGORY_OFFSET; at + 1 < bytes.size();
       at += LinkRecord::SIZE) {
    bytes[at] = bytes[at + 1] = static_cast<char>(0xFF);
  }
  if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError(("cannot write " + path).c_str());
  }
  ::close(fd);
}

// With `overFreed`, each import goes into the records a first one left freed, as an import
// removed and made again does.
// Without `useIndex`, the collection index is neither read nor filled.
void timeImport(benchmark::State& state, const Collection& worlds, bool overFreed = false,
                bool useIndex = true) {
  ImportOptions options;
  options.useIndex = useIndex;
  options.name = "Benchmark";  // not the date, so that every run writes the same records
  options.quiet = true;        // the summary alone, which says what was added
  for (auto _ : state) {
    state.PauseTiming();
    worlds.removeCatalogue();
    std::ostringstream out;
    std::ostringstream err;
    if (overFreed) {
      runImport(worlds.directory(), options, out, err);
      freeEveryLink(worlds, state);
      out.str("");
    }
    state.ResumeTiming();
    const int status = runImport(worlds.directory(), options, out, err);
    if (status != 0 || !out.str().starts_with("Added " + std::to_string(ARCHIVES) + " worlds")) {
      state.SkipWithError(("import failed: " + out.str() + err.str()).c_str());
      break;
    }
  }
  worlds.removeCatalogue();
  state.counters["worlds"] = ARCHIVES;
}

void BM_Import(benchmark::State& state) {
  timeImport(state, collection());
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The same without the collection index: what the index costs an import.
void BM_ImportWithoutIndex(benchmark::State& state) {
  timeImport(state, collection(), false, false);
}
BENCHMARK(BM_ImportWithoutIndex)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_ImportOverFreedRecords(benchmark::State& state) {
  timeImport(state, collection(), true);
}
BENCHMARK(BM_ImportOverFreedRecords)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

void BM_ArchiveFloor(benchmark::State& state) {
  for (auto _ : state) {
    if (!readArchives(collection(), state)) return;
  }
  state.counters["worlds"] = ARCHIVES;
}
BENCHMARK(BM_ArchiveFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_ImportWithAliases(benchmark::State& state) {
  timeImport(state, aliasedCollection());
}
BENCHMARK(BM_ImportWithAliases)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_AliasFloor(benchmark::State& state) {
  const Collection& worlds = aliasedCollection();
  const std::string folder = worlds.directory() + "/floor-links";
  // Names and targets made beforehand: the floor is the links alone.
  std::vector<std::string> names;
  std::vector<std::string> targets;
  for (int i = 0; i < ARCHIVES; ++i) {
    // Appended: g++ 12 optimising warns falsely (-Wrestrict) of "W" + std::to_string(i).
    std::string name(1, 'W');
    name += std::to_string(i);
    name += "~1.ZIP";
    names.push_back(std::move(name));
    targets.push_back("../" + worlds.relative()[static_cast<std::size_t>(i)]);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
    if (!readArchives(worlds, state)) return;
    ::mkdir(folder.c_str(), 0777);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < ARCHIVES; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (::symlinkat(targets[at].c_str(), fd, names[at].c_str()) != 0) {
        state.SkipWithError("cannot make a link");
      }
    }
    ::fsync(fd);
    ::close(fd);
    // The folder is new, so the directory holding it reaches the disk too.
    const int parent = ::open(worlds.directory().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(parent);
    ::close(parent);
  }
  std::filesystem::remove_all(folder);
  state.counters["worlds"] = ARCHIVES;
}
BENCHMARK(BM_AliasFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
