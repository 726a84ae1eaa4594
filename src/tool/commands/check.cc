// kelvora-catalogue check: what would go wrong when the catalogue is browsed or played.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>

#include "format/address.h"
#include "format/cp437.h"
#include "format/failure.h"
#include "format/listing.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/cleared_notes.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/fitted_lines.h"
#include "tool/catalogue/freed_links.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/planned_records.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/world_load.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/catalogued_worlds.h"
#include "tool/commands/commands.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/commands/known_worlds.h"
#include "tool/commands/subcommand.h"
#include "tool/import/alias.h"
#include "tool/import/collection_scan.h"
#include "tool/play/play_folder.h"
#include "tool/play/write_back.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

namespace fs = std::filesystem;

struct Problem {
  const char* file;
  std::size_t record;
  std::string subject;  // what it is about, by name: a link, a category; may be empty
  std::string message;
  bool note = false;     // harmless: told, but no fault
  bool ofWorld = false;  // about what an address names: told once for every link alike
};

std::string quoted(std::string_view cp437) {
  return '"' + cp437ToUtf8(cp437) + '"';
}

// Links and categories by their names, and where the menu finds them.
class Naming {
 public:
  explicit Naming(const CatalogueSnapshot& catalogue) : catalogue_(catalogue) {
    paths_[0] = std::string(MAIN_CATEGORY_NAME);
    walkCatalogue(catalogue, [&](const WalkStep& step) {
      const LinkTarget& target = step.target;
      const bool enters = target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber;
      if (!enters || paths_.contains(target.category)) return;
      std::string path(MAIN_CATEGORY_NAME);
      for (const std::string_view outer : *step.path) path += " > " + cp437ToUtf8(outer);
      paths_[target.category] = path + " > " + cp437ToUtf8(trimmedText(step.link->name));
    });
  }

  bool reached(int category) const { return paths_.contains(category); }
  bool exists(int category) const {
    return category >= 0 && static_cast<std::size_t>(category) <= catalogue_.categories.size();
  }
  // `category 2 "Caves"`, or where the menu shows it: "Main Category > Caves".
  std::string category(int number) const {
    if (const auto found = paths_.find(number); found != paths_.end()) return found->second;
    std::string text = "category " + std::to_string(number);
    if (exists(number)) text += " " + quoted(catalogue_.categoryName(number));
    return text;
  }
  // `"Town" in Main Category > Caves`.
  std::string link(std::size_t record) const {
    const LinkRecord& link = catalogue_.links[record - 1];
    return quoted(trimmedText(link.name)) + " in " + category(link.category);
  }

 private:
  const CatalogueSnapshot& catalogue_;
  std::map<int, std::string> paths_;
};

// The file an alias of the address stands for, relative to the catalogue directory: the name
// the collection gave it, which the alias hides. Empty when the address names no alias.
std::string aliasTarget(const std::string& catalogueDirectory, const LinkRecord& link) {
  const WorldLaunch launch = worldLaunch(link.address);
  const std::string& file = launch.archive.empty() ? launch.world : launch.archive;
  if (launch.refusal || !file.starts_with(std::string(ALIAS_FOLDER) + "/")) return {};
  std::error_code error;
  const fs::path alias(file);
  const fs::path target = fs::read_symlink(fs::path(catalogueDirectory) / alias, error);
  if (error) return {};
  // One that leads outside the catalogue directory is refused, and that message says so.
  const fs::path inside = target.is_absolute() ? target.lexically_relative(catalogueDirectory)
                                               : (alias.parent_path() / target).lexically_normal();
  if (inside.empty() || *inside.begin() == "..") return {};
  return shownCut(file) + " stands for " + shownCut(inside.string());
}

class Checker {
 public:
  Checker(const CatalogueSnapshot& catalogue, std::string directory)
      : catalogue_(catalogue),
        naming_(catalogue),
        directory_(std::move(directory)),
        cleared_(readClearedNotes(directory_)) {
    std::error_code error;
    realDirectory_ = fs::canonical(directory_, error).string();
    if (error) realDirectory_ = directory_;
    kept_.emplace(realDirectory_);
  }

