#include "tool/commands/known_worlds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <unordered_map>
#include <unordered_set>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/world_load.h"
#include "tool/catalogue/world_source.h"
#include "tool/commands/catalogued_worlds.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/index/parallel.h"
#include "tool/index/sha256.h"
#include "tool/index/world_identity.h"
#include "tool/play/play_folder.h"
#include "tool/play/world_home.h"

namespace kelvora {

namespace {

// The catalogued worlds' link names by address (folded).
std::unordered_map<std::string, std::string> linkNames(const CatalogueSnapshot& catalogue) {
  std::unordered_map<std::string, std::string> names;
  for (const CataloguedWorld& world : cataloguedWorlds(catalogue)) {
    names.emplace(foldCase(world.address), cp437ToUtf8(world.name));
  }
  return names;
}

// The world's file name as its address writes it, the archive's entry for an archive alone.
std::string fileNameOf(const std::string& entry, const std::string& address) {
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  return launch.world.empty() ? entry : launch.world;
}

// What the play folders say of the worlds whose rows the index has lost: the address each was
// made for, by SHA-256.
std::multimap<std::string, std::string> homeAddresses(const CollectionIndex& index) {
  std::multimap<std::string, std::string> addresses;
  for (const CollectionIndex::Home& home : index.homes()) {
    addresses.emplace(home.sha256, home.address);
  }
  return addresses;
}

}  // namespace

std::string copyLine(const WorldCopy& copy) {
  return shownCut(copy.file) + ": same bytes as " + shownCut(copy.name) + ", " +
         shownCut(copy.original);
}

Recognised recogniseFound(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                          std::vector<FoundWorld>& fresh, CollectionIndex& index, bool keepCopies,
                          bool record, const ScannedBytes& scanned) {
  Recognised recognised;
  const auto names = linkNames(catalogue);
  const auto homes = homeAddresses(index);
  const auto catalogued = [&](const std::string& address) {
    return names.contains(foldCase(address));
  };
  const auto nameOf = [&](const std::string& address) {
    const auto found = names.find(foldCase(address));
    return found == names.end() ? std::string() : found->second;
  };
  std::unordered_set<std::string> repeated = index.repeatedSha256();
  // This import's worlds count as originals in the order it meets them.
  std::unordered_set<std::string> keptSoFar;
  std::vector<FoundWorld> kept;
  for (FoundWorld& world : fresh) {
    std::string sha;
    if (const auto known = scanned.sha256.find(world.address); known != scanned.sha256.end()) {
      sha = known->second;
    }
    const bool indexed = scanned.indexed.contains(world.address);
    const auto addToIndex = [&](const WorldSource* source) {
      if (record && !indexed && source != nullptr) {
        index.add(world.address, *source);
        // A world the scan left out may share its bytes with one it kept.
        repeated.insert(sha);
      }
    };
    std::optional<WorldSource> source;
    if (sha.empty() || (record && !indexed)) {
      try {
        source = readLaunchedWorld(catalogueDirectory,
                                   worldLaunch(fixedField<ADDRESS_WIDTH>(world.address)));
        sha = sha256Hex(source->bytes);
      } catch (const Failure&) {
        kept.push_back(std::move(world));
        continue;
      }
    }
    const WorldSource* read = source ? &*source : nullptr;
    // A world the index holds whose bytes no other row and no play folder has is known by
    // nothing but itself: most of a large import, spared a query each.
    const bool alone = indexed && !repeated.contains(sha) && !homes.contains(sha);
    const std::vector<IndexedWorld> same =
        alone ? std::vector<IndexedWorld>{} : index.withSha256(sha);
    // The same address is this world itself, listed only where it does not count (the history).
    const auto original = std::find_if(same.begin(), same.end(), [&](const IndexedWorld& known) {
      const std::string folded = foldCase(known.address);
      return known.found && folded != foldCase(world.address) &&
             (catalogued(known.address) || keptSoFar.contains(folded));
    });
    if (original != same.end()) {
      const std::string name =
          catalogued(original->address) ? nameOf(original->address) : original->name;
      recognised.copies.push_back({world.file, world.address, original->address, name});
      if (keepCopies) {
        addToIndex(read);
        keptSoFar.insert(foldCase(world.address));
        kept.push_back(std::move(world));
      }
      continue;
    }
    std::string lost;
    for (const IndexedWorld& known : same) {
      if (!known.found && catalogued(known.address)) lost = known.address;
    }
    for (auto [it, end] = homes.equal_range(sha); lost.empty() && it != end; ++it) {
      const auto row = index.world(it->second);
      if (catalogued(it->second) && row && !row->found) lost = it->second;
    }
    const bool alreadyMoved =
        std::any_of(recognised.moves.begin(), recognised.moves.end(),
                    [&](const WorldMove& move) { return foldCase(move.from) == foldCase(lost); });
    addToIndex(read);
    if (!lost.empty() && !alreadyMoved) {
      keptSoFar.insert(foldCase(world.address));
      recognised.moves.push_back(
          {lost, world.address, nameOf(lost), fileNameOf(world.entry, world.address)});
      continue;
    }
    keptSoFar.insert(foldCase(world.address));
    kept.push_back(std::move(world));
  }
  fresh = std::move(kept);
  return recognised;
}

Recognised recogniseCatalogued(const CatalogueSnapshot& catalogue, const CollectionIndex& index) {
  Recognised recognised;
  const auto names = linkNames(catalogue);
  std::map<std::string, std::vector<IndexedWorld>> bySha;
  for (IndexedWorld& world : index.worlds()) {
    if (!world.sha256.empty() && names.contains(foldCase(world.address))) {
      bySha[world.sha256].push_back(std::move(world));
    }
  }
  const auto nameOf = [&](const std::string& address) { return names.at(foldCase(address)); };
  // The original is the one the catalogue lists first.
  std::unordered_map<std::string, std::size_t> order;
  for (const CataloguedWorld& world : cataloguedWorlds(catalogue)) {
    order.emplace(foldCase(world.address), order.size());
  }
  for (const auto& [sha, worlds] : bySha) {
    std::vector<const IndexedWorld*> found;
    for (const IndexedWorld& world : worlds) {
      if (world.found) found.push_back(&world);
    }
    std::sort(found.begin(), found.end(), [&](const IndexedWorld* a, const IndexedWorld* b) {
      return order.at(foldCase(a->address)) < order.at(foldCase(b->address));
    });
    if (found.empty()) continue;
    for (std::size_t i = 1; i < found.size(); ++i) {
      recognised.copies.push_back(
          {found[i]->address, found[i]->address, found[0]->address, nameOf(found[0]->address)});
    }
    for (const IndexedWorld& world : worlds) {
      if (world.found) continue;
      recognised.moves.push_back({world.address, found[0]->address, nameOf(world.address), {}});
    }
  }
  return recognised;
}

namespace {

// Renames the play folder of `move.from` to the one `move.to` finds, unless that one exists;
// what it says, or empty.
std::string movePlayFolder(const std::string& catalogueDirectory, const WorldMove& move) {
  const PlayFolders folders(catalogueDirectory);
  const auto old = folders.find(move.from);
  if (!old) return {};
  std::string toFile = move.toFile;
  if (toFile.empty()) {
    const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(move.to));
    toFile = launch.world.empty() ? old->substr(old->rfind('/') + 1) : launch.world;
  }
  const std::string name = playDirectoryName(move.to, toFile);
  const std::string target = std::string(PLAY_FOLDER) + "/" + name;
  if (folders.find(move.to)) return "; " + *old + " left as it is: " + target + " exists";
  // renameat2's RENAME_NOREPLACE is not everywhere; link, then unlink, would not do for a folder.
  const std::string from = catalogueDirectory + "/" + *old;
  const std::string to = catalogueDirectory + "/" + target;
  if (::access(to.c_str(), F_OK) == 0 || ::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    return "; cannot move its play folder " + *old + ": " + errnoText(error);
  }
  const int fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    const OwnedFd folder(fd);
    if (const auto held =
            readFileBytesAt(fd, std::string(WORLD_IDENTITY_FILE), target, WORLD_IDENTITY_MOST)) {
      if (auto identity = parseWorldIdentity(
              std::string_view(reinterpret_cast<const char*>(held->data()), held->size()))) {
        identity->address = move.to;
        recordWorldIdentity(fd, *identity);
      }
    }
  }
  return "; its play folder is now " + target;
}

}  // namespace

