/*
 * Picks the program that plays a world, builds its command line and runs it to its end.
 * chooseEngine yields a command without the world, or a problem and an empty command;
 * engineCommand completes the former, and runEngine starts it in the play folder and waits. For
 * DOSBox, the settings file must already be in that folder, because the command names it without a
 * path.
 */
#include "tool/play/engine.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "format/failure.h"
#include "tool/play/dosbox_setup.h"

extern char** environ;

namespace kelvora {

namespace {

// Added to the signal number, as shells do: a game ended by SIGKILL, 9, gives 137.
constexpr int SIGNALLED = 128;

// Ignored here while the game runs, which keeps the default: the terminal's interrupt and quit
// keys are the game's, and a closed terminal or a polite kill still lets the world go back.
constexpr std::array<int, 4> IGNORED_SIGNALS = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Restores what the caller changed while the game ran.
class IgnoredWhilePlaying {
 public:
  IgnoredWhilePlaying() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < IGNORED_SIGNALS.size(); ++i) {
      ::sigaction(IGNORED_SIGNALS[i], &ignore, &before_[i]);
    }
  }
  ~IgnoredWhilePlaying() {
    for (std::size_t i = 0; i < IGNORED_SIGNALS.size(); ++i) {
      ::sigaction(IGNORED_SIGNALS[i], &before_[i], nullptr);
    }
  }
  IgnoredWhilePlaying(const IgnoredWhilePlaying&) = delete;
  IgnoredWhilePlaying& operator=(const IgnoredWhilePlaying&) = delete;

 private:
  // The earlier action for each signal, at the same index as in IGNORED_SIGNALS.
  std::array<struct sigaction, IGNORED_SIGNALS.size()> before_{};
};

}  // namespace

std::vector<std::string> commandWords(const std::string& text) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(' ', i)) != std::string::npos) {
    // find gives npos, the largest size_t, for the last word, so min turns it into the text's end.
    // In " zeta86  -t" the words span 1 to 7 and 9 to 11.
    const std::size_t end = std::min(text.find(' ', i), text.size());
    found.push_back(text.substr(i, end - i));
    i = end;
  }
  return found;
}

std::optional<std::string> findOnPath(const std::string& path, const std::string& program) {
  std::size_t start = 0;
  // The last entry leaves start at size + 1, which ends the loop: "/a:/b" has size 5, and start
  // goes 0, 3, 6.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const std::string directory = path.substr(start, end - start);
    start = end + 1;
    // An empty entry, as in "/a::/b", is skipped, not read as the current folder.
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + program;
    struct stat status;
    // Folders usually pass the X_OK test too, hence the check for a regular file. stat follows
    // links, so a link to a program counts.
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

EngineChoice chooseEngine(const std::optional<std::string>& game, const std::string& path,
                          bool hasZztExe) {
  EngineChoice engine;
  // Taken without looking at PATH or hasZztExe.
  if (game && !commandWords(*game).empty()) {
    engine.command = commandWords(*game);
    engine.kind = "KELVORA_GAME";
    return engine;
  }
  // In order of preference. The first one found settles the choice: without zzt.exe the answer is
  // a problem, and the other program is not tried.
  for (const char* program : {"zeta86", "dosbox"}) {
    if (!findOnPath(path, program)) continue;
    engine.kind = program;
    if (!hasZztExe) {
      engine.problem = engine.kind + " is on PATH, but the catalogue has no zzt.exe";
      return engine;
    }
    if (engine.kind == "zeta86") {
      engine.command = {"zeta86", "-t"};
    } else {
      // The play directory is the current one: mounted as ".", its path needs no quoting in
      // DOSBox's shell. -exit would end only a program given as the first argument, which
      // could take none, so the shell is told to exit after the game.
      engine.command = {"dosbox", "-noautoexec", "-c", "mount c .", "-c", "c:", "-c", "zzt.exe"};
    }
    return engine;
  }
  engine.problem = "no game: set KELVORA_GAME, or put zeta86 or dosbox on PATH";
  return engine;
}

std::vector<std::string> engineCommand(const EngineChoice& engine, const std::string& world) {
  std::vector<std::string> command = engine.command;
  if (engine.kind == "dosbox") {
    // The world joins the last word, "zzt.exe", so this must come before "exit" is appended. For
    // CAVES.ZZT the result is: dosbox -conf dosbox.conf -noautoexec -c "mount c ." -c c: -c
    // "zzt.exe CAVES.ZZT" -c exit.
    command.back() += " " + world;
    command.insert(command.end(), {"-c", "exit"});
    command.insert(command.begin() + 1, {"-conf", std::string(DOSBOX_CONFIG_FILE)});
  } else {
    command.push_back(world);
  }
  return command;
}

std::optional<int> runEngine(const std::vector<std::string>& command, int directory,
                             std::string& error, int output) {
  std::vector<char*> argv;
  // The pointers lead into the strings of `command`, which must hold at least the program's name.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addfchdir_np(&actions, directory);
  // The copies made by dup2 lack the close-on-exec flag, so the log reaches the game although its
  // own descriptor was opened with O_CLOEXEC.
  if (output >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  }
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  // Ignored signals stay ignored across an exec, so the child has to be told to reset them.
  for (const int number : IGNORED_SIGNALS) ::sigaddset(&defaults, number);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // Set before the spawn, so that no signal slips in between, and undone on every return below.
  IgnoredWhilePlaying ignored;
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself.
  if (spawned != 0) {
    error = errnoText(spawned);
    return std::nullopt;
  }
  int status = 0;
  // A signal handled elsewhere in the process can interrupt the wait; the game is still running
  // then, so it is resumed.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      error = errnoText(errno);
      return std::nullopt;
    }
  }
  if (WIFSIGNALED(status)) return SIGNALLED + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace kelvora
