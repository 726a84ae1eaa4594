// kelvora-catalogue index: brings the collection index up to date, or makes it again whole.
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>

#include "tool/catalogue/locked_files.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/commands/subcommand.h"

namespace kelvora {

namespace {

constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);
constexpr std::size_t BAR_WIDTH = 40;

// A bar redrawn in place on a terminal, at most every PROGRESS_INTERVAL.
class ProgressBar {
 public:
  explicit ProgressBar(std::ostream& err) : err_(err) {}
  ~ProgressBar() {
    // Nothing is erased unless a bar was drawn. Being in the destructor, this also clears the row
    // when an exception ends the refresh.
    if (drawn_) err_ << "\r\x1b[K" << std::flush;
  }
  void update(std::size_t seen, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The final update skips the time limit, so the bar reaches its full count even when it
    // follows the previous one within 100 ms.
    if (seen != total && now - last_ < PROGRESS_INTERVAL) return;
    last_ = now;
    // 25 of 200 gives 1000 / 200 = 5 marks, and a total of zero a full bar. `seen` must not exceed
    // `total`: the padding is an unsigned subtraction and would wrap round.
    const std::size_t filled = total == 0 ? BAR_WIDTH : seen * BAR_WIDTH / total;
    err_ << "\r\x1b[K[" + std::string(filled, '#') + std::string(BAR_WIDTH - filled, ' ') + "] " +
                std::to_string(seen) + " of " + std::to_string(total) + " worlds"
         << std::flush;
    drawn_ = true;
  }

 private:
  std::ostream& err_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

std::string counted(std::size_t count, std::string_view what) {
  return std::to_string(count) + " " + std::string(what);
}

}  // namespace

Subcommand addIndex(CLI::App& app) {
  // Outlives this function through the callback's copy of the pointer; the parser writes the flag
  // only later.
  auto rebuild = std::make_shared<bool>(false);
  CLI::App* index =
      app.add_subcommand("index", "bring the collection index (kelvora.db) up to date");
  index->add_flag("--rebuild", *rebuild, "read every world again, whatever changed");
  return {index, nullptr, [rebuild](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            IndexRefresh refresh = catalogueRefresh(catalogue, true);
            RefreshCounts counts;
            refresh.everything = *rebuild;
            // `refresh` holds only a pointer, so `counts` has to live until the summary has been
            // printed from it.
            refresh.counts = &counts;
            // Stays empty when stderr is no terminal, and then no progress callback is set either.
            // The callback refers to this variable, so the bar must exist for as long as the
            // refresh runs.
            std::optional<ProgressBar> bar;
            if (::isatty(STDERR_FILENO) == 1) {
              bar.emplace(std::cerr);
              refresh.progress = [&](std::size_t seen, std::size_t total) {
                bar->update(seen, total);
              };
            }
            refreshedIndex(context.catalogueDirectory, std::cerr, refresh);
            // Clears the bar before the summary is printed. Left to the end of the callback, the
            // erasing would come after the summary and the summary would start on the bar's row.
            bar.reset();
            // The total is the number of addresses in the refresh, not a sum of the four counts
            // that follow.
            std::cout << "Indexed " << refresh.addresses.size()
                      << " worlds: " << counted(counts.read, "read") << ", "
                      << counted(counts.unchanged, "unchanged") << ", "
                      << counted(counts.missing, "not found") << ", "
                      << counted(counts.removed, "no longer catalogued") << '\n';
            return 0;
          }};
}

}  // namespace kelvora