  // With `keep`, the verdicts found are kept for tree --json and pick (check --fix, which writes;
  // check alone creates nothing).
  std::vector<Problem> run(bool keep = false) {
    checkTails();
    checkListing();
    checkReach();
    for (std::size_t i = 0; i < catalogue_.links.size(); ++i) {
      const LinkRecord& link = catalogue_.links[i];
      if (link.category < 0) continue;
      const std::size_t first = problems_.size();
      ofWorld_ = true;
      checkAddress(i + 1, link);
      ofWorld_ = false;
      if (first == problems_.size()) continue;
      if (const std::string alias = aliasTarget(realDirectory_, link); !alias.empty()) {
        for (std::size_t p = first; p < problems_.size(); ++p) {
          problems_[p].message += " (" + alias + ")";
        }
      }
    }
    if (keep) kept_->save();
    std::stable_sort(problems_.begin(), problems_.end(), [](const Problem& a, const Problem& b) {
      return std::make_pair(std::string_view(a.file), a.record) <
             std::make_pair(std::string_view(b.file), b.record);
    });
    return std::move(problems_);
  }

 private:
  // A problem of a link, told with its name and where it is listed.
  void add(const char* file, std::size_t record, std::string message, bool note = false) {
    const bool ofLink = std::string_view(file) == LINK_FILE && record <= catalogue_.links.size();
    problems_.push_back(
        {file, record, ofLink ? naming_.link(record) : "", std::move(message), note, ofWorld_});
  }
  void addAbout(const char* file, std::size_t record, std::string subject, std::string message,
                bool note = false) {
    problems_.push_back({file, record, std::move(subject), std::move(message), note, false});
  }

  // A partial record is reported under the number it would have if whole: after 3 whole records it
  // is record 4.
  void checkTails() {
    if (catalogue_.categoryTailBytes != 0) {
      add(CATEGORY_FILE, catalogue_.categories.size() + 1,
          "a partial record of " + std::to_string(catalogue_.categoryTailBytes) +
              " bytes at the end of the file");
    }
    if (catalogue_.linkTailBytes != 0) {
      add(LINK_FILE, catalogue_.links.size() + 1,
          "a partial record of " + std::to_string(catalogue_.linkTailBytes) +
              " bytes at the end of the file");
    }
  }

  void checkListing() {
    for (std::size_t category = 0; category < catalogue_.linksByCategory.size(); ++category) {
      const std::vector<std::int32_t>& links = catalogue_.linksByCategory[category];
      for (std::size_t position = 0; position < links.size(); ++position) {
        const std::int32_t record = links[position];
        if (position >= LIST_CAPACITY) {
          add(LINK_FILE, static_cast<std::size_t>(record),
              "link " + std::to_string(position + 1) + " of its category, which can list only " +
                  std::to_string(LIST_CAPACITY));
        } else if (record > LAST_LISTABLE_RECORD) {
          add(LINK_FILE, static_cast<std::size_t>(record),
              "listed past record " + std::to_string(LAST_LISTABLE_RECORD) +
                  ", which the program cannot list");
        }
      }
    }
  }

  void checkReach() {
    for (std::size_t n = 1; n <= catalogue_.categories.size(); ++n) {
      const int number = static_cast<int>(n);
      if (naming_.reached(number)) continue;
      // What remove leaves, or a category made and never linked: nothing in it is lost.
      const bool empty =
          n >= catalogue_.linksByCategory.size() || catalogue_.linksByCategory[n].empty();
      const auto record = catalogue_.categories[n - 1].encode();
      if (empty && cleared_.contains({number, std::string(record.begin(), record.end())})) {
        continue;
      }
      addAbout(CATEGORY_FILE, n, naming_.category(number),
               empty ? "cannot be reached from the main category and lists no link "
                       "(check --fix clears this note)"
                     : "cannot be reached from the main category (check --fix links it back)",
               empty);
    }
    for (std::size_t i = 0; i < catalogue_.links.size(); ++i) {
      const int category = catalogue_.links[i].category;
      if (category < 0 || naming_.reached(category)) continue;
      if (naming_.exists(category)) {
        add(LINK_FILE, i + 1, "its category cannot be reached from the main category");
      } else {
        add(LINK_FILE, i + 1,
            "no such category; remove " + std::to_string(i + 1) + " frees the link");
      }
    }
  }

