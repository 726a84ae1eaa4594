#include "tool/gallery/gallery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <unordered_set>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/snapshot.h"
#include "tool/gallery/pages.h"
#include "tool/play/play_folder.h"

namespace kelvora {

namespace {

constexpr int STATE_VERSION = 1;
// No gallery's state comes near it; a larger file is not ours to parse.
constexpr std::uint64_t MOST_STATE_BYTES = 256 << 20;
constexpr std::uint64_t MOST_PAGE_BYTES = 64 << 20;
constexpr unsigned FILE_MODE = 0644;

// What the state keeps of a world between runs.
struct KeptWorld {
  std::string address;
  std::string file;  // the real file read last time: the archive, or the loose world
  FileIdentity identity;
  WorldView view;
  std::vector<std::string> pictures;
};

struct State {
  std::map<std::string, KeptWorld> worlds;     // by id
  std::map<std::string, std::uint32_t> pages;  // file: checksum of its bytes
};

nlohmann::json identityJson(const FileIdentity& identity) {
  return {identity.device, identity.inode, identity.size, identity.modified};
}

FileIdentity identityFromJson(const nlohmann::json& json) {
  return {json.at(0).get<std::uint64_t>(), json.at(1).get<std::uint64_t>(),
          json.at(2).get<std::int64_t>(), json.at(3).get<std::int64_t>()};
}

// The state the folder holds; an empty one when it holds none or one this program cannot read,
// which only costs a run that draws everything again.
State readState(int folder) {
  State state;
  std::optional<Bytes> bytes;
  try {
    bytes =
        readFileBytesAt(folder, std::string(STATE_FILE), std::string(STATE_FILE), MOST_STATE_BYTES);
  } catch (const Failure&) {
    return state;
  }
  if (!bytes) return state;
  try {
    const nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end());
    if (json.at("version").get<int>() != STATE_VERSION) return state;
    for (const auto& [id, world] : json.at("worlds").items()) {
      KeptWorld kept{.address = world.at("address").get<std::string>(),
                     .file = world.at("file").get<std::string>(),
                     .identity = identityFromJson(world.at("identity")),
                     .view = viewFromJson(world.at("view")),
                     .pictures = world.at("pictures").get<std::vector<std::string>>()};
      state.worlds.emplace(id, std::move(kept));
    }
    for (const auto& [file, checksum] : json.at("pages").items()) {
      state.pages.emplace(file, checksum.get<std::uint32_t>());
    }
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  return state;
}

Bytes stateBytes(const State& state) {
  nlohmann::json worlds = nlohmann::json::object();
  for (const auto& [id, world] : state.worlds) {
    worlds[id] = {{"address", world.address},
                  {"file", world.file},
                  {"identity", identityJson(world.identity)},
                  {"view", viewJson(world.view)},
                  {"pictures", world.pictures}};
  }
  nlohmann::json pages = nlohmann::json::object();
  for (const auto& [file, checksum] : state.pages) pages[file] = checksum;
  const std::string text =
      nlohmann::json{{"version", STATE_VERSION}, {"worlds", worlds}, {"pages", pages}}.dump();
  return {text.begin(), text.end()};
}

bool folderIsEmpty(int folder) {
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!listing) {
    if (copy >= 0) ::close(copy);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(listing);
  return empty;
}

// The folder `name` in `parent`, made when missing, never reached through a symbolic link.
OwnedFd folderAt(int parent, const std::string& name, const std::string& shown) {
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    throw Failure("cannot make " + shownCut(shown) + ": " + errnoText(errno));
  }
  OwnedFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    const int error = errno;
    throw Failure("cannot use " + shownCut(shown) + ": " +
                  (error == ELOOP || error == ENOTDIR ? "not a folder of the gallery's own"
                                                      : errnoText(error)));
  }
  return folder;
}

