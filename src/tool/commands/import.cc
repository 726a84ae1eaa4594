#include "tool/commands/import.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "format/address.h"
#include "format/failure.h"
#include "format/listing.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/planned_records.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/snapshot.h"
#include "tool/catalogue/world_load.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/commands/known_worlds.h"
#include "tool/commands/subcommand.h"
#include "tool/import/alias.h"
#include "tool/import/collection_scan.h"
#include "tool/import/plan.h"
#include "tool/import/triage.h"

namespace kelvora {

namespace {

// Redraws that follow sooner than this are dropped, which keeps a fast scan to about ten a second.
constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

// "Imported YYYY-MM-DD", numbered from the second one the main category would list.
std::string defaultName(const CatalogueSnapshot& catalogue) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "Imported %Y-%m-%d", &local);
  // Names are compared with case folded, and only those in category 0, the main one, where the new
  // link will stand.
  std::set<std::string> listed;
  for (const std::int32_t record : catalogue.linksByCategory[0]) {
    listed.insert(foldCase(trimmedText(catalogue.link(record).name)));
  }
  std::string name = text;
  // Starts at 2 because the plain name counts as the first: with the plain name and "(2)" both
  // listed, the result ends in "(3)".
  for (int number = 2; listed.contains(foldCase(name)); ++number) {
    name = std::string(text) + " (" + std::to_string(number) + ")";
  }
  return name;
}

// Prints what `category` holds but not the category itself, which the caller prints.
// `nextCategory` is shared through the recursion, so a category's whole inside is numbered before
// its next sibling: starting at 8, A holding B, followed by C, gives A 8, B 9 and C 10.
// printCategories counts in the same order.
void printPlan(std::ostream& out, const PlanEntry& category, std::size_t depth,
               std::int32_t& nextCategory) {
  for (const PlanEntry& entry : category.entries) {
    if (entry.isCategory()) {
      printTreeLine(out, depth, fieldText(entry.name), "%c" + std::to_string(nextCategory++));
      printPlan(out, entry, depth + 1, nextCategory);
    } else {
      printTreeLine(out, depth, fieldText(entry.name), entry.address);
    }
  }
}

std::size_t countWorlds(const PlanEntry& category);

// What an import added, short enough to read after a large one: its categories alone, each with
// its number and how many worlds its tree holds.
void printCategories(std::ostream& out, const PlanEntry& category, std::size_t depth,
                     std::int32_t& nextCategory) {
  const std::size_t worlds = countWorlds(category);
  printTreeLine(out, depth, fieldText(category.name), "%c" + std::to_string(nextCategory++),
                std::to_string(worlds) + (worlds == 1 ? " world" : " worlds"));
  for (const PlanEntry& entry : category.entries) {
    if (entry.isCategory()) printCategories(out, entry, depth + 1, nextCategory);
  }
}

// Counts worlds at every depth; a category adds nothing of its own. Two worlds beside a category
// of three give 5.
std::size_t countWorlds(const PlanEntry& category) {
  std::size_t worlds = 0;
  for (const PlanEntry& entry : category.entries) {
    worlds += entry.isCategory() ? countWorlds(entry) : 1;
  }
  return worlds;
}

