/*
 * Reads a world's bytes from a loose file or from an entry of a zip archive. readWorldBytes starts
 * from an address and readLaunchedWorld from one already split into archive and world; the latter
 * also reports which file the bytes came from, measured on the descriptor that is then read.
 * readArchiveEntry is for a caller that already holds the archive open and knows the entry's name.
 */
#include "tool/catalogue/world_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/archive_entry.h"
#include "tool/catalogue/history.h"

namespace kelvora {

namespace {

// launchFile returns its problem as a value; throwing it here lets callers use the path directly.
std::string located(const std::string& catalogueDirectory, const std::string& relative,
                    const std::string& what) {
  LaunchFile file = launchFile(catalogueDirectory, relative, what);
  if (file.problem) throw Failure(*file.problem);
  return std::move(file.path);
}

// The real file `path`, opened for reading and measured.
int openMeasured(const std::string& path, const std::string& shown, FileIdentity& identity) {
  // Non-blocking, so that a FIFO under the path cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    // Saved before close, which may change errno.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw Failure("cannot open " + shown + ": " + errnoText(error));
  }
  identity = identityOf(status);
  return fd;
}

using OpenZip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

}  // namespace

// Each time becomes one count of nanoseconds: 2 seconds and 5 nanoseconds give 2000000005. The
// change time is included because a program can set the modification time back, while the system
// itself updates the change time.
FileIdentity identityOf(const struct stat& status) {
  constexpr std::int64_t NANOSECONDS = 1000000000;
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * NANOSECONDS + status.st_mtim.tv_nsec,
          static_cast<std::int64_t>(status.st_ctim.tv_sec) * NANOSECONDS + status.st_ctim.tv_nsec};
}

Bytes readArchiveEntry(int fd, const std::string& shown, const std::string& entry) {
  // The archive gets a duplicate, so the caller's descriptor stays its own. The two share one file
  // position, so the caller should not count on where it stands afterwards.
  const OpenZip zip(openArchiveFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0), shown), zip_discard);
  const EntryChoice choice = findEntry(zip.get(), entry);
  // The name must be equal byte for byte: an entry that findEntry chose under a differing name is
  // refused here.
  if (!choice.found || choice.name != entry) throw Failure(shown + " no longer holds " + entry);
  return readEntry(zip.get(), choice, shown);
}

WorldSource readLaunchedWorld(const std::string& catalogueDirectory, const WorldLaunch& launch) {
  if (launch.refusal) throw Failure("the launch refuses this address: " + *launch.refusal);
  WorldSource source;
  if (launch.archive.empty()) {
    source.world = located(catalogueDirectory, launch.world, "world");
    const int fd = openMeasured(source.world, launch.world, source.identity);
    // The descriptor measured is the one read: the identity is of what was read.
    source.bytes = readFileBytesFrom(fd, launch.world, MAX_WORLD_SIZE);
    return source;
  }
  source.archive = located(catalogueDirectory, launch.archive, "archive");
  // openMeasured runs first, as its result is an argument, so the identity is set before the
  // archive is opened from that descriptor. zip_discard closes the archive without writing to it,
  // also when a later step throws.
  const OpenZip zip(
      openArchiveFd(openMeasured(source.archive, launch.archive, source.identity), launch.archive),
      zip_discard);
  // An address that names only the archive leaves the choice of entry to onlyWorld.
  const EntryChoice choice =
      launch.world.empty() ? onlyWorld(zip.get()) : findEntry(zip.get(), launch.world);
  if (!choice.found) throw Failure(launch.archive + " " + choice.problem);
  // The name of the entry chosen, which need not be spelled as the address has it and is absent
  // from an address that names only the archive.
  source.entry = choice.name;
  source.bytes = readEntry(zip.get(), choice, launch.archive);
  return source;
}

Bytes readWorldBytes(const std::string& catalogueDirectory, std::string_view address) {
  const std::string_view text = withoutTrailingBlanks(address);
  if (const auto problem = playedAddressProblem(text)) {
    throw Failure("\"" + std::string(text) + "\": " + *problem);
  }
  return readLaunchedWorld(catalogueDirectory, worldLaunch(fixedField<ADDRESS_WIDTH>(text))).bytes;
}

}  // namespace kelvora
