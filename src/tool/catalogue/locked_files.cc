/*
 * Opens the two catalogue files under one exclusive lock and makes groups of writes that either
 * all happen or are put back. The constructor opens both files, locks the link file, and then
 * settles any note a killed run left, so callers start from mended files. A group of writes goes
 * note first, then the writes in order, then the note's removal; a note found on opening therefore
 * means that a run stopped somewhere between. The rest checks paths, since roots are compared with
 * the catalogue directory as canonical text.
 */
#include "tool/catalogue/locked_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "format/failure.h"
#include "tool/catalogue/write_intent.h"

namespace kelvora {

namespace {

[[noreturn]] void failWith(const std::string& what, int error) {
  throw Failure(what + ": " + errnoText(error));
}

// Resolves links and ".." through realpath, which needs the whole path to exist, so a missing file
// fails here.
std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) failWith("cannot find " + path, errno);
  return resolved;
}

// Whether every record `restored` held a freed link before the write.
bool allFreed(const WriteIntent& intent, const std::vector<std::int32_t>& restored) {
  // A record is looked up in the runs of old bytes by its distance from the run's first record:
  // record 7 in a run starting at 5 begins two record sizes in. Records outside a run are skipped,
  // and one found in no run counts as not freed.
  for (const std::int32_t record : restored) {
    bool freed = false;
    for (const RecordRun& run : intent.links.rewritten) {
      if (record < run.first) continue;
      const auto at = static_cast<std::size_t>(record - run.first) * LinkRecord::SIZE;
      if (at >= run.before.size()) continue;
      const auto low = static_cast<unsigned char>(run.before[at + LinkRecord::CATEGORY_OFFSET]);
      const auto high =
          static_cast<unsigned char>(run.before[at + LinkRecord::CATEGORY_OFFSET + 1]);
      // The category is a signed 16-bit number, low byte first, and a negative one marks a freed
      // link: bytes FF FF give -1, while 03 00 give 3.
      freed = static_cast<std::int16_t>(low | high << 8) < 0;
    }
    if (!freed) return false;
  }
  return true;
}

// Polls without blocking, so the wait stays bounded. With 500 tries and a 10 ms pause it sleeps
// 499 times, about five seconds, before giving up; with the default single try it fails at once.
void tryLock(int fd, const LockWait& wait) {
  for (int tried = 1;; ++tried) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    // Kept before another call can overwrite errno. Only EWOULDBLOCK means that another holder has
    // the lock; other errors will not pass by waiting and fail at once.
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) failWith(std::string("cannot lock ") + LINK_FILE, error);
    if (tried >= wait.tries) {
      throw Failure(std::string("another kelvora-catalogue is changing this catalogue (") +
                    LINK_FILE + " is locked); try again when it has finished");
    }
    std::this_thread::sleep_for(wait.pause);
  }
}

}  // namespace

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor and lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OwnedFd openDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) failWith("cannot open the catalogue directory " + path, errno);
  return OwnedFd(fd);
}

std::string catalogueDirectoryPath(const std::string& given) {
  const std::string path = canonical(given);
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) failWith("cannot use " + given, errno);
  if (!S_ISDIR(status.st_mode)) failWith("cannot use " + given, ENOTDIR);
  return path;
}

// Both sides are canonical, so a prefix test is enough. The added "/" keeps "/data/worlds2" out of
// "/data/worlds", and "/data/worlds/a" gives "a". The root directory is a separate case because it
// already ends in its slash. With no paths given, the whole catalogue directory is the one root.
std::vector<std::string> relativeRoots(const std::string& catalogueDirectory,
                                       const std::vector<std::string>& paths) {
  if (paths.empty()) return {""};
  std::vector<std::string> roots;
  for (const std::string& path : paths) {
    const std::string full = canonical(path);
    if (full == catalogueDirectory) {
      roots.emplace_back();
    } else if (full.starts_with(catalogueDirectory + "/") ||
               (catalogueDirectory == "/" && full.size() > 1)) {
      roots.push_back(full.substr(catalogueDirectory == "/" ? 1 : catalogueDirectory.size() + 1));
    } else {
      throw Failure(path + " is outside the catalogue directory " + catalogueDirectory +
                    " (the launch names worlds relative to it)");
    }
  }
  return roots;
}