// The gallery's folder, made when missing, and locked so that two runs never write it at once.
OwnedFd openGalleryFolder(const std::string& given) {
  if (::mkdir(given.c_str(), 0777) != 0 && errno != EEXIST) {
    throw Failure("cannot make " + shownCut(given) + ": " + errnoText(errno));
  }
  OwnedFd folder(::open(given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    throw Failure("cannot use " + shownCut(given) + ": " +
                  (errno == ENOTDIR ? std::string("not a folder") : errnoText(errno)));
  }
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    throw Failure(shownCut(given) + ": another gallery is being written there");
  }
  struct stat status {};
  const bool ours =
      ::fstatat(folder.get(), std::string(STATE_FILE).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (!ours && !folderIsEmpty(folder.get())) {
    throw Failure(shownCut(given) +
                  " holds files but no gallery; give a new or empty folder for one");
  }
  return folder;
}

void writeFileAt(int folder, const std::string& name, const Bytes& bytes,
                 const std::string& shown) {
  if (const int error = replaceFileAt(folder, name, bytes, FILE_MODE, false); error != 0) {
    throw Failure("cannot write " + shownCut(shown) + ": " + errnoText(error));
  }
}

bool existsAt(int folder, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

// Removes what the gallery wrote for a world no longer catalogued: its pictures and their folder,
// but nothing in it the gallery did not write.
int removeWorldFiles(int pictures, const std::string& id, const KeptWorld& kept) {
  int removed = 0;
  const int folder =
      ::openat(pictures, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder >= 0) {
    for (const std::string& picture : kept.pictures) {
      if (::unlinkat(folder, picture.c_str(), 0) == 0) ++removed;
    }
    ::close(folder);
    ::unlinkat(pictures, id.c_str(), AT_REMOVEDIR);  // kept when something else is in it
  }
  return removed;
}

struct Run {
  std::string catalogueDirectory;
  const GalleryOptions& options;
  int folder;
  OwnedFd pictures;
  State old;
  State now;
  GalleryReport report;
};

std::string worldId(std::string_view address, const WorldLaunch& launch) {
  return playDirectoryName(address, launch.world.empty() ? launch.archive : launch.world);
}

// The file the launch reads for `launch`: the archive, or the loose world.
std::optional<FileIdentity> identityOfFile(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identityOf(status);
}

void writePictures(Run& run, const std::string& id, const std::vector<Picture>& pictures,
                   KeptWorld& kept) {
  const OwnedFd folder = folderAt(
      run.pictures.get(), id, run.options.directory + "/" + std::string(PICTURE_FOLDER) + "/" + id);
  for (const Picture& picture : pictures) {
    writeFileAt(folder.get(), picture.file, picture.png, picture.file);
    kept.pictures.push_back(picture.file);
  }
  // A picture the world no longer has (a board removed) goes with it.
  if (const auto old = run.old.worlds.find(id); old != run.old.worlds.end()) {
    const std::set<std::string> keptNames(kept.pictures.begin(), kept.pictures.end());
    for (const std::string& picture : old->second.pictures) {
      if (!keptNames.contains(picture)) ::unlinkat(folder.get(), picture.c_str(), 0);
    }
  }
  run.report.pictures += static_cast<int>(pictures.size());
  ++run.report.drawn;
}

bool picturesPresent(Run& run, const std::string& id, const KeptWorld& kept) {
  const int folder =
      ::openat(run.pictures.get(), id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return kept.pictures.empty();
  bool all = true;
  for (const std::string& picture : kept.pictures) all = all && existsAt(folder, picture);
  ::close(folder);
  return all;
}

// The world's view: kept from the last run when its file or its bytes are the same and its
// pictures are still there, else read and drawn.
const KeptWorld& gatherWorld(Run& run, std::string_view address) {
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(address));
  const std::string id = worldId(address, launch);
  if (const auto done = run.now.worlds.find(id); done != run.now.worlds.end()) return done->second;
  const auto old = run.old.worlds.find(id);
  const bool known = !run.options.force && old != run.old.worlds.end() &&
                     old->second.address == address && picturesPresent(run, id, old->second);
  if (known && identityOfFile(old->second.file) == old->second.identity) {
    return run.now.worlds.emplace(id, old->second).first->second;
  }
  KeptWorld kept;
  kept.address = address;
  const std::string label = shownCut(address);
  // A world that cannot be read is one line of the report; a picture that cannot be written
  // ends the run, as the gallery's folder is then no place to write pages either.
  std::vector<Picture> pictures;
  bool drawn = false;
  try {
    const WorldSource source = readLaunchedWorld(run.catalogueDirectory, launch);
    kept.file = source.archive.empty() ? source.world : source.archive;
    kept.identity = source.identity;
    if (known && checksumOf(source.bytes) == old->second.view.checksum) {
      kept.view = old->second.view;
      kept.pictures = old->second.pictures;
    } else {
      kept.view = readWorldView(source, label, &pictures);
      drawn = true;
    }
  } catch (const Failure& failure) {
    kept.view.verdict = failure.what();
  }
  if (drawn) writePictures(run, id, pictures, kept);
  if (!kept.view.verdict.empty() && kept.view.boards.empty()) {
    const std::string& verdict = kept.view.verdict;
    run.report.problems.push_back(verdict.rfind(label, 0) == 0 ? verdict : label + ": " + verdict);
  }
  return run.now.worlds.emplace(id, std::move(kept)).first->second;
}

void writePage(Run& run, const std::string& file, const std::string& html) {
  const Bytes bytes(html.begin(), html.end());
  const std::uint32_t checksum = checksumOf(bytes);
  run.now.pages[file] = checksum;
  const auto old = run.old.pages.find(file);
  if (!run.options.force && old != run.old.pages.end() && old->second == checksum &&
      existsAt(run.folder, file)) {
    ++run.report.pagesKept;
    return;
  }
  writeFileAt(run.folder, file, bytes, run.options.directory + "/" + file);
  ++run.report.pagesWritten;
}

// The categories the main category reaches, each with the category links that lead to it.
std::map<int, std::vector<std::string>> reachedCategories(const CatalogueSnapshot& catalogue) {
  std::map<int, std::vector<std::string>> reached{{0, {}}};
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::Category || step.shownBefore) return;
    std::vector<std::string> path;
    for (const std::string_view outer : *step.path) path.push_back(cp437ToUtf8(outer));
    path.push_back(cp437ToUtf8(trimmedText(step.link->name)));
    reached.emplace(step.target.category, std::move(path));
  });
  return reached;
}

}  // namespace

