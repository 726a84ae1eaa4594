// Building the list against the reads it cannot avoid, a whole redraw, and the memory both use.
//
// BM_PreadFloor is the floor for BM_BuildCategoryList: the build reads every record twice, one
// pread each, so the same preads with nothing else around them are the least it could cost.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/records.h"
#include "menu/browse_state.h"
#include "menu/category_list.h"
#include "menu/menu_screen.h"

namespace kelvora {
namespace {

constexpr std::int32_t LARGEST_CATALOGUE = LAST_LISTABLE_RECORD;
constexpr std::int16_t LISTED_CATEGORY = 1;
constexpr int OTHER_CATEGORIES = 7;
constexpr int READS_PER_BUILD = 2;

class DiscardingConsole : public Console {
 public:
  void clearScreen() override {}
  void setTextColour(int) override {}
  void writeText(std::string_view text) override { written += text.size(); }
  void endLine() override { ++written; }
  void eraseBack() override {}
  Key pollKey() override { return {}; }
  void awaitKey() override {}
  double clockSeconds() override { return 0; }
  void sleepSeconds(double) override {}

  // Counting what is written keeps the drawing from being optimised away.
  std::size_t written = 0;
};

// A catalogue of `links` links in a temporary directory that is removed at exit: one category,
// and every third link in it, the rest spread over other categories.
class Catalogue {
 public:
  explicit Catalogue(std::int32_t links) {
    std::string path = "/tmp/kelvora-bench-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make " + path);
    path_ = path;
    dirFd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    RecordFile categories{"categ.dat", CategoryRecord::SIZE};
    categories.open(dirFd_);
    writeRecord(categories, LISTED_CATEGORY, CategoryRecord{fixedField<NAME_WIDTH>("Benchmarks")});

    RecordFile linkFile{"grec.dat", LinkRecord::SIZE};
    linkFile.open(dirFd_);
    for (std::int32_t r = 1; r <= links; ++r) {
      LinkRecord link;
      link.name = fixedField<NAME_WIDTH>("Link " + std::to_string(r));
      link.category = static_cast<std::int16_t>(
          r % 3 == 0 ? LISTED_CATEGORY : LISTED_CATEGORY + 1 + r % OTHER_CATEGORIES);
      link.address = fixedField<ADDRESS_WIDTH>("C:\\LINKS\\" + std::to_string(r) + ".EXE");
      writeRecord(linkFile, r, link);
    }
  }
  ~Catalogue() {
    ::unlinkat(dirFd_, "grec.dat", 0);
    ::unlinkat(dirFd_, "categ.dat", 0);
    ::close(dirFd_);
    ::rmdir(path_.c_str());
  }
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  int dirFd() const { return dirFd_; }

 private:
  std::string path_;
  int dirFd_ = -1;
};

const Catalogue& catalogueOf(std::int32_t links) {
  static const Catalogue empty(0);
  static const Catalogue largest(LARGEST_CATALOGUE);
  return links == 0 ? empty : largest;
}

// On a shared machine the least-disturbed repetition says most about the code.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

void openCatalogue(Program& program) {
  program.categoryFile.open(program.directoryFd);
  program.linkFile.open(program.directoryFd);
  program.state.currentCategory = LISTED_CATEGORY;
}

void BM_BuildCategoryList(benchmark::State& state) {
  DiscardingConsole console;
  Program program(console, catalogueOf(LARGEST_CATALOGUE).dirFd());
  openCatalogue(program);
  for (auto _ : state) {
    buildCategoryList(program);
    // Not DoNotOptimize(linkCount): with g++ its asm constraint can garble a double.
    benchmark::ClobberMemory();
  }
  state.counters["listed"] = program.state.linkCount;
}
BENCHMARK(BM_BuildCategoryList)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_PreadFloor(benchmark::State& state) {
  const int fd = ::openat(catalogueOf(LARGEST_CATALOGUE).dirFd(), "grec.dat", O_RDONLY | O_CLOEXEC);
  std::array<char, LinkRecord::SIZE> bytes;
  for (auto _ : state) {
    for (int pass = 0; pass < READS_PER_BUILD; ++pass) {
      for (std::int32_t r = 1; r <= LARGEST_CATALOGUE; ++r) {
        const off_t offset = static_cast<off_t>(r - 1) * LinkRecord::SIZE;
        if (::pread(fd, bytes.data(), bytes.size(), offset) != LinkRecord::SIZE) {
          state.SkipWithError("short read");
        }
        benchmark::DoNotOptimize(bytes);
      }
    }
  }
  ::close(fd);
}
BENCHMARK(BM_PreadFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// What the program does between a key that changes the list and the next wait for a key.
void BM_RedrawPass(benchmark::State& state) {
  DiscardingConsole console;
  Program program(console, catalogueOf(LARGEST_CATALOGUE).dirFd());
  openCatalogue(program);
  for (auto _ : state) {
    buildCategoryList(program);
    drawMenuScreen(program);
  }
  state.counters["screen_bytes"] =
      static_cast<double>(console.written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RedrawPass)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

long peakRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The kernel keeps one high-water mark per process; lowering it to the present resident size
// lets a peak be measured for one stretch of work rather than for the whole run. Without the
// reset every growth would read as none, so a refused reset must not pass unnoticed.
bool resetPeakRss() {
  std::ofstream control("/proc/self/clear_refs");
  control << "5";
  control.close();
  return !control.fail();
}

// One build and draw on a fresh program, not repeated: memory that a later pass could reuse
// from the heap would otherwise hide growth.
void BM_PeakRss(benchmark::State& state) {
  const auto links = static_cast<std::int32_t>(state.range(0));
  const Catalogue& catalogue = catalogueOf(links);
  DiscardingConsole console;
  Program program(console, catalogue.dirFd());
  openCatalogue(program);
  if (!resetPeakRss()) state.SkipWithError("cannot reset the peak resident size");
  const long before = peakRssKiB();
  for (auto _ : state) {
    buildCategoryList(program);
    drawMenuScreen(program);
  }
  const long peak = peakRssKiB();
  state.counters["peak_rss_kib"] = static_cast<double>(peak);
  state.counters["growth_kib"] = static_cast<double>(peak - before);
}
BENCHMARK(BM_PeakRss)->Arg(0)->Arg(LARGEST_CATALOGUE)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
