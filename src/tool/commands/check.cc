// kelvora-catalogue check: what would go wrong when the catalogue is browsed or played.
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <tuple>

#include "format/address.h"
#include "format/cp437.h"
#include "format/failure.h"
#include "format/listing.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/freed_links.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/world_load.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/commands.h"
#include "tool/commands/subcommand.h"
#include "tool/import/collection_scan.h"
#include "world/verdict.h"

namespace kelvora {

namespace {

namespace fs = std::filesystem;

struct Problem {
  const char* file;
  std::size_t record;
  std::string message;
  bool note = false;  // harmless: told, but no fault
};

class Checker {
 public:
  Checker(const CatalogueSnapshot& catalogue, std::string directory)
      : catalogue_(catalogue), directory_(std::move(directory)) {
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
      if (link.category >= 0) checkAddress(i + 1, link);
    }
    if (keep) kept_->save();
    std::stable_sort(problems_.begin(), problems_.end(), [](const Problem& a, const Problem& b) {
      return std::make_pair(std::string_view(a.file), a.record) <
             std::make_pair(std::string_view(b.file), b.record);
    });
    return std::move(problems_);
  }

 private:
  void add(const char* file, std::size_t record, std::string message, bool note = false) {
    problems_.push_back({file, record, std::move(message), note});
  }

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
              "link " + std::to_string(position + 1) + " of category " + std::to_string(category) +
                  ", which can list only " + std::to_string(LIST_CAPACITY));
        } else if (record > LAST_LISTABLE_RECORD) {
          add(LINK_FILE, static_cast<std::size_t>(record),
              "listed in category " + std::to_string(category) + " past record " +
                  std::to_string(LAST_LISTABLE_RECORD) + ", which the program cannot list");
        }
      }
    }
  }

  void checkReach() {
    std::vector<bool> reached(catalogue_.categories.size() + 1, false);
    reached[0] = true;
    walkCatalogue(catalogue_, [&](const WalkStep& step) {
      const LinkTarget& target = step.target;
      if ((target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber) &&
          static_cast<std::size_t>(target.category) < reached.size()) {
        reached[static_cast<std::size_t>(target.category)] = true;
      }
    });
    for (std::size_t n = 1; n < reached.size(); ++n) {
      if (reached[n]) continue;
      // What remove leaves, or a category made and never linked: nothing in it is lost.
      const bool empty =
          n >= catalogue_.linksByCategory.size() || catalogue_.linksByCategory[n].empty();
      add(CATEGORY_FILE, n,
          "category " + std::to_string(n) + " cannot be reached from the main category" +
              (empty ? " and lists no link" : ""),
          empty);
    }
    for (std::size_t i = 0; i < catalogue_.links.size(); ++i) {
      const auto category = static_cast<std::size_t>(catalogue_.links[i].category);
      if (catalogue_.links[i].category < 0) continue;
      if (category >= reached.size() || !reached[category]) {
        add(LINK_FILE, i + 1,
            "in category " + std::to_string(category) +
                ", which cannot be reached from the main category");
      }
    }
  }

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
      case LinkKind::Category:
      case LinkKind::Fractional:
        return;
      case LinkKind::World:
        break;
    }
    const WorldLaunch launch = worldLaunch(link.address);
    if (launch.refusal)
      return add(LINK_FILE, record, "the launch refuses " + shown + ": " + *launch.refusal);
    const std::string what = launch.archive.empty() ? "world" : "archive";
    const LaunchFile file =
        launchFile(realDirectory_, launch.archive.empty() ? launch.world : launch.archive, what);
    if (file.problem) return add(LINK_FILE, record, shownCut(*file.problem, MESSAGE_MOST));
    if (!launch.archive.empty()) {
      if (const auto problem = archiveProblem(file.path, launch.archive, launch.world)) {
        return add(LINK_FILE, record, shownCut(*problem, MESSAGE_MOST));
      }
    }
    checkLoads(record, address);
  }

  // Why the launch would take no entry of `archive` (`shown` as the address names it) for
  // `world` (none: the archive's one world), as it finds entries, or why it cannot open the
  // archive at all, in play's words. Links to one archive stand together, so the last archive
  // opened is kept open for the next.
  std::optional<std::string> archiveProblem(const std::string& archive, const std::string& shown,
                                            const std::string& world) {
    if (archive != openArchivePath_) {
      openArchive_.reset();
      openArchiveProblem_.reset();
      try {
        openArchive_.reset(openArchive(archive, shown, ZIP_RDONLY));
      } catch (const Failure& failure) {
        openArchiveProblem_ = failure.what();
      }
      openArchivePath_ = archive;
    }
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
      const Bytes bytes = readWorldBytes(realDirectory_, address);
      const auto verdict = worldVerdict(bytes);
      const std::string words = verdict ? verdict->words() : "";
      kept_->keep(address, {verdictMark(verdict), words});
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
  std::string directory_;
  // Where every file an address names must lie, followed through symbolic links.
  std::string realDirectory_;
  std::string openArchivePath_;
  std::optional<std::string> openArchiveProblem_;
  std::unique_ptr<zip_t, decltype(&zip_discard)> openArchive_{nullptr, zip_discard};
  std::vector<Problem> problems_;
  std::optional<KeptVerdicts> kept_;
};

}  // namespace

int runCheck(const CatalogueSnapshot& catalogue, const std::string& catalogueDirectory,
             std::ostream& out, bool keepVerdicts) {
  const std::vector<Problem> problems = Checker(catalogue, catalogueDirectory).run(keepVerdicts);
  bool faults = false;
  for (const Problem& problem : problems) {
    out << problem.file << ':' << problem.record << ": " << (problem.note ? "note: " : "")
        << problem.message << '\n';
    faults = faults || !problem.note;
  }
  return faults ? 1 : 0;
}

int runCheckFix(const std::string& catalogueDirectory, std::ostream& out, std::ostream& err) {
  CatalogueFiles files(catalogueDirectory);
  if (!files.mended().empty()) err << "kelvora-catalogue: " << files.mended() << '\n';
  const CatalogueSnapshot before = files.snapshot();
  const std::vector<std::int32_t> unreached = unreachedLinks(before);
  files.writeOrRollBack([&] { freeLinks(files, before, unreached); });
  for (const std::int32_t record : unreached) {
    const LinkRecord& link = before.link(record);
    out << LINK_FILE << ':' << record << ": freed, in category " << link.category
        << ", which cannot be reached from the main category\n";
  }
  return runCheck(files.snapshot(), catalogueDirectory, out, true);
}

Subcommand addCheck(CLI::App& app) {
  CLI::App* check = app.add_subcommand("check", "report what is wrong in the catalogue");
  auto fix = std::make_shared<bool>(false);
  check->add_flag("--fix", *fix, "free the links that no category reaches, then check again");
  return {check, nullptr, [fix](const SubcommandContext& context) {
            const std::string& directory = context.catalogueDirectory;
            if (*fix) return runCheckFix(directory, std::cout, std::cerr);
            // A write that was killed is mended before the catalogue it left is checked.
            if (const std::string mended = mendCutShortWrite(directory); !mended.empty()) {
              std::cerr << "kelvora-catalogue: " << mended << '\n';
            }
            const CatalogueSnapshot catalogue = readCatalogue(openDirectory(directory).get());
            return runCheck(catalogue, directory, std::cout);
          }};
}

}  // namespace kelvora