CatalogueFiles::CatalogueFiles(const std::string& catalogueDirectory, const LockWait& wait)
    : directory_(openDirectory(catalogueDirectory)) {
  categories.open(directory_.get());
  links.open(directory_.get());
  // The lock must come before the mending: a note seen without it could belong to a command still
  // at work, whose writes would then be undone under it.
  tryLock(links.descriptor(), wait);
  mend();
}

// Decides from the note and the present state of both files whether to undo. The files are
// compared only once the note is known to be current, ours and complete, and they are written to
// only in the last branch.
void CatalogueFiles::mend() {
  const std::optional<FoundIntent> found = readIntent(directory_.get());
  if (!found) return;
  const std::string removed = std::string("removed ") + INTENT_FILE + ": ";
  const WriteIntent& intent = found->intent;
  if (found->older) {
    // Its lengths alone cannot tell the killed run's records from the menu program's since.
    mended_ = removed +
              "an older kelvora-catalogue left it, and it does not say what that run wrote; "
              "nothing was undone (check tells of what nothing reaches)";
    removeIntent(directory_.get());
    return;
  }
  // Unlike the other cases, a failed removal is an error here, because the name must be free for
  // this run's own note.
  if (found->noFile) {
    // A folder is never emptied to free the name: what is in it may be the user's.
    if (!removeIntent(directory_.get())) {
      throw Failure(std::string(INTENT_FILE) +
                    " is no file this program wrote, and cannot be removed: move it out of the "
                    "catalogue directory");
    }
    mended_ = removed + "it was no file this program wrote (a FIFO or a link); nothing was undone";
    return;
  }
  // The note is written before the first record, so an incomplete one means that no record was
  // touched.
  if (!found->whole) {
    mended_ = removed + "the run that left it was killed while writing it, with no record written";
    removeIntent(directory_.get());
    return;
  }
  const NoteMatch categoriesNow =
      matchNote(categories.descriptor(), CATEGORY_FILE, CategoryRecord::SIZE, intent.categories);
  const NoteMatch linksNow =
      matchNote(links.descriptor(), LINK_FILE, LinkRecord::SIZE, intent.links);
  // Tested first, since a change in either file rules out undoing both.
  if (categoriesNow.changed || linksNow.changed) {
    // Whoever changed the files since, the menu program above all (it takes no lock), made
    // what the note cannot tell from its own: nothing is cut or put back.
    const char* file = linksNow.changed ? LINK_FILE : CATEGORY_FILE;
    mended_ = removed +
              ((linksNow.changed ? linksNow : categoriesNow).shorter
                   ? std::string(file) + " is shorter than the note says it was before its write"
                   : std::string(file) + " was changed since the write it notes was cut short") +
              ", so the note no longer describes it; nothing was undone";
  } else if (categoriesNow.untouched && linksNow.untouched) {
    mended_ = removed + "the write it notes was cut short before it changed anything";
  } else if (categoriesNow.finished && linksNow.finished) {
    mended_ = removed + "the write it notes had finished, so nothing was undone";
  } else {
    // What is left is a write stopped partway, including one where one file is finished and the
    // other untouched. Both files go back together.
    std::vector<std::int32_t> restored;
    // Links go back before categories, so that a failure between the two does not leave new links
    // to categories already cut away. A failure throws before the note is removed, and the next
    // run tries again.
    if (const int error =
            restoreFile(links.descriptor(), LinkRecord::SIZE, intent.links, &restored)) {
      failWith("cannot undo a write cut short in " + links.name(), error);
    }
    if (const int error =
            restoreFile(categories.descriptor(), CategoryRecord::SIZE, intent.categories)) {
      failWith("cannot undo a write cut short in " + categories.name(), error);
    }
    mended_ = std::string("undid a write that was cut short: ") + CATEGORY_FILE + " and " +
              LINK_FILE + " are back to " + std::to_string(intent.categories.end.length) + " and " +
              std::to_string(intent.links.end.length) + " bytes";
    if (const std::size_t count = restored.size()) {
      mended_ += ", and " + std::to_string(count) + (count == 1 ? " record" : " records") + " of " +
                 LINK_FILE + " it wrote over " +
                 (allFreed(intent, restored) ? (count == 1 ? "is free again" : "are free again")
                                             : (count == 1 ? "is as it was" : "are as they were"));
    }
  }
  removeIntent(directory_.get());
}

