/*
 * Builds ZZT worlds, zip archives and catalogue links on disk for tests, and runs the catalogue
 * tool against them. The blocking runs and the started one both fork into the same child routine,
 * which sets up the directory, output and limits and then execs the tool; the blocking ones also
 * collect its status and output. Other helpers work without the tool: they walk a catalogue in
 * process, run a body in a forked child under an alarm, or play a scripted game. Text files,
 * worlds and links go under the directory the caller names, so tests share nothing through them.
 */
#include "tool/tool_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "format/catalogue_fixture.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/play/session.h"
#include "world/board_fixture.h"
#include "world/header.h"

namespace kelvora::testing {

namespace {

constexpr std::size_t NAME_LENGTH_OFFSET = 0x1D;
constexpr std::size_t WORLD_FILE_SIZE = 512;
constexpr std::uint16_t IMPLODE = 6;

// Appends the low `width` bytes of `value`, lowest first: 0x0102 at width 2 gives 02 01. Width
// must not pass 4, since shifting a 32-bit value by 32 is undefined.
void putLittleEndian(std::string& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The pointers lead into the strings of `args`, so `args` must outlive the result and stay
// unchanged until execv. The closing null is how execv finds the end.
std::vector<char*> argumentVector(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// The status of a child that could not have a mount namespace of its own.
constexpr int NO_NAMESPACE = 125;

// /dev/null bound over `file`, in a mount namespace this process alone enters; false where the
// system allows it none. A user but root needs a user namespace around it to be let mount.
bool emptyForThisProcess(const char* file) {
  const int kinds = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
  // Order matters: the mounts are made private before the bind, or the bind could spread to the
  // namespace this one was copied from. Each step runs only if the one before it succeeded.
  return ::unshare(kinds) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("/dev/null", file, nullptr, MS_BIND, nullptr) == 0;
}

// In the child, between fork and exec: nothing but system calls.
[[noreturn]] void execTool(const std::string& directory, char** argv, int out, int err,
                           rlim_t fileSizeLimit, const char* emptied) {
  // Done before chdir, so a relative `emptied` is taken from the caller's working directory, not
  // from `directory`.
  if (emptied != nullptr && !emptyForThisProcess(emptied)) ::_exit(NO_NAMESPACE);
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  // Ignoring SIGXFSZ outlasts execv, so a write past the limit fails with EFBIG instead of killing
  // the tool. The limit holds for the captured output as well, since that goes to regular files.
  if (fileSizeLimit != RLIM_INFINITY) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ::execv(argv[0], argv);
  ::_exit(127);
}

int statusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // A death by signal is told as a shell tells it: SIGKILL, 9, becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program run with `args` in `directory`, and `emptied` (unless null) bound over by
// /dev/null for it alone.
ToolRun runToolIn(const std::string& directory, const std::vector<std::string>& args,
                  rlim_t fileSizeLimit, const char* emptied) {
  std::vector<std::string> all{KELVORA_CATALOGUE};
  all.insert(all.end(), args.begin(), args.end());
  // Built before the fork, so that the child need not allocate.
  std::vector<char*> argv = argumentVector(all);
  // Files rather than pipes: the parent reads only after the child has ended, and a full pipe
  // would leave both waiting for ever. mkstemp writes the real name over the X's in place, so
  // these strings are the paths read and removed below.
  std::string outPath = (std::filesystem::temp_directory_path() / "kelvora-out-XXXXXX").string();
  std::string errPath = (std::filesystem::temp_directory_path() / "kelvora-err-XXXXXX").string();
  const int out = ::mkstemp(outPath.data());
  const int err = ::mkstemp(errPath.data());
  if (out < 0 || err < 0) throw std::runtime_error("mkstemp failed");
  const pid_t pid = ::fork();
  if (pid == 0) execTool(directory, argv.data(), out, err, fileSizeLimit, emptied);
  ::close(out);
  ::close(err);
  ToolRun run;
  run.status = statusOf(pid);
  run.out = readAll(outPath);
  run.err = readAll(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

}  // namespace

// The name is stored as a length byte with the text right after it, at byte 30 for ZZT, so it can
// be at most 255 bytes long.
std::string worldBytes(std::string_view name, bool superZzt) {
  std::string bytes(WORLD_FILE_SIZE, '\0');
  bytes[0] = static_cast<char>(superZzt ? 0xFE : 0xFF);
  bytes[1] = static_cast<char>(0xFF);
  const std::size_t at = superZzt ? SUPER_ZZT_NAME_OFFSET : NAME_LENGTH_OFFSET;
  bytes[at] = static_cast<char>(name.size());
  name.copy(bytes.data() + at + 1, name.size());
  // Super ZZT's boards are not read here; a ZZT world gets the one board the header counts,
  // empty but for the player, so that the game loads it.
  if (superZzt) return bytes;
  const std::string board = boardBytes(BoardDraft{});
  // The board's size goes ahead of it, low byte first: 300 is written as 2C 01.
  bytes += static_cast<char>(board.size() & 0xFF);
  bytes += static_cast<char>(board.size() >> 8);
  return bytes + board;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a file that could not be opened, since the write then fails too.
  if (!out) throw std::runtime_error("cannot write fixture " + path);
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path);
  for (const ZipEntry& entry : entries) {
    // The last 0 leaves the bytes with the caller; libzip reads them only in zip_close, so
    // `entries` must live until then.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    if (source == nullptr || zip_file_add(archive, entry.name.c_str(), source, 0) < 0) {
      // zip_file_add takes the source over only when it succeeds, so here it is still ours to
      // free.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name + " to " + path);
    }
  }
  // The archive is written here, and a failed close leaves it open, hence the discard.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

// Lays out one entry by hand. For the name "A.ZZT" the local header, name and data take 30 + 5 + 8
// = 43 bytes, the directory 46 + 5 = 51 and the end record 22, 116 in all.
std::string implodedZip(std::string_view entryName) {
  const std::string data = "\x0b\x02\x03\x04\x05\x06\x07\x08";
  const auto nameLength = static_cast<std::uint32_t>(entryName.size());
  const auto dataLength = static_cast<std::uint32_t>(data.size());
  constexpr std::uint32_t VERSION = 10;
  constexpr std::uint32_t WORLD_SIZE = 512;

  std::string zip;
  putLittleEndian(zip, 0x04034b50, 4);  // local file header
  putLittleEndian(zip, VERSION, 2);
  putLittleEndian(zip, 0, 2);  // flags
  putLittleEndian(zip, IMPLODE, 2);
  putLittleEndian(zip, 0, 4);           // time and date
  putLittleEndian(zip, 0x12345678, 4);  // CRC-32, never checked: nothing can decompress it
  putLittleEndian(zip, dataLength, 4);
  putLittleEndian(zip, WORLD_SIZE, 4);
  putLittleEndian(zip, nameLength, 2);
  putLittleEndian(zip, 0, 2);  // extra field
  zip += entryName;
  zip += data;

  // Taken before the directory's first byte is added, as the end record must point there: 43 in
  // the example above.
  const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
  putLittleEndian(zip, 0x02014b50, 4);  // central directory entry
  putLittleEndian(zip, VERSION, 2);     // made by
  putLittleEndian(zip, VERSION, 2);     // needed
  putLittleEndian(zip, 0, 2);
  // Method, sizes and name length repeat the local header's; change them in both places.
  putLittleEndian(zip, IMPLODE, 2);
  putLittleEndian(zip, 0, 4);
  putLittleEndian(zip, 0x12345678, 4);
  putLittleEndian(zip, dataLength, 4);
  putLittleEndian(zip, WORLD_SIZE, 4);
  putLittleEndian(zip, nameLength, 2);
  putLittleEndian(zip, 0, 2);  // extra field
  putLittleEndian(zip, 0, 2);  // comment
  putLittleEndian(zip, 0, 2);  // disk
  putLittleEndian(zip, 0, 2);  // internal attributes
  putLittleEndian(zip, 0, 4);  // external attributes
  putLittleEndian(zip, 0, 4);  // offset of the local header
  zip += entryName;
  const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directoryOffset;

  putLittleEndian(zip, 0x06054b50, 4);  // end of central directory
  putLittleEndian(zip, 0, 4);           // disks
  // Entries on this disk, then entries in all.
  putLittleEndian(zip, 1, 2);
  putLittleEndian(zip, 1, 2);
  putLittleEndian(zip, directorySize, 4);
  putLittleEndian(zip, directoryOffset, 4);
  putLittleEndian(zip, 0, 2);
  return zip;
}

ToolRun runTool(const std::string& directory, const std::vector<std::string>& args,
                rlim_t fileSizeLimit) {
  return runToolIn(directory, args, fileSizeLimit, nullptr);
}

std::optional<ToolRun> runToolWithFileEmptied(const std::string& file, const std::string& directory,
                                              const std::vector<std::string>& args) {
  ToolRun run = runToolIn(directory, args, RLIM_INFINITY, file.c_str());
  // Status 125 is thus kept for this case; the empty result tells the caller that the tool never
  // ran.
  if (run.status == NO_NAMESPACE) return std::nullopt;
  return run;
}

pid_t startTool(const std::string& directory, const std::vector<std::string>& args) {
  std::vector<std::string> all{KELVORA_CATALOGUE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = argumentVector(all);
  // dup2 clears close-on-exec on the copies, so the tool keeps its output while this descriptor
  // closes itself.
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) execTool(directory, argv.data(), nowhere, nowhere, RLIM_INFINITY, nullptr);
  ::close(nowhere);
  // The tool may still be running, or not yet have begun; the caller has to wait for this pid.
  return pid;
}

std::map<std::string, int> reachableWorlds(const std::string& directory) {
  const CatalogueSnapshot catalogue = readCatalogue(openDirectory(directory).get());
  std::map<std::string, int> worlds;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    // Counts the links met on the walk, so an address linked from two places has the value 2.
    if (step.target.kind == LinkKind::World) ++worlds[std::string(trimmedText(step.link->address))];
  });
  return worlds;
}

std::vector<std::string> writeLooseWorlds(const std::string& directory, std::string_view folder,
                                          int count) {
  std::vector<std::string> addresses;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // Padded to five digits, as in W00007.ZZT, so that name order is number order.
    std::snprintf(name, sizeof name, "W%05d.ZZT", i);
    const std::string address = std::string(folder) + "/" + name;
    writeFile(directory + "/" + address, worldBytes("World " + std::to_string(i)));
    addresses.push_back(address);
  }
  return addresses;
}

void linkAddress(const std::string& directory, const std::string& address) {
  const std::string file = directory + "/grec.dat";
  std::ifstream in(file, std::ios::binary);
  const std::string links((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string record = linkRecord("World", 0, address);
  constexpr std::size_t ADDRESS_AT = 32;
  // Steps by the new record's length, taking the file's records to be all that long. Only bytes
  // from 32 on are compared, so a link to the address under another title counts and no second one
  // is added.
  for (std::size_t at = 0; at + record.size() <= links.size(); at += record.size()) {
    if (links.compare(at + ADDRESS_AT, record.size() - ADDRESS_AT, record, ADDRESS_AT) == 0) {
      return;
    }
  }
  // Appending creates the file if there is none; the read above then found no records.
  std::ofstream(file, std::ios::binary | std::ios::app) << record;
}

void limitMemoryToHeldAnd(rlim_t more) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  // The first number in statm is the whole address space in pages: 1000 pages of 4096 bytes and
  // 1048576 more make a limit of 5144576. The hard limit drops too, so call this in a process that
  // can be thrown away.
  const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + more;
  const struct rlimit most { limit, limit };
  ::setrlimit(RLIMIT_AS, &most);
}

int runWatched(const std::function<int()>& body) {
  // Far longer than any of these commands takes; only a wait that never ends reaches it.
  constexpr unsigned WATCHDOG_SECONDS = 30;
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(WATCHDOG_SECONDS);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  // A body stopped by the alarm gives 128 + 14 = 142. Otherwise only the low 8 bits of its result
  // come through, and what it changed in memory stays in the child.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Blocks until no one else holds a flock on the folder, then lets go at once by closing, so the
// caller returns holding no lock. A folder that cannot be opened counts as unlocked.
void awaitUnlocked(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  ::close(fd);
}

int playWithScript(const std::string& directory, const std::string& address,
                   const std::string& script, std::ostream& errors) {
  writeFile(directory + "/game.sh", script);
  PlayOptions options;
  options.address = address;
  // Run through sh, so the script needs no execute permission.
  options.game = "sh " + directory + "/game.sh";
  options.history = false;
  linkAddress(directory, address);
  return runPlay(directory, options, errors);
}

}  // namespace kelvora::testing