  // Goes from the cheapest test to the dearest and stops at the first problem, so a link gets at
  // most one message from here: its kind, the launch's refusal, the file, the archive's entry, and
  // last the loading of the world.
  void checkAddress(std::size_t record, const LinkRecord& link) {
    const std::string_view address = trimmedText(link.address);
    const LinkTarget target = linkTarget(fieldText(link.address), catalogue_.categoryCount());
    // As tree shows it: a control byte in a record must not reach the terminal, nor break the
    // line. Built piece by piece, which g++ 12 at -O2 does not mistake for an overlapping copy.
    std::string shown = "\"";
    shown += shownPath(address);
    shown += '"';
    switch (target.kind) {
      case LinkKind::NotANumber:
        return add(LINK_FILE, record, "category link " + shown + " is not a number");
      case LinkKind::Negative:
        return add(LINK_FILE, record, "category link " + shown + " is negative");
      case LinkKind::PastLast:
        return add(LINK_FILE, record,
                   "category link " + shown + " leads past the last category (" +
                       std::to_string(catalogue_.categories.size()) + ")");
      // These lead to no world, so there is nothing to launch or load.
      case LinkKind::Category:
      case LinkKind::Fractional:
        return;
      case LinkKind::World:
        break;
    }
    const WorldLaunch launch = worldLaunch(link.address);
    if (launch.refusal)
      return add(LINK_FILE, record, "the launch refuses " + shown + ": " + *launch.refusal);
    // An empty archive name means a loose world file; the word chosen goes into launchFile's
    // message.
    const std::string what = launch.archive.empty() ? "world" : "archive";
    const LaunchFile file =
        launchFile(realDirectory_, launch.archive.empty() ? launch.world : launch.archive, what);
    if (file.problem) return add(LINK_FILE, record, shownCut(*file.problem, MESSAGE_MOST));
    if (!launch.archive.empty()) {
      if (const auto problem = archiveProblem(file.path, launch.archive, launch.world)) {
        return add(LINK_FILE, record, shownCut(*problem, MESSAGE_MOST));
      }
    }
    // Also finds what archiveProblem leaves open: when the address names only the archive, its one
    // world is first looked for here.
    checkLoads(record, address);
  }

  // Why the launch would take no entry of `archive` (`shown` as the address names it) for
  // `world` (none: the archive's one world), as it finds entries, or why it cannot open the
  // archive at all, in play's words. Links to one archive stand together, so the last archive
  // opened is kept open for the next.
  std::optional<std::string> archiveProblem(const std::string& archive, const std::string& shown,
                                            const std::string& world) {
    if (archive != openArchivePath_) {
      // Both are cleared before opening, so nothing of the previous archive remains if this one
      // fails.
      openArchive_.reset();
      openArchiveProblem_.reset();
      try {
        openArchive_.reset(openArchive(archive, shown, ZIP_RDONLY));
      } catch (const Failure& failure) {
        openArchiveProblem_ = failure.what();
      }
      // Set even after a failure: ten links to a broken archive cost one attempt to open it, and
      // the other nine get the stored message.
      openArchivePath_ = archive;
    }
    // Must come before findEntry, as there is no open archive when this is set.
    if (openArchiveProblem_) return openArchiveProblem_;
    if (world.empty()) return std::nullopt;
    const EntryChoice choice = findEntry(openArchive_.get(), world);
    if (choice.found) return std::nullopt;
    return "archive " + shown + " " + choice.problem;
  }

