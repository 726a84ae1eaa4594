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

std::string canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) failWith("cannot find " + path, errno);
  return resolved;
}

// Whether a link past the whole records the note gives grec.dat, or one it used again, or a
// category past those it gives categ.dat, is reached from the main category: the main link of a
// write that finished (or a link in a category that only it makes reachable), or what the menu
// program added since (a new category, whose link the menu may have put in a freed record).
bool reachesWritten(const CatalogueSnapshot& catalogue, const WriteIntent& intent) {
  const auto oldLinks = static_cast<std::int32_t>(intent.links.length / LinkRecord::SIZE);
  const auto oldCategories =
      static_cast<std::int32_t>(intent.categories.length / CategoryRecord::SIZE);
  std::vector<std::pair<std::int32_t, std::int32_t>> reused;  // first and last of each run
  for (const RecordRun& run : intent.reusedLinks) {
    reused.emplace_back(
        run.first, run.first + static_cast<std::int32_t>(run.bytes.size() / LinkRecord::SIZE) - 1);
  }
  bool reached = false;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.record > oldLinks) reached = true;
    if (step.target.kind == LinkKind::Category && step.target.category > oldCategories) {
      reached = true;
    }
    for (const auto& [first, last] : reused) {
      if (step.record >= first && step.record <= last) reached = true;
    }
  });
  return reached;
}

std::size_t recordsIn(const std::vector<RecordRun>& runs) {
  std::size_t records = 0;
  for (const RecordRun& run : runs) records += run.bytes.size() / LinkRecord::SIZE;
  return records;
}

void tryLock(int fd, const LockWait& wait) {
  for (int tried = 1;; ++tried) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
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
  tryLock(links.descriptor(), wait);
  mend();
}

bool CatalogueFiles::wroteAnything(const WriteIntent& intent) const {
  if (!intent.reusedLinks.empty()) return true;
  struct stat status;
  for (const auto& [file, end] :
       {std::pair{&links, &intent.links}, std::pair{&categories, &intent.categories}}) {
    // A partial record's bytes may have been written over without the file growing.
    if (!end->tail.empty()) return true;
    if (::fstat(file->descriptor(), &status) != 0 || status.st_size != end->length) return true;
  }
  return false;
}

void CatalogueFiles::mend() {
  const std::optional<FoundIntent> found = readIntent(directory_.get());
  if (!found) return;
  if (!found->whole) {
    mended_ = std::string("removed ") + INTENT_FILE +
              ": the run that left it was killed while writing it, with no record written";
  } else if (reachesWritten(snapshot(), found->intent)) {
    mended_ = std::string("removed ") + INTENT_FILE +
              ": the write that left it had finished (or the catalogue was added to since), so "
              "nothing was cut";
  } else if (!wroteAnything(found->intent)) {
    // A write that changes records in place (freeing links) leaves no end to go back to.
    mended_ = std::string("removed ") + INTENT_FILE +
              ": the write that left it was cut short with nothing added past the files' ends";
  } else {
    const WriteIntent& intent = found->intent;
    if (const int error = restoreRuns(links.descriptor(), LinkRecord::SIZE, intent.reusedLinks)) {
      failWith("cannot undo a write cut short in " + links.name(), error);
    }
    for (const auto& [file, end] :
         {std::pair{&links, &intent.links}, std::pair{&categories, &intent.categories}}) {
      if (const int error = restoreEnd(file->descriptor(), *end)) {
        failWith("cannot undo a write cut short in " + file->name(), error);
      }
    }
    mended_ = std::string("undid a write that was cut short: ") + CATEGORY_FILE + " and " +
              LINK_FILE + " are back to " + std::to_string(intent.categories.length) + " and " +
              std::to_string(intent.links.length) + " bytes";
    if (const std::size_t freed = recordsIn(intent.reusedLinks)) {
      mended_ += ", and " + std::to_string(freed) + (freed == 1 ? " record" : " records") + " of " +
                 LINK_FILE + " it used again are free again";
    }
  }
  removeIntent(directory_.get());
}

std::string mendCutShortWrite(const std::string& catalogueDirectory) {
  {
    const OwnedFd directory = openDirectory(catalogueDirectory);
    if (::faccessat(directory.get(), INTENT_FILE, F_OK, AT_SYMLINK_NOFOLLOW) != 0) return {};
  }
  try {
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

void CatalogueFiles::writeOrRollBack(const std::function<void()>& write,
                                     const std::vector<std::int32_t>& reusedLinks) {
  const WriteIntent before{
      fileEnd(categories.descriptor(), CATEGORY_FILE, CategoryRecord::SIZE),
      fileEnd(links.descriptor(), LINK_FILE, LinkRecord::SIZE),
      recordRuns(links.descriptor(), LINK_FILE, LinkRecord::SIZE, reusedLinks)};
  writeIntent(directory_.get(), before);
  try {
    write();
  } catch (const Failure&) {
    // Best effort: the failure that led here is the one to report. The note stays when either
    // file could not be put back, for the next run to try again.
    const int reusedError = restoreRuns(links.descriptor(), LinkRecord::SIZE, before.reusedLinks);
    const int linksError = restoreEnd(links.descriptor(), before.links);
    const int categoriesError = restoreEnd(categories.descriptor(), before.categories);
    if (reusedError == 0 && linksError == 0 && categoriesError == 0) {
      removeIntent(directory_.get());
    }
    throw;
  }
  removeIntent(directory_.get());
}

}  // namespace kelvora