// Zero takes the plural: "0 worlds", "1 world", "2 worlds".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// One line redrawn in place: the carriage return goes back to its start and the escape sequence
// erases the old text, so a shorter line leaves no remains. clear() has to come before other
// messages on the same stream, or they would be run into it.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  void update(std::size_t scanned, std::size_t total, std::size_t worlds) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The last update is drawn however soon it comes, so the line does not stop short of the full
    // count.
    if (scanned != total && now - last_ < PROGRESS_INTERVAL) return;
    last_ = now;
    // In one piece: a message fitted to the terminal passes a redrawn line on only whole.
    err_ << "\r\x1b[Kscanned " + std::to_string(scanned) + " of " + std::to_string(total) +
                " files, " + plural(worlds, "world", "worlds") + " found"
         << std::flush;
    drawn_ = true;
  }
  void clear() {
    // Without a drawn line nothing is written, which keeps escape sequences out of output that
    // shows no progress.
    if (drawn_) err_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream& err_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Groups by label and not by reason, so reasons that share a label are added together, and the
// first one met supplies the wording for the final count. The map keeps views of the labels, so
// their text must outlive it. The groups come out in the order of their labels.
std::string skipSummary(const std::vector<Skip>& skips) {
  std::string summary = "skipped " + std::to_string(skips.size());
  std::map<std::string_view, std::pair<SkipReason, std::size_t>> byLabel;
  for (const Skip& skip : skips) {
    auto& [reason, count] =
        byLabel.try_emplace(skipReasonLabel(skip.reason), skip.reason, 0).first->second;
    ++count;
  }
  // Opens the bracket for the first group and turns into a comma after it; with no skips the
  // summary stays "skipped 0", without brackets.
  std::string separator = " (";
  for (const auto& [label, counted] : byLabel) {
    const auto& [reason, count] = counted;
    summary +=
        separator + std::to_string(count) + " " + std::string(skipReasonLabel(reason, count));
    separator = ", ";
  }
  if (!byLabel.empty()) summary += ")";
  return summary;
}

// Still added: its header is sound and the collector should hear what the game makes of it, in
// the words check, info and show use.
void reportLoadProblems(std::ostream& err, const std::vector<FoundWorld>& worlds) {
  for (const FoundWorld& world : worlds) {
    if (world.loadProblem.empty()) continue;
    err << "kelvora-catalogue: warning: " << shownCut(world.loadProblem) << '\n';
  }
}

void reportCopies(std::ostream& err, const std::vector<WorldCopy>& copies, bool added) {
  for (const WorldCopy& copy : copies) {
    err << "kelvora-catalogue: " << (added ? "added a copy: " : "left out ") << copyLine(copy);
    if (!added) err << " (--duplicates adds it)";
    err << '\n';
  }
}

// What was learnt of each world added, for tree --json and pick; after the catalogue's own
// writes, as nothing there depends on it.
void keepVerdicts(const std::string& catalogueDirectory, const std::vector<FoundWorld>& fresh) {
  std::error_code error;
  const std::string real = std::filesystem::canonical(catalogueDirectory, error).string();
  if (error) return;
  KeptVerdicts kept(real);
  for (const FoundWorld& world : fresh) {
    if (world.said) kept.keep(world.address, *world.said, world.judgedKey);
  }
  kept.save();
}

// What the added worlds hold that a collector should know of, "(1 of them Super ZZT, 13 with a
// warning)": counted by the warnings above, whatever words they say the game's verdict in.
std::string ofThem(const std::vector<FoundWorld>& fresh) {
  const auto count = [&](auto is) {
    return static_cast<std::size_t>(std::count_if(fresh.begin(), fresh.end(), is));
  };
  const std::size_t superZzt = count([](const FoundWorld& world) { return world.superZzt; });
  const std::size_t warned =
      count([](const FoundWorld& world) { return !world.loadProblem.empty(); });
  std::string text;
  if (superZzt != 0) text = std::to_string(superZzt) + " of them Super ZZT";
  if (warned != 0) {
    text += text.empty() ? std::to_string(warned) + " of them with a warning"
                         : ", " + std::to_string(warned) + " with a warning";
  }
  return text.empty() ? text : " (" + text + ")";
}

// Why an import adds nothing, without the counts that are nought: "no world found under
// worlds" for a folder that holds none, else what was catalogued already and what skipped.
std::string nothingToAdd(const Triage& triage, const ScanReport& report,
                         const std::vector<std::string>& paths) {
  std::string text;
  if (triage.alreadyCatalogued != 0) {
    text = plural(triage.alreadyCatalogued, "world", "worlds") + " already catalogued";
  }
  if (!report.skips.empty()) text += (text.empty() ? "" : "; ") + skipSummary(report.skips);
  if (!text.empty()) return text;
  std::string where;
  for (const std::string& path : paths) where += (where.empty() ? "" : ", ") + shownCut(path);
  return "no world found under " + (where.empty() ? std::string("the catalogue directory") : where);
}

void reportSkips(std::ostream& err, const std::vector<Skip>& skips) {
  for (const Skip& skip : skips) {
    err << "kelvora-catalogue: skipped " << shownCut(skip.file) << ": "
        << skipReasonText(skip.reason);
    if (!skip.detail.empty()) err << ": " << shownCut(skip.detail);
    err << '\n';
  }
}

}  // namespace