  // A world read whole as play reads it, and every board as the game loads it: an entry whose
  // data is damaged, or a world the game refuses behind an intact header, fails only then. What
  // the game loads all the same (reading past a board's bytes, or a world made for another
  // engine) is said as a note, in import's words, so that a fresh import passes.
  void checkLoads(std::size_t record, std::string_view address) {
    const std::string label(address);
    try {
      // Measured before the read: a world changed meanwhile is then kept under no key of its own.
      const auto judged = kept_->identity(address);
      const Bytes bytes = readWorldBytes(realDirectory_, address);
      const auto verdict = worldVerdict(bytes);
      const std::string words = verdict ? verdict->words() : "";
      if (judged) kept_->keep(address, {verdictMark(verdict), words}, *judged);
      if (words.empty()) return;
      add(LINK_FILE, record, shownCut(label + ": " + words, MESSAGE_MOST),
          verdict->load != LoadVerdict::CannotLoad);
    } catch (const Failure& failure) {
      add(LINK_FILE, record, shownCut(failure.what(), MESSAGE_MOST));
    } catch (const std::bad_alloc&) {
      // What one world needs is bounded by its size, but a machine may still lack it: that world
      // is one problem, and the rest of the catalogue is still checked.
      add(LINK_FILE, record, shownCut(label, MESSAGE_MOST) + ": out of memory while reading it");
    }
  }

  const CatalogueSnapshot& catalogue_;
  Naming naming_;
  std::string directory_;
  std::set<ClearedNote> cleared_;
  bool ofWorld_ = false;
  // Where every file an address names must lie, followed through symbolic links.
  std::string realDirectory_;
  std::string openArchivePath_;
  std::optional<std::string> openArchiveProblem_;
  std::unique_ptr<zip_t, decltype(&zip_discard)> openArchive_{nullptr, zip_discard};
  std::vector<Problem> problems_;
  std::optional<KeptVerdicts> kept_;
};

// The lines a problem and the problems of the same world after it make: "FILE:RECORD: what:
// message", or for a world several links name, each link and then the message once.
std::vector<std::string> problemLines(const std::vector<Problem>& problems) {
  std::vector<std::string> lines;
  std::vector<bool> told(problems.size(), false);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (told[i]) continue;
    const Problem& problem = problems[i];
    std::string line = std::string(problem.file) + ':' + std::to_string(problem.record) + ": " +
                       (problem.note ? "note: " : "") + problem.subject;
    for (std::size_t j = i + 1; j < problems.size() && problem.ofWorld; ++j) {
      if (!problems[j].ofWorld || problems[j].message != problem.message) continue;
      told[j] = true;
      line += ", and " + std::string(problems[j].file) + ':' + std::to_string(problems[j].record) +
              " " + problems[j].subject;
    }
    if (!problem.subject.empty()) line += ": ";
    lines.push_back(line + problem.message);
  }
  return lines;
}

// The empty categories nothing reaches, as the cleared notes name them.
std::set<ClearedNote> emptyUnreached(const CatalogueSnapshot& catalogue) {
  const std::set<int> reached = reachedCategories(catalogue);
  std::set<ClearedNote> empty;
  for (std::size_t n = 1; n <= catalogue.categories.size(); ++n) {
    if (reached.contains(static_cast<int>(n))) continue;
    if (n < catalogue.linksByCategory.size() && !catalogue.linksByCategory[n].empty()) continue;
    const auto record = catalogue.categories[n - 1].encode();
    empty.insert({static_cast<int>(n), std::string(record.begin(), record.end())});
  }
  return empty;
}

// Links from the main category to each category that lists links and that nothing reaches,
// named "Recovered N", so that nothing the user made is out of reach: one for a whole tree of
// them. Each goes into a freed record past the main category's last link, so that it is listed
// last, else after the end.
struct Recovery {
  std::vector<PlannedWrite> writes;
  std::vector<std::string> told;
};

// The top of the tree of unreached categories that `category` lies in: among those that lead
// to it, the lowest-numbered that nothing unreached leads to. Linking a category back before
// one above it would leave what it lists reached by two links. Where everything above lies in
// loops, the last of them met.
int treeTop(const std::map<int, std::vector<int>>& above, const std::set<int>& reached,
            int category) {
  std::set<int> met{category};
  std::vector<int> open{category};
  std::optional<int> top;
  for (std::size_t next = 0; next < open.size(); ++next) {
    const int at = open[next];
    bool led = false;
    if (const auto found = above.find(at); found != above.end()) {
      for (const int parent : found->second) {
        if (reached.contains(parent)) continue;
        led = true;
        if (met.insert(parent).second) open.push_back(parent);
      }
    }
    if (!led && (!top || at < *top)) top = at;
  }
  return top ? *top : open.back();
}

