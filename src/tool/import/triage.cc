#include "tool/import/triage.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "format/address.h"
#include "format/failure.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/launch_address.h"

namespace kelvora {

namespace {

// A world as the file system holds it: the real path of its file, and its entry without
// regard to case, as the launch finds one.
std::string identityOf(std::string_view realPath, std::string_view entry) {
  if (entry.empty()) return std::string(realPath);
  return std::string(realPath) + '\n' + foldCase(entry);
}

std::string baseName(std::string_view path) {
  return std::string(path.substr(path.find_last_of("/\\") + 1));
}

std::optional<std::string> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The entry's bytes, found as the launch finds it, when it is `expectedSize` bytes long: a
// loose world of another size cannot be its copy, and is not worth reading the entry for.
std::optional<std::string> entryBytes(const std::string& archivePath, const std::string& entry,
                                      std::size_t expectedSize) {
  const std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(archivePath.c_str(), ZIP_RDONLY, nullptr), zip_discard);
  if (!archive) return std::nullopt;
  const EntryChoice choice = findEntry(archive.get(), entry);
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (!choice.found || zip_stat_index(archive.get(), choice.index, 0, &stat) != 0 ||
      (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size != expectedSize) {
    return std::nullopt;
  }
  try {
    const Bytes bytes = readEntry(archive.get(), choice, archivePath);
    return std::string(bytes.begin(), bytes.end());
  } catch (const Failure&) {
    return std::nullopt;  // a damaged entry is no copy of anything
  }
}

struct ArchivedWorld {
  std::string archivePath;  // absolute
  std::string entry;
};

class Catalogued {
 public:
  Catalogued(const std::string& directory, const CatalogueSnapshot& catalogue)
      : directory_(directory) {
    // A world the history alone lists drops out of the catalogue once newer ones push it off.
    const std::optional<int> history = findHistory(catalogue);
    walkCatalogue(catalogue, [&](const WalkStep& step) {
      if (step.target.kind != LinkKind::World) return;
      if (history && step.link->category == *history) return;
      addresses_.insert(foldCase(trimmedText(step.link->address)));
      launches_.push_back(worldLaunch(step.link->address));
    });
  }

  bool reaches(const std::string& foldedAddress, const FoundWorld& world) {
    if (addresses_.contains(foldedAddress)) return true;
    if (launches_.empty()) return false;
    if (!identities_) identities_ = whereTheyLead();
    return identities_->contains(identityOf(world.realPath, world.entry));
  }

  // The zipped worlds the catalogue reaches, by the name their entry would have as a file.
  void addArchivedWorlds(std::multimap<std::string, ArchivedWorld>& byName) const {
    for (const WorldLaunch& launch : launches_) {
      if (launch.refusal || launch.archive.empty() || launch.world.empty()) continue;
      if (const auto archive = resolveWorldPath(directory_, launch.archive)) {
        byName.emplace(foldCase(baseName(launch.world)), ArchivedWorld{*archive, launch.world});
      }
    }
  }

 private:
  // Read only when an address alone does not tell: a realpath for every link costs more than
  // the rest of an import of a collection that is catalogued already.
  std::set<std::string> whereTheyLead() const {
    std::set<std::string> identities;
    for (const WorldLaunch& launch : launches_) {
      if (launch.refusal) continue;
      const std::string& file = launch.archive.empty() ? launch.world : launch.archive;
      if (file.empty() || (!launch.archive.empty() && launch.world.empty())) continue;
      const auto resolved = resolveWorldPath(directory_, file);
      char real[PATH_MAX];
      if (!resolved || ::realpath(resolved->c_str(), real) == nullptr) continue;
      identities.insert(identityOf(real, launch.archive.empty() ? "" : launch.world));
    }
    return identities;
  }

  std::string directory_;
  std::set<std::string> addresses_;  // folded
  std::vector<WorldLaunch> launches_;
  std::optional<std::set<std::string>> identities_;
};

// A loose world at the top of the catalogue directory that is byte for byte a world of an
// archive found or catalogued: what the launch used to unpack there and leave behind.
bool isLeftOfPlaying(const FoundWorld& world, const std::string& directory,
                     const std::multimap<std::string, ArchivedWorld>& archived) {
  const auto [first, last] = archived.equal_range(foldCase(world.path));
  if (first == last) return false;
  const auto loose = fileBytes(directory + "/" + world.path);
  if (!loose) return false;
  for (auto it = first; it != last; ++it) {
    if (entryBytes(it->second.archivePath, it->second.entry, loose->size()) == loose) return true;
  }
  return false;
}

}  // namespace

Triage triageWorlds(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                    ScanReport& report) {
  Catalogued catalogued(catalogueDirectory, catalogue);
  const auto atTop = [](const FoundWorld& world) {
    return world.archive.empty() && world.path.find('/') == std::string::npos;
  };
  std::multimap<std::string, ArchivedWorld> archived;
  if (std::any_of(report.worlds.begin(), report.worlds.end(), atTop)) {
    for (const FoundWorld& world : report.worlds) {
      if (!world.archive.empty()) {
        archived.emplace(foldCase(baseName(world.entry)),
                         ArchivedWorld{world.realPath, world.entry});
      }
    }
    catalogued.addArchivedWorlds(archived);
  }
  // Two finds of one world have addresses alike but for case, unless a symbolic link led to one.
  const bool throughLinks =
      std::any_of(report.worlds.begin(), report.worlds.end(), [&](const FoundWorld& world) {
        return world.realPath.size() != catalogueDirectory.size() + 1 + world.path.size() ||
               !world.realPath.ends_with(world.path);
      });

  Triage triage;
  std::set<std::string> addresses;
  std::set<std::string> identities;
  for (FoundWorld& world : report.worlds) {
    const std::string address = foldCase(world.address);
    if (!addresses.insert(address).second) {
      report.skips.push_back({world.file, SkipReason::SameAddress, {}});
    } else if (throughLinks && !identities.insert(identityOf(world.realPath, world.entry)).second) {
      report.skips.push_back({world.file, SkipReason::SameFile, {}});
    } else if (catalogued.reaches(address, world)) {
      ++triage.alreadyCatalogued;
    } else if (atTop(world) && isLeftOfPlaying(world, catalogueDirectory, archived)) {
      report.skips.push_back({world.file, SkipReason::ExtractedCopy, {}});
    } else {
      triage.fresh.push_back(std::move(world));
    }
  }
  report.worlds.clear();
  return triage;
}

}  // namespace kelvora