int runImport(const std::string& catalogueDirectory, const ImportOptions& options,
              std::ostream& out, std::ostream& err) {
  const std::vector<std::string> roots = relativeRoots(catalogueDirectory, options.paths);

  // Dry runs neither create nor lock: they change nothing.
  std::optional<CatalogueFiles> files;
  if (!options.dryRun) files.emplace(catalogueDirectory);
  if (files && !files->mended().empty()) err << "kelvora-catalogue: " << files->mended() << '\n';
  const CatalogueSnapshot catalogue =
      files ? files->snapshot() : readCatalogue(openDirectory(catalogueDirectory).get());

  ProgressLine progress(err, options.showProgress);
  AliasFolder aliases(catalogueDirectory);
  for (const LinkRecord& link : catalogue.links) aliases.reserve(trimmedText(link.address));
  // A dry run writes nothing, the index included, so it knows the worlds only by an index there.
  std::optional<ImportIndex> index;
  if (options.useIndex &&
      (!options.dryRun || ::access((catalogueDirectory + "/" + INDEX_FILE).c_str(), F_OK) == 0)) {
    index.emplace(catalogueDirectory, catalogue, !options.dryRun, err);
  }
  // Told last, after what the import did; an import that fails has its failure to tell, and
  // the next one tries the index again.
  struct LaterNote {
    std::ostream& err;
    const std::optional<ImportIndex>& index;
    ~LaterNote() {
      if (std::uncaught_exceptions() == 0 && index) err << index->note();
    }
  } indexNote{err, index};
  ScanReport report = scanCollection(
      catalogueDirectory, roots,
      [&](std::size_t scanned, std::size_t total, std::size_t worlds) {
        progress.update(scanned, total, worlds);
      },
      aliases,
      [&](const FoundWorld& world, std::span<const unsigned char> bytes) {
        if (index) index->scanned(world, bytes);
      });
  progress.clear();
  const std::string name = options.name.empty() ? defaultName(catalogue) : options.name;

  Triage triage = triageWorlds(catalogueDirectory, catalogue, report);
  std::vector<FoundWorld>& fresh = triage.fresh;
  const Recognised recognised = index ? index->recognise(fresh, options.duplicates) : Recognised{};
  reportSkips(err, report.skips);
  reportCopies(err, recognised.copies, options.duplicates);
  reportLoadProblems(err, fresh);
  std::string tail = plural(triage.alreadyCatalogued, "world", "worlds") + " already catalogued; " +
                     skipSummary(report.skips);
  // What the index knew of the worlds found, after either summary.
  std::string known;
  if (!recognised.copies.empty()) {
    known += "; " + plural(recognised.copies.size(), "copy", "copies") +
             (options.duplicates ? " added" : " left out");
  }
  if (!recognised.moves.empty()) {
    known += "; " + plural(recognised.moves.size(), "world", "worlds") + " moved";
  }
  tail += known;
  if (options.dryRun) {
    for (const WorldMove& move : recognised.moves) {
      out << "Would move " << shownCut(move.name) << ": " << shownCut(move.from) << " to "
          << shownCut(move.to) << '\n';
    }
  } else {
    applyMoves(*files, catalogueDirectory, recognised.moves, out, err);
  }
  if (fresh.empty()) {
    // Every world found known already by its bytes is not "no world found".
    const bool onlyKnown = triage.alreadyCatalogued == 0 && report.skips.empty() && !known.empty();
    out << fitted("Nothing to add: " + (onlyKnown
                                            ? known.substr(2)
                                            : nothingToAdd(triage, report, options.paths) + known),
                  options.summaryColumns)
        << '\n';
    return 0;
  }

  const PlanEntry plan = planImport(fresh, name);
  Layout layout;
  layOut(plan, layout);
  // The room in `now`, or a refusal said on `err`.
  const auto roomIn = [&](const CatalogueSnapshot& now) -> std::optional<Room> {
    const Room room = Room::after(now, layout.categories.size());
    if (now.linksByCategory[0].size() >= LIST_CAPACITY) {
      err << "kelvora-catalogue: the main category lists " << LIST_CAPACITY
          << " links already, so the link to the import would not show; nothing was written\n";
      return std::nullopt;
    }
    if (!room.fits(layout)) {
      err << "kelvora-catalogue: " << plural(fresh.size(), "new world needs", "new worlds need")
          << " records past " << LAST_LISTABLE_RECORD << ", which no list can show; "
          << worldsThatFit(fresh, name, now)
          << " would fit in this catalogue; nothing was written\n";
      return std::nullopt;
    }
    return room;
  };
  std::optional<Room> room = roomIn(catalogue);
  if (!room) return 1;
  const std::string added = plural(countWorlds(plan), "world", "worlds") + ofThem(fresh) + " in " +
                            plural(layout.categories.size(), "new category", "new categories");
  if (options.dryRun) {
    std::int32_t next = room->firstCategory + 1;
    printTreeLine(out, 0, fieldText(plan.name), "%c" + std::to_string(room->firstCategory));
    printPlan(out, plan, 1, next);
    out << fitted("Would add " + added + "; " + tail, options.summaryColumns) << '\n';
    return 0;
  }
  std::set<std::string> used;
  for (const FoundWorld& world : fresh) {
    if (!world.alias.empty()) used.insert(world.alias);
  }
  // Before any link names them; left behind by a failure, they are found again next time.
  aliases.make(used);
  // The menu program takes no lock, and a scan takes long: what it added to the catalogue
  // meanwhile lies where the room found before the scan begins, so the room is found again.
  room = roomIn(files->snapshot());
  if (!room) return 1;
  writePlan(*files, plan, layout, *room);
  keepVerdicts(catalogueDirectory, fresh);
  if (!options.quiet) {
    std::int32_t next = room->firstCategory;
    printCategories(out, plan, 0, next);
  }
  out << fitted("Added " + added + "; " + tail, options.summaryColumns) << '\n';
  return 0;
}