void applyMoves(CatalogueFiles& files, const std::string& catalogueDirectory,
                const std::vector<WorldMove>& moves, std::ostream& out, std::ostream&) {
  if (moves.empty()) return;
  const CatalogueSnapshot now = files.snapshot();
  // Only each link's address is written, all of it, as the other fields stay as they are.
  std::vector<PlannedWrite> writes;
  for (std::size_t i = 0; i < now.links.size(); ++i) {
    const LinkRecord& link = now.links[i];
    if (link.category < 0) continue;
    const std::string address = foldCase(trimmedText(link.address));
    for (const WorldMove& move : moves) {
      if (address != foldCase(move.from)) continue;
      const AddressField moved = fixedField<ADDRESS_WIDTH>(move.to);
      writes.push_back({true, static_cast<std::int32_t>(i + 1), LinkRecord::ADDRESS_OFFSET,
                        std::string(moved.data(), moved.size()), false});
    }
  }
  if (writes.empty()) return;
  writes.back().flushAfter = true;
  files.writeOrRollBack(writes);
  for (const WorldMove& move : moves) {
    out << "Moved " << shownCut(move.name) << ": " << shownCut(move.from) << " is now "
        << shownCut(move.to) << movePlayFolder(catalogueDirectory, move) << '\n';
  }
}

}  // namespace kelvora

