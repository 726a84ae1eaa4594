// Collections made byte by byte for the kelvora-catalogue tests (world files, ZIP archives written
// with libzip or by hand), the real binary run in a directory, and what a catalogue reaches.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::testing {

// A whole world file: the type (FF FF, or FE FF for Super ZZT), then the name as a Pascal
// string, its length at 0x1D (0x1B for Super ZZT); a ZZT world's one empty board after the 512
// bytes of the header.
std::string worldBytes(std::string_view name, bool superZzt = false);

// Writes `bytes` to `path`, making the directories on the way.
void writeFile(const std::string& path, std::string_view bytes);

struct ZipEntry {
  std::string name;
  std::string bytes;
};
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);
// An archive of one entry whose headers name the implode method (6), which libzip cannot
// decompress; its data is a few bytes of no meaning.
std::string implodedZip(std::string_view entryName);

struct ToolRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};
// Runs kelvora-catalogue in `directory`, with writes past `fileSizeLimit` bytes refused.
ToolRun runTool(const std::string& directory, const std::vector<std::string>& args,
                rlim_t fileSizeLimit = RLIM_INFINITY);
// As runTool, with `file` (a shared library, say) read as an empty file by the program alone:
// /dev/null bound over it in a mount namespace of the program's own, which no other process
// sees. Nothing where the system gives the test no such namespace.
std::optional<ToolRun> runToolWithFileEmptied(const std::string& file, const std::string& directory,
                                              const std::vector<std::string>& args);
// Starts it in `directory` with its output discarded, for a test that ends it.
pid_t startTool(const std::string& directory, const std::vector<std::string>& args);

// Gives `address` a link of the main category in the catalogue `directory`, unless a link has it
// already: play plays only what a link names.
void linkAddress(const std::string& directory, const std::string& address);

// Limits this process's address space to what it holds now and `more` bytes: for a child that
// is to run out of memory.
void limitMemoryToHeldAnd(rlim_t more);

// Runs `body` in a child process that a watchdog ends (SIGALRM) should it wait for ever, as on a
// FIFO no one writes; its status, or 128 + the signal that ended it.
int runWatched(const std::function<int()>& body);

// Returns once no play, and no game a killed play left running, holds the play folder `folder`.
void awaitUnlocked(const std::string& folder);

// A play of `address` in `directory`, in-process, by a game that runs the shell script `script` in
// the play directory (the world's file as $1), not recorded in Recently played; play's status,
// its messages on `errors`.
int playWithScript(const std::string& directory, const std::string& address,
                   const std::string& script, std::ostream& errors);

// The address of every world link reachable from the main category, and how often it is met.
std::map<std::string, int> reachableWorlds(const std::string& directory);

// `count` loose worlds under `directory`/`folder`, named W00000.ZZT and on; their addresses.
std::vector<std::string> writeLooseWorlds(const std::string& directory, std::string_view folder,
                                          int count);

}  // namespace kelvora::testing
