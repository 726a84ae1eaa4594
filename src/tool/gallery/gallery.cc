#include "tool/gallery/gallery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <sstream>
#include <unordered_set>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/shown_text.h"
#include "tool/catalogue/snapshot.h"
#include "tool/gallery/gallery_state.h"
#include "tool/gallery/html.h"
#include "tool/gallery/pages.h"
#include "tool/gallery/search_page.h"
#include "tool/play/play_folder.h"
#include "world/picture_library.h"

namespace kelvora {

namespace {

// No gallery's files come near these; a larger one is not the gallery's.
constexpr std::uint64_t MOST_STATE_BYTES = 64 << 20;
constexpr std::uint64_t MOST_VIEW_BYTES = 16 << 20;
constexpr unsigned FILE_MODE = 0644;

// A name the gallery itself gives a file: the state may have been changed by someone else, and
// nothing it names may lead out of the folder.
bool ownName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos;
}

std::uint32_t checksumOfText(std::string_view text) {
  return checksumOf(Bytes(text.begin(), text.end()));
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

OwnedFd openFolderAt(int parent, const std::string& name) {
  return OwnedFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder `name` in `parent`, made when missing, never reached through a symbolic link.
OwnedFd folderAt(int parent, const std::string& name, const std::string& shown) {
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    throw Failure("cannot make " + shownCut(shown) + ": " + errnoText(errno));
  }
  OwnedFd folder = openFolderAt(parent, name);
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

void writeFileAt(int folder, const std::string& name, std::string_view text,
                 const std::string& shown) {
  const Bytes bytes(text.begin(), text.end());
  if (const int error = replaceFileAt(folder, name, bytes, FILE_MODE, false); error != 0) {
    throw Failure("cannot write " + shownCut(shown) + ": " + errnoText(error));
  }
}

void writeFileAt(int folder, const std::string& name, const Bytes& bytes,
                 const std::string& shown) {
  if (const int error = replaceFileAt(folder, name, bytes, FILE_MODE, false); error != 0) {
    throw Failure("cannot write " + shownCut(shown) + ": " + errnoText(error));
  }
}

std::optional<std::string> textAt(int folder, const std::string& name, std::uint64_t most) {
  try {
    const auto bytes = readFileBytesAt(folder, name, name, most);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  } catch (const Failure&) {
    return std::nullopt;
  }
}

bool existsAt(int folder, const std::string& name) {
  struct stat status {};
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

std::optional<FileIdentity> identityOfFile(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
  return identityOf(status);
}

std::string identityWords(const std::optional<FileIdentity>& identity) {
  if (!identity) return "none";
  return std::to_string(identity->device) + ":" + std::to_string(identity->inode) + ":" +
         std::to_string(identity->size) + ":" + std::to_string(identity->modified);
}

// What of the catalogue's files a run reads: a change to either may change any page.
// Whether the catalogue has a collection index is in it too: with one, every list page links to
// the search page.
bool hasIndex(const std::string& catalogueDirectory) {
  return identityOfFile(catalogueDirectory + "/" + INDEX_FILE).has_value();
}

std::string catalogueStamp(const std::string& catalogueDirectory) {
  return identityWords(identityOfFile(catalogueDirectory + "/" + CATEGORY_FILE)) + " " +
         identityWords(identityOfFile(catalogueDirectory + "/" + LINK_FILE)) +
         (hasIndex(catalogueDirectory) ? " indexed" : "");
}

// A stamp of the files in a world's play folder (its saves, scores and record): their names,
// sizes and times; 0 for a world without one.
std::uint32_t homeStamp(const std::string& catalogueDirectory,
                        const std::optional<std::string>& folder) {
  if (!folder) return 0;
  const OwnedFd home(::open((catalogueDirectory + "/" + *folder).c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const int copy = home.get() < 0 ? -1 : ::dup(home.get());
  DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
  if (!listing) {
    if (copy >= 0) ::close(copy);
    return 1;
  }
  std::set<std::string> entries;
  while (const dirent* entry = ::readdir(listing)) {
    struct stat status {};
    if (::fstatat(home.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.insert(std::string(entry->d_name) + "/" + identityWords(identityOf(status)));
  }
  ::closedir(listing);
  std::string all;
  for (const std::string& entry : entries) all += entry + "\n";
  return checksumOfText(all) | 1;
}

// What a world's card and the main page's list show of its view.
WorldView cardOf(const WorldView& view) {
  WorldView card;
  card.name = view.name;
  card.kind = view.kind;
  card.verdict = view.verdict;
  card.boardCount = view.boardCount;
  card.pictureWidth = view.pictureWidth;
  card.pictureHeight = view.pictureHeight;
  card.checksum = view.checksum;
  for (const BoardSummary& board : view.boards) {
    BoardSummary shown;
    shown.number = board.number;
    shown.name = board.name;
    card.boards.push_back(std::move(shown));
  }
  if (!card.boards.empty()) card.boards.front().drawn = view.boards.front().drawn;
  return card;
}

bool sameCard(const WorldView& a, const WorldView& b) {
  const auto drawn = [](const WorldView& view) {
    return !view.boards.empty() && view.boards.front().drawn;
  };
  if (a.name != b.name || a.kind != b.kind || a.verdict != b.verdict ||
      a.boardCount != b.boardCount || a.boards.size() != b.boards.size() || drawn(a) != drawn(b)) {
    return false;
  }
  for (std::size_t i = 0; i < a.boards.size(); ++i) {
    if (a.boards[i].name != b.boards[i].name) return false;
  }
  return true;
}

std::string worldId(std::string_view address, const WorldLaunch& launch) {
  return playDirectoryName(address, launch.world.empty() ? launch.archive : launch.world);
}

struct World {
  std::string id;
  std::string address;
  std::string linkName;  // of the first link to it, UTF-8
  std::optional<std::string> homeFolder;
  KeptWorld kept;
  bool changed = false;           // its page must be made again
  bool cardChanged = false;       // and the main page's list of every world
  std::optional<WorldView> view;  // whole, read when its own page is made
  std::optional<WorldHome> home;  // read when a page shows it
  WorldEntry card;                // made when a page needs it
  WorldEntry page;
};

struct Run {
  std::string catalogueDirectory;
  const GalleryOptions& options;
  int folder;
  OwnedFd pictures;
  GalleryState old;
  GalleryState now;
  GalleryReport report;
};

std::string picturePath(const Run& run, const std::string& id) {
  return run.options.directory + "/" + std::string(PICTURE_FOLDER) + "/" + id;
}

void writeWorldFiles(Run& run, World& world, const std::vector<Picture>& pictures) {
  const OwnedFd folder = folderAt(run.pictures.get(), world.id, picturePath(run, world.id));
  const std::vector<std::string> before = std::move(world.kept.pictures);
  world.kept.pictures.clear();
  for (const Picture& picture : pictures) {
    writeFileAt(folder.get(), picture.file, picture.png, picture.file);
    world.kept.pictures.push_back(picture.file);
  }
  // A picture the world no longer has (a board gone) goes with it.
  const std::set<std::string> keptNames(world.kept.pictures.begin(), world.kept.pictures.end());
  for (const std::string& picture : before) {
    if (!keptNames.contains(picture) && ownName(picture)) {
      ::unlinkat(folder.get(), picture.c_str(), 0);
    }
  }
  writeFileAt(folder.get(), std::string(VIEW_FILE), viewFileText(*world.view, world.kept.pictures),
              std::string(VIEW_FILE));
  run.report.pictures += static_cast<int>(pictures.size());
  ++run.report.drawn;
}

// The view the world's folder keeps; nothing when it is gone or damaged, or a picture is.
std::optional<WorldView> keptView(const Run& run, const std::string& id) {
  const OwnedFd folder = openFolderAt(run.pictures.get(), id);
  if (folder.get() < 0) return std::nullopt;
  const auto text = textAt(folder.get(), std::string(VIEW_FILE), MOST_VIEW_BYTES);
  std::vector<std::string> pictures;
  auto view = text ? parseViewFile(*text, pictures) : std::nullopt;
  for (const std::string& picture : pictures) {
    if (!existsAt(folder.get(), picture)) return std::nullopt;
  }
  return view;
}

// Reads the world again, and draws it when its bytes changed (or its kept view is gone).
void readWorldAgain(Run& run, World& world, bool sameWorld) {
  const std::string label = shownCut(world.address);
  std::vector<Picture> pictures;
  bool drawn = false;
  // A world that cannot be read is one line of the report; a file that cannot be written ends
  // the run, as the gallery's folder is then no place for pages either.
  try {
    const WorldSource source = readLaunchedWorld(
        run.catalogueDirectory, worldLaunch(fixedField<ADDRESS_WIDTH>(world.address)));
    world.kept.file = source.archive.empty() ? source.world : source.archive;
    world.kept.identity = source.identity;
    const std::uint32_t checksum = checksumOf(source.bytes);
    if (sameWorld && checksum == world.kept.checksum) world.view = keptView(run, world.id);
    if (!world.view) {
      world.view = readWorldView(source, label, &pictures);
      drawn = true;
    }
    world.kept.checksum = checksum;
  } catch (const Failure& failure) {
    WorldView unread;
    unread.verdict = failure.what();
    world.view = std::move(unread);
    world.kept.file.clear();
    // Written with no picture, the world's folder loses those it held, which showed a world that
    // is no longer there to read.
    drawn = true;
  }
  if (drawn) writeWorldFiles(run, world, pictures);
  const WorldView& view = *world.view;
  if (!view.verdict.empty() && view.boards.empty()) {
    run.report.problems.push_back(view.verdict.rfind(label, 0) == 0 ? view.verdict
                                                                    : label + ": " + view.verdict);
  }
}

// Whether the world is as the last run left it; else read again, and drawn when it changed.
void gatherWorld(Run& run, World& world, const PlayFolders& folders) {
  world.homeFolder = folders.find(world.address);
  const std::uint32_t home = homeStamp(run.catalogueDirectory, world.homeFolder);
  const auto old = run.old.worlds.find(world.id);
  const bool known = old != run.old.worlds.end() && old->second.address == world.address;
  // The last run's pictures are this run's to replace, also when drawing everything again.
  if (known) world.kept = std::move(old->second);
  const bool sameWorld = known && !run.options.force;
  world.kept.address = world.address;
  const bool sameFile = sameWorld && !world.kept.file.empty() &&
                        identityOfFile(world.kept.file) == world.kept.identity;
  if (!sameFile) {
    readWorldAgain(run, world, sameWorld);
    world.changed = true;
    WorldView card = cardOf(*world.view);
    world.cardChanged = !known || !sameCard(card, world.kept.card);
    world.kept.card = std::move(card);
  }
  if (home != world.kept.homeStamp) world.changed = true;
  world.kept.homeStamp = home;
  world.kept.homeFolder = world.homeFolder.value_or("");
}

const std::optional<WorldHome>& homeOf(Run& run, World& world) {
  if (world.homeFolder && !world.home) {
    world.home = readWorldHome(run.catalogueDirectory, *world.homeFolder);
  }
  return world.home;
}

// The world as a card shows it, from what the state keeps.
const WorldEntry& cardOf(Run& run, World& world) {
  if (world.card.view) return world.card;
  world.card = {.id = world.id,
                .address = shownPath(world.address),
                .view = &world.kept.card,
                .home = homeOf(run, world)};
  return world.card;
}

// The world as its own page shows it: its whole view, read again when its folder lost it.
const WorldEntry& pageOf(Run& run, World& world) {
  if (world.page.view) return world.page;
  if (!world.view) world.view = keptView(run, world.id);
  if (!world.view) {
    readWorldAgain(run, world, false);
    world.kept.card = cardOf(*world.view);
  }
  world.page = {.id = world.id,
                .address = shownPath(world.address),
                .view = &*world.view,
                .home = homeOf(run, world)};
  return world.page;
}

// Writes the page when its bytes are not the ones the last run wrote.
void writePage(Run& run, const std::string& file, const std::string& html) {
  const std::uint32_t checksum = checksumOfText(html);
  run.now.pages[file] = checksum;
  const auto old = run.old.pages.find(file);
  if (!run.options.force && old != run.old.pages.end() && old->second == checksum &&
      existsAt(run.folder, file)) {
    ++run.report.pagesKept;
    return;
  }
  writeFileAt(run.folder, file, html, run.options.directory + "/" + file);
  ++run.report.pagesWritten;
}

// A page not made again this run stays as the last run wrote it.
void keepPage(Run& run, const std::string& file) {
  const auto old = run.old.pages.find(file);
  if (old == run.old.pages.end()) return;
  run.now.pages[file] = old->second;
  ++run.report.pagesKept;
}

// The search page and its data, from the collection index refreshed for the catalogue's worlds.
void writeSearch(Run& run, std::vector<World>& worlds) {
  std::map<std::string, SearchedWorld> searched;
  std::vector<std::string> addresses;
  for (const World& world : worlds) {
    const std::string title = world.linkName.empty() ? world.address : world.linkName;
    searched.emplace(world.address, SearchedWorld{urlEncoded(worldPageFile(world.id)), title});
    addresses.push_back(world.address);
  }
  std::ostringstream notes;
  std::string data;
  IndexRefresh refresh;
  refresh.addresses = addresses;
  withIndex(run.catalogueDirectory, notes, refresh,
            [&](CollectionIndex& index) { data = searchDataScript(index, searched); });
  std::istringstream said(notes.str());
  for (std::string line; std::getline(said, line);) {
    if (!line.empty()) run.report.problems.push_back(line);
  }
  writePage(run, std::string(SEARCH_DATA), data);
  writePage(run, std::string(SEARCH_PAGE), searchPage());
}

// The categories the main category reaches, each with the category links that lead to it.
std::map<int, std::vector<std::string>> reachedCategories(const CatalogueSnapshot& catalogue) {
  std::map<int, std::vector<std::string>> reached{{0, {}}};
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::Category || step.shownBefore) return;
    std::vector<std::string> path;
    for (const std::string_view outer : *step.path) path.push_back(cp437ToUtf8(outer));
    reached.emplace(step.target.category, std::move(path));
  });
  return reached;
}

int removeWorldFiles(int pictures, const std::string& id, const KeptWorld& kept) {
  int removed = 0;
  if (!ownName(id)) return removed;
  const OwnedFd folder = openFolderAt(pictures, id);
  if (folder.get() >= 0) {
    for (const std::string& picture : kept.pictures) {
      if (ownName(picture) && ::unlinkat(folder.get(), picture.c_str(), 0) == 0) ++removed;
    }
    ::unlinkat(folder.get(), std::string(VIEW_FILE).c_str(), 0);
    ::unlinkat(pictures, id.c_str(), AT_REMOVEDIR);  // kept when something else is in it
  }
  return removed;
}

void removeWhatIsGone(Run& run) {
  for (const auto& [file, checksum] : run.old.pages) {
    if (!run.now.pages.contains(file) && ownName(file) &&
        ::unlinkat(run.folder, file.c_str(), 0) == 0) {
      ++run.report.removed;
    }
  }
  for (const auto& [id, kept] : run.old.worlds) {
    if (!run.now.worlds.contains(id)) {
      run.report.removed += removeWorldFiles(run.pictures.get(), id, kept);
    }
  }
}

}  // namespace

GalleryReport writeGallery(const std::string& catalogueDirectory, const GalleryOptions& options,
                           const GalleryProgress& progress) {
  const std::string stamp = catalogueStamp(catalogueDirectory);
  const std::string playStamp =
      identityWords(identityOfFile(catalogueDirectory + "/" + std::string(PLAY_FOLDER)));
  const OwnedFd folder = openGalleryFolder(options.directory);
  const auto stateText = textAt(folder.get(), std::string(STATE_FILE), MOST_STATE_BYTES);
  // The common run: nothing changed since the last, which the state's first lines tell.
  if (stateText && !options.force) {
    const CurrentStamps current{.catalogue = stamp,
                                .play = playStamp,
                                .fileIdentity = identityOfFile,
                                .homeStamp = [&catalogueDirectory](const std::string& home) {
                                  return homeStamp(catalogueDirectory, home);
                                }};
    if (const auto worlds = stateStillHolds(*stateText, current)) {
      GalleryReport report;
      report.worlds = *worlds;
      report.unchanged = true;
      return report;
    }
  }
  // Every board would be listed as one that cannot be drawn, and kept so while its world stays.
  ensurePicturesCanBeDrawn();
  const CatalogueSnapshot catalogue = readCatalogue(openDirectory(catalogueDirectory).get());
  Run run{.catalogueDirectory = catalogueDirectory,
          .options = options,
          .folder = folder.get(),
          .pictures = folderAt(folder.get(), std::string(PICTURE_FOLDER),
                               options.directory + "/" + std::string(PICTURE_FOLDER)),
          .old = stateText ? parseGalleryState(*stateText) : GalleryState{},
          .now = {},
          .report = {}};
  run.now.catalogueStamp = stamp;
  run.now.playStamp = playStamp;

  // Every world once, in the order the walk meets them, named by the first link to it.
  std::vector<World> worlds;
  worlds.reserve(catalogue.links.size());
  std::map<std::string, std::size_t> byAddress;  // folded
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::World) return;
    const std::string address(trimmedText(step.link->address));
    if (!byAddress.emplace(foldCase(address), worlds.size()).second) return;
    World world;
    world.id = worldId(address, worldLaunch(fixedField<ADDRESS_WIDTH>(address)));
    world.address = address;
    world.linkName = cp437ToUtf8(trimmedText(step.link->name));
    worlds.push_back(std::move(world));
  });

  const PlayFolders folders(catalogueDirectory);
  const int total = static_cast<int>(worlds.size());
  bool listChanged = false;
  for (World& world : worlds) {
    if (progress) progress(static_cast<int>(&world - worlds.data()), total, world.linkName);
    gatherWorld(run, world, folders);
    listChanged = listChanged || world.cardChanged;
  }
  if (progress) progress(total, total, "");
  run.report.worlds = total;
  // Which worlds a page shows is the catalogue's to say: when its files changed, every page is
  // made again and those whose bytes are the same left alone.
  bool everything =
      options.force || stamp != run.old.catalogueStamp || worlds.size() != run.old.worlds.size();
  for (std::size_t i = 0; i < worlds.size() && !everything; ++i) {
    everything = !run.old.worlds.contains(worlds[i].id);
  }

  for (World& world : worlds) {
    const std::string file = worldPageFile(world.id);
    if (everything || world.changed || !run.old.pages.contains(file)) {
      writePage(run, file, worldPage(pageOf(run, world), world.linkName));
    } else {
      keepPage(run, file);
    }
  }

  const bool indexed = hasIndex(catalogueDirectory);
  bool anyWorldChanged = false;
  for (const World& world : worlds) anyWorldChanged = anyWorldChanged || world.changed;
  if (indexed &&
      (everything || anyWorldChanged || !run.old.pages.contains(std::string(SEARCH_DATA)))) {
    writeSearch(run, worlds);
  } else if (indexed) {
    keepPage(run, std::string(SEARCH_DATA));
    keepPage(run, std::string(SEARCH_PAGE));
  }
  for (const auto& [number, path] : reachedCategories(catalogue)) {
    const std::string file = categoryPageFile(number);
    const std::span<const std::int32_t> listed = catalogue.listedLinks(number);
    bool changed = everything || !run.old.pages.contains(file) || (number == 0 && listChanged);
    for (std::size_t i = 0; i < listed.size() && !changed; ++i) {
      const auto found = byAddress.find(foldCase(trimmedText(catalogue.link(listed[i]).address)));
      changed = found != byAddress.end() && worlds[found->second].changed;
    }
    if (!changed) {
      keepPage(run, file);
      continue;
    }
    CategoryPageContent content{.number = number,
                                .name = cp437ToUtf8(catalogue.categoryName(number)),
                                .path = path,
                                .links = {},
                                .everyWorld = {},
                                .search = indexed};
    for (const std::int32_t record : listed) {
      const LinkRecord& link = catalogue.link(record);
      ListedLink shown{.name = cp437ToUtf8(trimmedText(link.name))};
      const LinkTarget target = linkTarget(fieldText(link.address), catalogue.categoryCount());
      if (target.kind == LinkKind::Category || target.kind == LinkKind::NotANumber) {
        shown.kind = ListedLink::Kind::Category;
        shown.category = target.category;
      } else if (target.kind == LinkKind::World) {
        if (const auto found = byAddress.find(foldCase(trimmedText(link.address)));
            found != byAddress.end()) {
          shown.kind = ListedLink::Kind::World;
          shown.world = &cardOf(run, worlds[found->second]);
        }
      }
      content.links.push_back(std::move(shown));
    }
    if (number == 0) {
      for (World& world : worlds) content.everyWorld.push_back(&cardOf(run, world));
    }
    writePage(run, file, categoryPage(content));
  }
  writePage(run, std::string(STYLE_FILE), std::string(galleryStyle()));
  writePage(run, std::string(SCRIPT_FILE), std::string(galleryScript()));
  // With every world and page as the state has them, so is the state: the common run ends here.
  bool changed =
      everything || !stateText || run.report.pagesWritten > 0 || playStamp != run.old.playStamp;
  for (std::size_t i = 0; i < worlds.size() && !changed; ++i) changed = worlds[i].changed;
  if (!changed) return run.report;
  for (const World& world : worlds) run.now.worlds[world.id] = world.kept;
  removeWhatIsGone(run);
  writeFileAt(folder.get(), std::string(STATE_FILE), galleryStateText(run.now),
              options.directory + "/" + std::string(STATE_FILE));
  return run.report;
}

}  // namespace kelvora