namespace kelvora {

ImportIndex::ImportIndex(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
                         bool record, std::ostream& err)
    : catalogueDirectory_(catalogueDirectory), catalogue_(catalogue), record_(record) {
  try {
    index_ = refreshedIndex(catalogueDirectory, err, catalogueRefresh(catalogue));
    if (record_) index_->beginBatch();
  } catch (const Failure& failure) {
    fail(failure);
  }
  for (const CataloguedWorld& world : cataloguedWorlds(catalogue)) {
    catalogued_.insert(foldCase(world.address));
  }
  // With no thread to be had, the scan keeps each world itself.
  if (index_) startedThread(keeper_, [this] { keepScanned(); });
}

// Closing the database rolls back a batch left open.
ImportIndex::~ImportIndex() {
  finishScanned();
}

void ImportIndex::fail(const Failure& failure) {
  index_.reset();
  note_ = "kelvora-catalogue: " + shownCut(failure.what(), MESSAGE_MOST) +
          "; copies and moved worlds were not looked for\n";
}

// The keeper is woken for this many worlds at once, as waking a thread costs about what
// keeping a small world does; past the most, in worlds or in bytes, the scan waits, so that what
// it read is held in memory for little. Keeping costs less than the scan's read of a world, so
// it rarely waits.
constexpr std::size_t SCANNED_WAKING = 32;
constexpr std::size_t SCANNED_WAITING_MOST = 256;
constexpr std::size_t SCANNED_BYTES_MOST = 32 << 20;

void ImportIndex::scanned(const FoundWorld& world, std::span<const unsigned char> bytes) {
  if (!index_ || failed_) return;
  if (!keeper_.joinable()) {
    try {
      keep(world.address, world.realPath, world.judgedKey, bytes);
    } catch (const Failure& failure) {
      fail(failure);
    }
    return;
  }
  std::unique_lock held(lock_);
  changed_.wait(held, [&] {
    return failed_ ||
           (waiting_.size() < SCANNED_WAITING_MOST && waitingBytes_ < SCANNED_BYTES_MOST);
  });
  if (failed_) return;
  waiting_.push_back(
      {world.address, world.realPath, world.judgedKey, Bytes(bytes.begin(), bytes.end())});
  waitingBytes_ += bytes.size();
  if (waiting_.size() == SCANNED_WAKING || waitingBytes_ >= SCANNED_BYTES_MOST) {
    changed_.notify_all();
  }
}

void ImportIndex::keepScanned() {
  std::unique_lock held(lock_);
  for (;;) {
    changed_.wait(held, [&] {
      return waiting_.size() >= SCANNED_WAKING || waitingBytes_ >= SCANNED_BYTES_MOST || scanDone_;
    });
    if (waiting_.empty()) return;
    std::deque<Scanned> taken;
    taken.swap(waiting_);
    waitingBytes_ = 0;
    changed_.notify_all();
    held.unlock();
    try {
      for (const Scanned& world : taken) {
        keep(world.address, world.realPath, world.judgedKey, world.bytes);
      }
    } catch (const std::exception& failure) {
      failure_ = Failure(failure.what());
      failed_ = true;
      held.lock();
      waiting_.clear();
      changed_.notify_all();
      return;
    }
    held.lock();
  }
}

void ImportIndex::keep(const std::string& address, const std::string& realPath,
                       const std::string& judgedKey, std::span<const unsigned char> bytes) {
  const std::string sha = sha256Hex(bytes);
  // What the catalogue reaches is in the index already, as the refresh left it.
  if (record_ && !catalogued_.contains(foldCase(address))) {
    // Only as the file it was read from: one rewritten since, kept under its new identity with
    // the bytes read, would look up to date to every refresh. Such a world is read again when
    // it is recognised.
    struct stat status;
    if (::stat(realPath.c_str(), &status) == 0 && verdictKeyOf(status) == judgedKey) {
      index_->add(address, realPath, identityOf(status), bytes, sha);
      scanned_.indexed.insert(address);
    }
  }
  scanned_.sha256.emplace(address, sha);
}

void ImportIndex::finishScanned() {
  if (!keeper_.joinable()) return;
  {
    const std::lock_guard held(lock_);
    scanDone_ = true;
  }
  changed_.notify_all();
  keeper_.join();
  if (failure_) fail(*failure_);
}

Recognised ImportIndex::recognise(std::vector<FoundWorld>& fresh, bool keepCopies) {
  finishScanned();
  if (!index_) return {};
  try {
    Recognised recognised = recogniseFound(catalogueDirectory_, catalogue_, fresh, *index_,
                                           keepCopies, record_, scanned_);
    if (record_) index_->commitBatch();
    return recognised;
  } catch (const Failure& failure) {
    fail(failure);
    return {};
  }
}

}  // namespace kelvora