std::string mendCutShortWrite(const std::string& catalogueDirectory) {
  {
    // In its own block, so that this descriptor is closed before the files are opened and locked.
    const OwnedFd directory = openDirectory(catalogueDirectory);
    // Without a note nothing is opened or locked, so a reading command does not create missing
    // files. Links are not followed, so a dangling link under the note's name still counts as
    // present.
    if (::faccessat(directory.get(), INTENT_FILE, F_OK, AT_SYMLINK_NOFOLLOW) != 0) return {};
  }
  try {
    // The text is copied into the result before the temporary object goes, and its lock is held
    // only for this one statement.
    return CatalogueFiles(catalogueDirectory).mended();
  } catch (const Failure&) {
    // Locked by a command at work, which removes its own note, or files check cannot write:
    // check then reports what it finds, as it would without the note.
    return {};
  }
}

CatalogueSnapshot CatalogueFiles::snapshot() const {
  return readCatalogue(categories.descriptor(), links.descriptor());
}

void CatalogueFiles::syncBoth() {
  for (const auto& [fd, name] : {std::pair{categories.descriptor(), CATEGORY_FILE},
                                 std::pair{links.descriptor(), LINK_FILE}}) {
    if (::fdatasync(fd) != 0) failWith(std::string("cannot write ") + name, errno);
  }
}

void CatalogueFiles::write(const PlannedWrite& planned) {
  RecordFile& file = planned.links ? links : categories;
  const auto size = static_cast<std::size_t>(file.recordSize());
  // Whole records go through the record file; anything else, such as the two category bytes that
  // make a main link visible, is written in place below.
  if (planned.within == 0 && planned.bytes.size() % size == 0) {
    file.writeRecords(planned.record, planned.bytes);
  } else {
    // Bytes within one record, which already exists: no file size limit or torn record to mind.
    const off_t offset =
        (static_cast<off_t>(planned.record) - 1) * file.recordSize() + planned.within;
    // Records count from 1, so record 3 starts two record sizes into the file. The cast comes
    // before the multiplication so that the product is computed in off_t.
    ssize_t put;
    do {
      put = ::pwrite(file.descriptor(), planned.bytes.data(), planned.bytes.size(), offset);
    } while (put < 0 && errno == EINTR);
    // A short write sets no errno, so it is reported as EIO.
    if (put != static_cast<ssize_t>(planned.bytes.size())) {
      failWith("cannot write " + file.name(), put < 0 ? errno : EIO);
    }
  }
  if (planned.flushAfter) syncBoth();
}

void CatalogueFiles::writeOrRollBack(const std::vector<PlannedWrite>& writes) {
  // Returns before a note is made, so an empty group leaves the disk alone.
  if (writes.empty()) return;
  // Must be taken before the first write, while the files still hold the lengths and bytes to go
  // back to.
  const WriteIntent before{
      noteOf(categories.descriptor(), CATEGORY_FILE, CategoryRecord::SIZE, false, writes),
      noteOf(links.descriptor(), LINK_FILE, LinkRecord::SIZE, true, writes)};
  writeIntent(directory_.get(), before);
  try {
    for (const PlannedWrite& planned : writes) write(planned);
  } catch (const Failure&) {
    // Best effort: the failure that led here is the one to report. The note stays when either
    // file could not be put back, for the next run to try again.
    const int linksError = restoreFile(links.descriptor(), LinkRecord::SIZE, before.links);
    const int categoriesError =
        restoreFile(categories.descriptor(), CategoryRecord::SIZE, before.categories);
    if (linksError == 0 && categoriesError == 0) removeIntent(directory_.get());
    // Rethrows the write's own failure, not an error from the restoring.
    throw;
  }
  removeIntent(directory_.get());
}

}  // namespace kelvora
