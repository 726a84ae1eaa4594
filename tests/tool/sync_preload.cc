// Loaded into kelvora-catalogue with LD_PRELOAD by the flush and kill tests: every pwrite,
// fdatasync, fsync and flock (and with KELVORA_SYNC_RENAMES set every rename too) is told, in
// order, to the file KELVORA_SYNC_LOG names, one line each ("pwrite grec.dat 144 72", "fdatasync
// grec.dat", "fsync catalogue", "flock grec.dat", "rename A.kelvora-x1 A"; with
// KELVORA_SYNC_BYTES set a pwrite's bytes follow in hex), and with KELVORA_SYNC_FAIL set every
// fdatasync fails as a dying disk makes it fail. KELVORA_KILL_AT="N WHEN" kills the process with
// SIGKILL at its Nth pwrite (counted from 1): "before" it writes, "inside" it (after the first half
// of its bytes) or "after" it. The calls themselves go on to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The last part of the path `fd` was opened by, or "?".
void fileName(int fd, char* name, std::size_t size) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length <= 0) {
    std::snprintf(name, size, "?");
    return;
  }
  path[length] = '\0';
  const char* slash = std::strrchr(path, '/');
  std::snprintf(name, size, "%s", slash != nullptr ? slash + 1 : path);
}

// The collection index's files: kelvora.db and SQLite's beside it.
bool isIndexFile(const char* name) {
  return std::strncmp(name, "kelvora.db", std::strlen("kelvora.db")) == 0;
}

// The index's calls go to KELVORA_SYNC_INDEX_LOG alone, so the catalogue's log and its count
// are what they are without the index.
void tell(const char* line, bool index = false) {
  const char* log = std::getenv(index ? "KELVORA_SYNC_INDEX_LOG" : "KELVORA_SYNC_LOG");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line, std::strlen(line));
  static_cast<void>(written);
  ::close(fd);
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace {

enum class KillWhen { Never, Before, Inside, After };

// Whether this write, the `number`th of its kind, is the one `variable` names, and when.
KillWhen killWhen(const char* variable, long number) {
  const char* at = std::getenv(variable);
  if (at == nullptr) return KillWhen::Never;
  char* rest = nullptr;
  if (std::strtol(at, &rest, 10) != number) return KillWhen::Never;
  while (*rest == ' ') ++rest;
  if (std::strcmp(rest, "before") == 0) return KillWhen::Before;
  if (std::strcmp(rest, "inside") == 0) return KillWhen::Inside;
  if (std::strcmp(rest, "after") == 0) return KillWhen::After;
  return KillWhen::Never;
}

// With KELVORA_SYNC_BYTES set, the bytes a pwrite is given, in hex after a blank.
void tellBytes(const unsigned char* bytes, size_t count, bool index) {
  if (std::getenv("KELVORA_SYNC_BYTES") == nullptr) return;
  static constexpr char HEX[] = "0123456789abcdef";
  char piece[1024];
  std::size_t used = 0;
  piece[used++] = ' ';
  for (size_t i = 0; i < count; ++i) {
    if (used + 2 >= sizeof piece) {
      piece[used] = '\0';
      tell(piece, index);
      used = 0;
    }
    piece[used++] = HEX[bytes[i] >> 4];
    piece[used++] = HEX[bytes[i] & 0xF];
  }
  piece[used] = '\0';
  tell(piece, index);
}

ssize_t toldWrite(const char* function, int fd, const void* bytes, size_t count, off_t offset) {
  using Write = ssize_t (*)(int, const void*, size_t, off_t);
  const auto real = next<Write>(function);
  static long writes = 0;
  static long indexWrites = 0;
  char name[256];
  fileName(fd, name, sizeof name);
  const bool index = isIndexFile(name);
  const KillWhen when = index ? killWhen("KELVORA_KILL_INDEX_AT", ++indexWrites)
                              : killWhen("KELVORA_KILL_AT", ++writes);
  char line[512];
  std::snprintf(line, sizeof line, "pwrite %s %lld %zu", name, static_cast<long long>(offset),
                count);
  tell(line, index);
  tellBytes(static_cast<const unsigned char*>(bytes), count, index);
  tell("\n", index);
  if (when == KillWhen::Before) ::raise(SIGKILL);
  if (when == KillWhen::Inside) {
    const ssize_t put = real(fd, bytes, count / 2, offset);
    static_cast<void>(put);
    ::raise(SIGKILL);
  }
  const ssize_t put = real(fd, bytes, count, offset);
  if (when == KillWhen::After) ::raise(SIGKILL);
  return put;
}

}  // namespace

// One name or the other, as the program was built for its file offsets.
extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return toldWrite("pwrite", fd, bytes, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  return toldWrite("pwrite64", fd, bytes, count, offset);
}

namespace {

// Tells a flush of `fd` by `function`.
void toldFlush(const char* function, int fd) {
  char name[256];
  fileName(fd, name, sizeof name);
  char line[512];
  std::snprintf(line, sizeof line, "%s %s\n", function, name);
  tell(line, isIndexFile(name));
}

}  // namespace

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  toldFlush("fdatasync", fd);
  if (std::getenv("KELVORA_SYNC_FAIL") != nullptr) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  toldFlush("fsync", fd);
  return real(fd);
}

extern "C" int flock(int fd, int operation) {
  static const auto real = next<int (*)(int, int)>("flock");
  toldFlush("flock", fd);
  return real(fd, operation);
}

namespace {

const char* lastPart(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

void toldRename(const char* from, const char* to) {
  if (std::getenv("KELVORA_SYNC_RENAMES") == nullptr) return;
  char line[1024];
  std::snprintf(line, sizeof line, "rename %s %s\n", lastPart(from), lastPart(to));
  tell(line);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  toldRename(from, to);
  return real(from, to);
}

extern "C" int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  toldRename(from, to);
  return real(fromDirectory, from, toDirectory, to);
}
