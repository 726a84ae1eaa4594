/*
 * Gets a world's play folder ready for DOSBox and tidies up after the game. prepareDosbox first
 * puts the settings file in place, then opens the log and hands its descriptor to the caller, who
 * owns it. finishDosboxLog runs once the game has ended and decides whether the log stays. Names
 * are resolved against the open folder descriptor; the relative path only appears in messages.
 */
#include "tool/play/dosbox_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "format/failure.h"

namespace kelvora {

namespace {

// O_NOFOLLOW refuses a link, and O_NONBLOCK makes opening a FIFO without a reader fail at once
// instead of waiting.
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw Failure(what + " " + path + ": " + errnoText(error));
}

void writeSettings(int folder, const std::string& name, const std::string& path) {
  struct stat status;
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(status.st_mode)) return;
    // A link or a FIFO there would have DOSBox read from elsewhere, or hang.
    if (::unlinkat(folder, name.c_str(), 0) != 0) fail("cannot replace", path, errno);
  }
  // With O_EXCL, a file that appears after the check above makes this fail rather than be written
  // into.
  const int fd = ::openat(folder, name.c_str(), CREATE_FLAGS | O_EXCL, 0666);
  if (fd < 0) fail("cannot write", path, errno);
  const std::string_view text = dosboxSettings();
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Saved before close and unlinkat, which may change errno.
  const int error = errno;
  ::close(fd);
  // A partial file must go: the next play would find a regular file and keep it as the user's own.
  // A short write sets no errno, so it is reported as ENOSPC.
  if (written != static_cast<ssize_t>(text.size())) {
    ::unlinkat(folder, name.c_str(), 0);
    fail("cannot write", path, written < 0 ? error : ENOSPC);
  }
}

}  // namespace

std::string_view dosboxSettings() {
  return "# DOSBox's settings for the worlds kelvora-catalogue plays in this folder.\n"
         "[sdl]\n"
         "fullscreen=false\n"
         "[dosbox]\n"
         "machine=svga_s3\n"
         "memsize=16\n"
         "[cpu]\n"
         "core=auto\n"
         "cycles=auto\n"
         "[mixer]\n"
         "nosound=false\n"
         "[midi]\n"
         "mpu401=none\n"
         "mididevice=none\n"
         "[sblaster]\n"
         "sbtype=none\n"
         "[gus]\n"
         "gus=false\n"
         "[speaker]\n"
         "pcspeaker=true\n"
         "tandy=off\n"
         "disney=false\n"
         "[dos]\n"
         "xms=true\n"
         "ems=true\n"
         "umb=true\n";
}

OwnedFd prepareDosbox(int folder, const std::string& relative) {
  const std::string settings(DOSBOX_CONFIG_FILE);
  writeSettings(folder, settings, relative + "/" + settings);
  const std::string log(DOSBOX_LOG_FILE);
  struct stat status;
  if (::fstatat(folder, log.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(status.st_mode) && ::unlinkat(folder, log.c_str(), 0) != 0) {
    fail("cannot replace", relative + "/" + log, errno);
  }
  // Without O_EXCL, so a log kept from a failed game is emptied and used again.
  OwnedFd fd(::openat(folder, log.c_str(), CREATE_FLAGS | O_TRUNC, 0666));
  if (fd.get() < 0) fail("cannot write", relative + "/" + log, errno);
  // Non-blocking was only for the open; DOSBox writes to it as to any file.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

void finishDosboxLog(int folder, const std::string& relative, bool failed, std::ostream& err) {
  const std::string log(DOSBOX_LOG_FILE);
  if (!failed) {
    ::unlinkat(folder, log.c_str(), 0);
    return;
  }
  err << "kelvora-catalogue: DOSBox's output is in " << relative << "/" << log << '\n';
}

}  // namespace kelvora