Subcommand addImport(CLI::App& app) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* import =
      app.add_subcommand("import", "add the worlds of a collection to the catalogue");
  import->add_flag("--dry-run", options->dryRun, "show what would be added; write nothing");
  import->add_flag("--duplicates", options->duplicates,
                   "add a world whose bytes a catalogued world has too; without it, such a "
                   "copy is left out and named");
  import->add_flag("--quiet", options->quiet,
                   "print only the skips and the summary, not the categories added");
  import
      ->add_option("--name", options->name,
                   "name of the new category (default: \"Imported YYYY-MM-DD\")")
      ->type_name("TEXT");
  import
      ->add_option("PATH", options->paths,
                   "directories, archives or worlds to scan (default: the catalogue directory)")
      ->type_name("");
  return {import, nullptr, [options](const SubcommandContext& context) {
            options->showProgress = ::isatty(STDERR_FILENO) == 1;
            options->summaryColumns = terminalColumns(STDOUT_FILENO);
            const bool had = hasCatalogue(openDirectory(context.catalogueDirectory).get());
            const int status =
                runImport(context.catalogueDirectory, *options, std::cout, std::cerr);
            // Run in the wrong folder, an import starts a catalogue there: said, not silent.
            if (status == 0 && !had) sayNewCatalogue(context.catalogueDirectory, options->dryRun);
            return status;
          }};
}

}  // namespace kelvora
