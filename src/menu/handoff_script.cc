#include "menu/handoff_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "format/failure.h"
#include "menu/browse_state.h"
#include "menu/startup.h"

namespace kelvora {

namespace {

constexpr char SCRIPT_NAME[] = "rzp.bat";
constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view ZIPPED_WORLD = "%z";
constexpr std::string_view WRAPPER = "tovka.bat";

int openScript(int directoryFd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(directoryFd, name, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// 0, or the error that stopped the write.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// Bytes that end or cut short a line of a command script: a line break would add a command of
// its own, NUL and Ctrl-Z end the script early for some interpreters.
bool breaksTheLine(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\0' || c == '\x1a'; });
}

// 0, or the error that kept rzp.bat from being emptied.
int emptyScript(int directoryFd) {
  const int fd = openScript(directoryFd, SCRIPT_NAME, O_TRUNC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// Removes the temporary script that could not become rzp.bat, and fails with why.
[[noreturn]] void discardScript(int directoryFd, const std::string& temporary, int error) {
  ::unlinkat(directoryFd, temporary.c_str(), 0);
  throw Failure(std::string("cannot write ") + SCRIPT_NAME + ": " + errnoText(error));
}

}  // namespace

void clearHandoffScript(Program& program) {
  if (const int error = emptyScript(program.directoryFd)) {
    throw Failure(std::string("cannot empty ") + SCRIPT_NAME + ": " + errnoText(error));
  }
}

std::string handoffScriptText(const AddressField& address) {
  const std::string_view text = fieldText(address);
  std::string script;
  const auto line = [&script](std::string_view a, std::string_view b = {}) {
    script.append(a).append(b).append(LINE_END);
  };
  if (text.starts_with(ZIPPED_WORLD)) {
    const std::string_view zipPart = text.substr(ZIPPED_WORLD.size());
    const std::size_t blank = zipPart.find(' ');
    const std::string_view worldPart =
        blank == std::string_view::npos ? zipPart : zipPart.substr(blank + 1);
    line("pkunzip ", zipPart);
    line("zzt.exe ", worldPart);
    line("pkzip -u -exx ", zipPart);
  } else {
    line("zzt.exe ", text);
  }
  line(WRAPPER);
  return script;
}

void writeHandoffScript(Program& program, const AddressField& address) {
  if (breaksTheLine(fieldText(address))) {
    throw Failure("cannot launch a link whose address holds a line break");
  }
  const std::string script = handoffScriptText(address);
  std::string temporary = ".";
  temporary.append(SCRIPT_NAME).append(".").append(std::to_string(::getpid()));
  const int fd = openScript(program.directoryFd, temporary.c_str(), O_TRUNC);
  if (fd < 0) {
    const int error = errno;
    throw Failure("cannot create " + temporary + ": " + errnoText(error));
  }
  const int directoryFd = program.directoryFd;
  if (const int error = writeAll(fd, script)) {
    ::close(fd);
    discardScript(directoryFd, temporary, error);
  }
  if (::close(fd) != 0) discardScript(directoryFd, temporary, errno);
  if (::renameat(directoryFd, temporary.c_str(), directoryFd, SCRIPT_NAME) != 0) {
    discardScript(directoryFd, temporary, errno);
  }
  if (auto failure = closeCatalogue(program)) {
    // The catalogue's last change may not have reached the file: no world is launched on it. That
    // failure is the one to report, whether or not the script can still be emptied.
    [[maybe_unused]] const int ignored = emptyScript(directoryFd);
    throw *failure;
  }
}

}  // namespace kelvora