GalleryReport writeGallery(const std::string& catalogueDirectory, const GalleryOptions& options,
                           const GalleryProgress& progress) {
  const CatalogueSnapshot catalogue = readCatalogue(openDirectory(catalogueDirectory).get());
  const OwnedFd folder = openGalleryFolder(options.directory);
  Run run{.catalogueDirectory = catalogueDirectory,
          .options = options,
          .folder = folder.get(),
          .pictures = folderAt(folder.get(), std::string(PICTURE_FOLDER),
                               options.directory + "/" + std::string(PICTURE_FOLDER)),
          .old = readState(folder.get()),
          .now = {},
          .report = {}};

  // Every world once, in the order the walk meets them, with the name of the first link to it.
  std::vector<std::pair<std::string, std::string>> addresses;  // folded address, link name
  std::unordered_set<std::string> seen;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::World) return;
    const std::string address(trimmedText(step.link->address));
    if (seen.insert(foldCase(address)).second) {
      addresses.emplace_back(address, cp437ToUtf8(trimmedText(step.link->name)));
    }
  });

  const PlayFolders folders(catalogueDirectory);
  std::map<std::string, WorldEntry> entries;  // by folded address
  std::vector<const WorldEntry*> everyWorld;
  const int total = static_cast<int>(addresses.size());
  for (const auto& [address, linkName] : addresses) {
    if (progress) progress(static_cast<int>(everyWorld.size()), total, linkName);
    const KeptWorld& kept = gatherWorld(run, address);
    WorldEntry entry{.id = worldId(address, worldLaunch(fixedField<ADDRESS_WIDTH>(address))),
                     .address = shownPath(address),
                     .view = &kept.view,
                     .home = std::nullopt};
    if (const auto home = folders.find(address)) {
      entry.home = readWorldHome(catalogueDirectory, *home);
    }
    const WorldEntry& placed = entries.emplace(foldCase(address), std::move(entry)).first->second;
    everyWorld.push_back(&placed);
    writePage(run, worldPageFile(placed), worldPage(placed, linkName));
  }
  if (progress) progress(total, total, "");
  run.report.worlds = total;

  for (const auto& [number, path] : reachedCategories(catalogue)) {
    CategoryPageContent content{.number = number,
                                .name = cp437ToUtf8(catalogue.categoryName(number)),
                                .path = path,
                                .links = {},
                                .everyWorld = {}};
    if (!path.empty()) content.path.pop_back();  // the page's own name is its heading
    for (const std::int32_t record : catalogue.listedLinks(number)) {
      const LinkRecord& link = catalogue.link(record);
      ListedLink listed{.name = cp437ToUtf8(trimmedText(link.name))};
      const LinkTarget target = linkTarget(fieldText(link.address), catalogue.categoryCount());
      if (target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber) {
        listed.kind = ListedLink::Kind::Category;
        listed.category = target.category;
      } else if (target.kind == LinkKind::World) {
        const auto entry = entries.find(foldCase(trimmedText(link.address)));
        if (entry != entries.end()) {
          listed.kind = ListedLink::Kind::World;
          listed.world = &entry->second;
        }
      }
      content.links.push_back(std::move(listed));
    }
    if (number == 0) content.everyWorld = everyWorld;
    writePage(run, categoryPageFile(number), categoryPage(content));
  }
  writePage(run, std::string(STYLE_FILE), std::string(galleryStyle()));
  writePage(run, std::string(SCRIPT_FILE), std::string(galleryScript()));

  // What the last run wrote and this one did not: worlds and categories no longer catalogued.
  for (const auto& [file, checksum] : run.old.pages) {
    if (!run.now.pages.contains(file) && ::unlinkat(folder.get(), file.c_str(), 0) == 0) {
      ++run.report.removed;
    }
  }
  for (const auto& [id, kept] : run.old.worlds) {
    if (!run.now.worlds.contains(id)) {
      run.report.removed += removeWorldFiles(run.pictures.get(), id, kept);
    }
  }
  writeFileAt(folder.get(), std::string(STATE_FILE), stateBytes(run.now),
              options.directory + "/" + std::string(STATE_FILE));
  return run.report;
}

}  // namespace kelvora