// For each unreached category, the unreached categories that list a link into it.
std::map<int, std::vector<int>> linkedFrom(const CatalogueSnapshot& catalogue,
                                           const std::set<int>& reached) {
  std::map<int, std::vector<int>> above;
  const double count = catalogue.categoryCount();
  for (std::size_t n = 1; n <= catalogue.categories.size(); ++n) {
    const int number = static_cast<int>(n);
    if (reached.contains(number)) continue;
    for (const std::int32_t record : catalogue.listedLinks(number)) {
      const LinkTarget target = linkTarget(fieldText(catalogue.link(record).address), count);
      if (target.kind == LinkKind::Category && target.category != number &&
          !reached.contains(target.category)) {
        above[target.category].push_back(number);
      }
    }
  }
  return above;
}

Recovery plannedRecovery(const CatalogueSnapshot& before) {
  CatalogueSnapshot catalogue = before;
  const Naming naming(before);
  std::set<int> reached = reachedCategories(catalogue);
  const Room room = Room::after(catalogue, 0);
  std::vector<std::int32_t> free;
  for (const std::int32_t record : room.freeRecords) {
    if (record > room.lastMainRecord) free.push_back(record);
  }
  auto appended = static_cast<std::int32_t>(catalogue.links.size()) + 1;
  Recovery recovery;
  std::vector<PlannedWrite> fields;
  const std::map<int, std::vector<int>> above = linkedFrom(catalogue, reached);
  for (std::size_t listing = 1; listing <= catalogue.categories.size(); ++listing) {
    if (reached.contains(static_cast<int>(listing)) ||
        listing >= catalogue.linksByCategory.size() || catalogue.linksByCategory[listing].empty()) {
      continue;
    }
    const int number = treeTop(above, reached, static_cast<int>(listing));
    const auto n = static_cast<std::size_t>(number);
    const std::string where = "categ.dat:" + std::to_string(n) + ": " + naming.category(number);
    if (catalogue.listedLinks(0).size() >= LIST_CAPACITY) {
      recovery.told.push_back(where + " is left unreachable: the main category lists " +
                              std::to_string(LIST_CAPACITY) + " links, all it can");
      continue;
    }
    const bool reused = !free.empty();
    const std::int32_t record = reused ? free.front() : appended;
    if (record > LAST_LISTABLE_RECORD) {
      recovery.told.push_back(where + " is left unreachable: " + LINK_FILE +
                              " has no record left that a list shows");
      continue;
    }
    LinkRecord link;
    link.name = fixedField<NAME_WIDTH>("Recovered " + std::to_string(n));
    link.category = 0;
    link.address = fixedField<ADDRESS_WIDTH>(std::string(CATEGORY_LINK) + std::to_string(n));
    auto bytes = link.encode();
    std::string whole(bytes.begin(), bytes.end());
    if (reused) {
      free.erase(free.begin());
      // Listed only once its category field is written, after the rest is on the disk: a
      // record torn by a power cut is then never a link the main category lists.
      fields.push_back({true, record, LinkRecord::CATEGORY_OFFSET,
                        whole.substr(LinkRecord::CATEGORY_OFFSET, 2), false});
      LinkRecord held = link;
      held.category = FREE_SLOT;
      bytes = held.encode();
      whole.assign(bytes.begin(), bytes.end());
      catalogue.links[static_cast<std::size_t>(record - 1)] = link;
    } else {
      ++appended;
      catalogue.links.push_back(link);
    }
    recovery.writes.push_back({true, record, 0, whole, false});
    auto& mainLinks = catalogue.linksByCategory[0];
    mainLinks.insert(std::upper_bound(mainLinks.begin(), mainLinks.end(), record), record);
    reached = reachedCategories(catalogue);
    recovery.told.push_back(where + " is linked back from the main category as \"Recovered " +
                            std::to_string(n) + "\" (" + LINK_FILE + ":" + std::to_string(record) +
                            ")");
  }
  if (!recovery.writes.empty()) recovery.writes.back().flushAfter = true;
  recovery.writes.insert(recovery.writes.end(), fields.begin(), fields.end());
  if (!fields.empty()) recovery.writes.back().flushAfter = true;
  return recovery;
}

