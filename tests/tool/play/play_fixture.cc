/*
 * Starts plays of the real program, waits for them, and reads back what they left in archives.
 * HeldGames puts a shell script and FIFOs in its control directory and names the script in
 * KELVORA_GAME, so it must be built before startPlay forks, as the child inherits the environment.
 * A held game then writes to the ready FIFO, which awaitRunning reads, and blocks on its own go
 * FIFO until release writes there. finish comes last: it reaps the process and takes its messages
 * from the temporary file startPlay made.
 */
#include "tool/play/play_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tool/catalogue/archive_entry.h"

namespace kelvora::testing {

std::string world(std::string_view name, std::string_view body) {
  return worldBytes(name) + std::string(body);
}

std::string entryOf(const std::string& archive, const std::string& name) {
  int code = 0;
  // The consistency check makes a damaged archive fail to open, so it comes back as "<not an
  // archive>" rather than as a missing entry.
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (zip == nullptr) return "<not an archive>";
  const EntryChoice choice = findEntry(zip, name);
  std::string text = "<no entry>";
  if (choice.found) {
    const Bytes bytes = readEntry(zip, choice, archive);
    text.assign(bytes.begin(), bytes.end());
  }
  zip_discard(zip);
  return text;
}

std::string messages(std::string_view lines) {
  std::string expected;
  for (std::size_t start = 0; start < lines.size();) {
    // Each line must end in a newline, because end is one past it: "a\nb\n" is cut at 2 and 4.
    const std::size_t end = lines.find('\n', start) + 1;
    expected += "kelvora-catalogue: " + std::string(lines.substr(start, end - start));
    start = end;
  }
  return expected;
}

StartedPlay startPlay(const std::string& directory, const std::string& address, rlim_t killedAt) {
  linkAddress(directory, address);
  StartedPlay play;
  char errorFile[] = "/tmp/kelvora-play-err-XXXXXX";
  const int err = ::mkostemp(errorFile, O_CLOEXEC);
  if (err < 0) throw std::runtime_error("cannot make a file for the messages");
  play.errorFile = errorFile;
  std::vector<std::string> args{KELVORA_CATALOGUE, "play", "--", address};
  // The argument array is built before the fork, since the child must not allocate; it points into
  // args, which must not change until the exec.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  play.pid = ::fork();
  if (play.pid == 0) {
    // Between fork and exec: nothing but system calls.
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Just the soft limit is lowered. The hard limit read above stays, which lets the game raise
    // its own.
    limit.rlim_cur = killedAt;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(nowhere);
  ::close(err);
  return play;
}

ToolRun finish(const StartedPlay& play) {
  ToolRun run;
  int status = 0;
  while (::waitpid(play.pid, &status, 0) < 0) {
  }
  // A play ended by SIGKILL gives 128 + 9 = 137, the form a shell reports.
  run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  std::ifstream in(play.errorFile, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  run.err = bytes.str();
  ::unlink(play.errorFile.c_str());
  return run;
}

HeldGames::HeldGames(const std::vector<std::string>& held, std::string_view more) {
  const std::string control = control_.path();
  if (::mkfifo((control + "/ready").c_str(), 0600) != 0) throw std::runtime_error("no FIFO");
  for (const std::string& name : held) {
    if (::mkfifo((control + "/go-" + name).c_str(), 0600) != 0) {
      throw std::runtime_error("no FIFO");
    }
  }
  // A world played a second time is not held: mkdir tells the first play from the others.
  writeFile(control + "/game.sh",
            "echo \"played by $$\" >>\"$1\"\n"
            "if [ -p '" +
                control + "/go-'\"$1\" ] && mkdir '" + control +
                "/held-'\"$1\" "
                "2>/dev/null; then\n"
                "  echo \"$1\" >'" +
                control +
                "/ready'\n"
                "  read line <'" +
                control +
                "/go-'\"$1\"\n"
                "fi\n" +
                std::string(more));
  ::setenv("KELVORA_GAME", ("sh " + control + "/game.sh").c_str(), 1);
  ::setenv("KELVORA_HISTORY", "0", 1);
}

HeldGames::~HeldGames() {
  ::unsetenv("KELVORA_GAME");
  ::unsetenv("KELVORA_HISTORY");
}

void HeldGames::awaitRunning(int count) {
  std::string line;
  // A reader meets end of file once the last writer closes, so the FIFO is opened again until
  // enough lines have come.
  while (count > 0) {
    // Opening blocks until a game opens it to write; each game writes one line.
    std::ifstream ready(control_.pathOf("ready"));
    while (count > 0 && std::getline(ready, line)) --count;
  }
}

void HeldGames::release(const std::string& placed) {
  // This open waits until the game has its go FIFO open for reading.
  std::ofstream go(control_.pathOf("go-" + placed));
  go << "go\n";
}

}  // namespace kelvora::testing