// Removes the unfinished files that killed plays left, where it can prove that no play is at
// work on them: in a play folder whose lock no play holds, and beside a world or archive a link
// names, which removeUnfinishedBeside locks. What was removed, as messages say it.
std::vector<std::string> removeStrayFiles(const std::string& givenDirectory,
                                          const CatalogueSnapshot& catalogue) {
  std::error_code error;
  std::string catalogueDirectory = fs::canonical(givenDirectory, error).string();
  if (error) catalogueDirectory = givenDirectory;
  std::vector<std::string> removed;
  const auto told = [&](const std::string& shown) {
    removed.push_back("removed " + shown + ", left unfinished by a play that was cut short");
  };
  std::vector<std::string> folders;
  const std::string parent = catalogueDirectory + "/" + std::string(PLAY_FOLDER);
  struct stat status;
  if (::lstat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    if (DIR* dir = ::opendir(parent.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") folders.push_back(name);
      }
      ::closedir(dir);
    }
  }
  for (const std::string& name : folders) {
    try {
      const PlayDirectory directory = openPlayDirectory(catalogueDirectory, name);
      lockPlayDirectory(directory, directory.relative);
      for (const std::string& file : removeUnfinished(directory)) {
        told(directory.relative + "/" + shownCut(file));
      }
    } catch (const Failure&) {
      // Played now, a link, or no folder: nothing there is proved stale.
    }
  }
  // Each folder listed once: a collection keeps thousands of archives in one.
  std::map<std::string, std::set<std::string>> sources;  // folder (real) -> file names
  for (const LinkRecord& link : catalogue.links) {
    if (link.category < 0) continue;
    const WorldLaunch launch = worldLaunch(link.address);
    const std::string& file = launch.archive.empty() ? launch.world : launch.archive;
    if (launch.refusal || file.empty()) continue;
    const LaunchFile found = launchFile(catalogueDirectory, file, "world");
    if (found.problem) continue;
    const std::size_t slash = found.path.rfind('/');
    const std::string folder = found.path.substr(0, slash);
    sources[folder].insert(found.path.substr(slash + 1));
  }
  for (const auto& [folder, names] : sources) {
    // As the catalogue directory holds it, an alias followed.
    std::string shown = folder + "/";
    if (shown.starts_with(catalogueDirectory + "/")) shown.erase(0, catalogueDirectory.size() + 1);
    std::set<std::string> beside;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        if (!isUnfinishedName(entry->d_name)) continue;
        for (const std::string& name : names) {
          if (isUnfinishedName(entry->d_name, name)) beside.insert(name);
        }
      }
      ::closedir(dir);
    }
    for (const std::string& name : beside) {
      try {
        for (const std::string& removedName : removeUnfinishedBeside(folder + "/" + name)) {
          told(shownCut(shown) + shownCut(removedName));
        }
      } catch (const Failure&) {
        // Gone meanwhile, or locked by a write-back at work.
      }
    }
  }
  return removed;
}

void printFitted(std::ostream& out, const std::string& line, std::size_t columns) {
  out << fitted(line, columns) << '\n';
}

}  // namespace

int runCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
             std::ostream& out, std::size_t columns, bool keepVerdicts) {
  const std::vector<Problem> problems = Checker(catalogue, catalogueDirectory).run(keepVerdicts);
  for (const std::string& line : problemLines(problems)) printFitted(out, line, columns);
  const bool faults = std::any_of(problems.begin(), problems.end(),
                                  [](const Problem& problem) { return !problem.note; });
  return faults ? 1 : 0;
}

namespace {

// The worlds the index knows twice by their bytes, each link named by its record.
Recognised recognisedInCatalogue(const CatalogueSnapshot& catalogue,
                                 const std::string& catalogueDirectory, std::ostream& err) {
  Recognised recognised;
  withIndex(catalogueDirectory, err, catalogueRefresh(catalogue),
            [&](CollectionIndex& index) { recognised = recogniseCatalogued(catalogue, index); });
  return recognised;
}

}  // namespace

int runIdentityCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
                     std::ostream& out, std::ostream& err) {
  // A command that only reads makes no index; import makes it.
  if (::access((catalogueDirectory + "/" + INDEX_FILE).c_str(), F_OK) != 0) return 0;
  const Recognised recognised = recognisedInCatalogue(catalogue, catalogueDirectory, err);
  std::map<std::string, std::int32_t> records;
  for (const CataloguedWorld& world : cataloguedWorlds(catalogue)) {
    records.emplace(foldCase(world.address), world.record);
  }
  for (const WorldCopy& copy : recognised.copies) {
    out << LINK_FILE << ':' << records[foldCase(copy.address)] << ": note: " << copyLine(copy)
        << '\n';
  }
  for (const WorldMove& move : recognised.moves) {
    out << LINK_FILE << ':' << records[foldCase(move.from)] << ": " << shownCut(move.from)
        << " finds nothing, and its world's bytes lie at " << shownCut(move.to)
        << " (check --fix re-points it)\n";
  }
  return recognised.moves.empty() ? 0 : 1;
}

int runCheckFix(const std::string& catalogueDirectory, std::ostream& out, std::ostream& err,
                std::size_t columns) {
  CatalogueFiles files(catalogueDirectory);
  if (!files.mended().empty()) err << "kelvora-catalogue: " << files.mended() << '\n';
  const std::vector<WorldMove> moves =
      recognisedInCatalogue(files.snapshot(), catalogueDirectory, err).moves;
  applyMoves(files, catalogueDirectory, moves, out, err);
  const Recovery recovery = plannedRecovery(files.snapshot());
  if (!recovery.writes.empty()) files.writeOrRollBack(recovery.writes);
  std::vector<std::string> done = recovery.told;
  const CatalogueSnapshot after = files.snapshot();
  for (std::string& removed : removeStrayFiles(catalogueDirectory, after)) {
    done.push_back(std::move(removed));
  }
  const std::set<ClearedNote> empty = emptyUnreached(after);
  const std::set<ClearedNote> cleared = readClearedNotes(catalogueDirectory);
  if (empty != cleared) {
    writeClearedNotes(catalogueDirectory, empty);
    std::size_t added = 0;
    for (const ClearedNote& note : empty) added += cleared.contains(note) ? 0 : 1;
    if (added > 0) {
      done.push_back("cleared the notes of " + std::to_string(added) +
                     (added == 1 ? " empty category" : " empty categories") + " nothing reaches (" +
                     CLEARED_FILE + " lists them; one used again is told of again)");
    }
  }
  if (done.empty() && moves.empty()) done.emplace_back("nothing to fix");
  for (const std::string& line : done) printFitted(out, line, columns);
  const int status = runCheck(after, catalogueDirectory, out, columns, true);
  return std::max(status, runIdentityCheck(after, catalogueDirectory, out, err));
}

Subcommand addCheck(CLI::App& app) {
  CLI::App* check = app.add_subcommand("check", "report what is wrong in the catalogue");
  auto fix = std::make_shared<bool>(false);
  check->add_flag("--fix", *fix,
                  "re-point the links of moved worlds, link back the categories nothing "
                  "reaches, clear the notes of empty ones and remove what killed plays left, "
                  "then check again");
  return {check, nullptr, [fix](const SubcommandContext& context) {
            const std::string& directory = context.catalogueDirectory;
            const std::size_t columns = terminalColumns(STDOUT_FILENO);
            if (*fix) return runCheckFix(directory, std::cout, std::cerr, columns);
            // A write that was killed is mended before the catalogue it left is checked.
            if (const std::string mended = mendCutShortWrite(directory); !mended.empty()) {
              std::cerr << "kelvora-catalogue: " << mended << '\n';
            }
            const CatalogueSnapshot catalogue = readCatalogue(openDirectory(directory).get());
            for (const std::string& removed : removeStrayFiles(directory, catalogue)) {
              std::cerr << "kelvora-catalogue: " << removed << '\n';
            }
            const int status = runCheck(catalogue, directory, std::cout, columns);
            return std::max(status, runIdentityCheck(catalogue, directory, std::cout, std::cerr));
          }};
}

}  // namespace kelvora
