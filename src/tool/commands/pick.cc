#include "tool/commands/pick.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <unordered_set>
#include <vector>

#include "format/cp437.h"
#include "format/failure.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/locked_files.h"
#include "tool/catalogue/snapshot.h"
#include "tool/commands/indexed_worlds.h"
#include "tool/commands/random_play.h"
#include "tool/commands/subcommand.h"
#include "tool/commands/world_home_text.h"

extern char** environ;

namespace kelvora {

namespace {

constexpr int FZF_NO_MATCH = 1;
constexpr int FZF_INTERRUPTED = 130;
constexpr int SIGNAL_STATUS = 128;
constexpr int EXEC_FAILED = 127;
// A title screen is 60 columns by 25 lines. Beside the list when the terminal leaves the list
// 40 columns; on a narrower one (80 by 25) below it, over half the height, where its top
// lines show and the rest scrolls; a message wraps rather than being cut.
constexpr const char* PREVIEW_WINDOW = "right,62,wrap,<102(down,50%,wrap)";

// `text` as one word for a POSIX shell: in single quotes, each quote written as '\''.
std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::optional<std::string> findInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string_view directories = path == nullptr ? "/usr/bin:/bin" : path;
  std::size_t start = 0;
  while (start <= directories.size()) {
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const std::string_view directory = directories.substr(start, end - start);
    const std::string candidate =
        (directory.empty() ? std::string(".") : std::string(directory)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The list as a file in memory, for fzf to read as its standard input at its own pace.
OwnedFd listFile(const std::string& list) {
  OwnedFd fd(::memfd_create("kelvora-pick", MFD_CLOEXEC));
  std::size_t done = 0;
  while (fd.get() >= 0 && done < list.size()) {
    const ssize_t wrote = ::write(fd.get(), list.data() + done, list.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  if (fd.get() < 0 || done < list.size() || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    const int error = errno;
    throw Failure("cannot hold the list of worlds: " + errnoText(error));
  }
  return fd;
}

std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
  std::vector<char*> vector;
  for (std::string& argument : arguments) vector.push_back(argument.data());
  vector.push_back(nullptr);
  return vector;
}

// A program run with the given standard input and output (-1: this program's own) and
// `environment` set over this one's. While it runs, this program ignores the keys that
// interrupt, as system() does: they are the child's to handle.
class Child {
 public:
  Child(std::vector<std::string> arguments, int input, int output,
        const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view text = *variable;
      const auto name = text.substr(0, text.find('=') + 1);
      if (std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& set) { return set.starts_with(name); })) {
        variables.emplace_back(text);
      }
    }
    std::vector<char*> argv = argumentVector(arguments);
    std::vector<char*> envp = argumentVector(variables);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &savedInterrupt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::sigaction(SIGINT, &savedInterrupt_, nullptr);
      ::sigaction(SIGQUIT, &savedQuit_, nullptr);
      if (input >= 0) ::dup2(input, STDIN_FILENO);
      if (output >= 0) ::dup2(output, STDOUT_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(EXEC_FAILED);
    }
    if (pid_ < 0) {
      const int error = errno;
      restoreSignals();
      throw Failure("cannot start " + arguments[0] + ": " + errnoText(error));
    }
  }
  ~Child() {
    if (pid_ > 0) wait();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Its exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    restoreSignals();
    return WIFSIGNALED(status) ? SIGNAL_STATUS + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  void restoreSignals() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }

  pid_t pid_ = -1;
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Between the columns of a line of the list.
constexpr std::size_t PICK_GAP = 2;

// The record number fzf gives back: the first line that begins with digits and a tab. Other
// lines (a query or key printed through the user's own fzf options) are passed over.
std::optional<std::int32_t> chosenRecord(std::string_view output, std::size_t recordCount) {
  while (!output.empty()) {
    const std::size_t end = std::min(output.find('\n'), output.size());
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(std::min(end + 1, output.size()));
    const std::size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || tab > 5) continue;
    std::int32_t record = 0;
    bool digits = true;
    for (const char c : line.substr(0, tab)) {
      digits = digits && c >= '0' && c <= '9';
      record = record * 10 + (c - '0');
    }
    if (digits && record >= 1 && static_cast<std::size_t>(record) <= recordCount) return record;
  }
  return std::nullopt;
}

// fzf's output after a run over the list; nullopt when the prompt was left without a choice.
std::optional<std::string> runFzf(const std::string& fzf, const std::string& list,
                                  const std::string& catalogueDirectory,
                                  const PickOptions& options) {
  const OwnedFd input = listFile(list);
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    const int error = errno;
    throw Failure("cannot start fzf: " + errnoText(error));
  }
  const OwnedFd reading(pipeEnds[0]);
  std::optional<OwnedFd> writing(std::in_place, pipeEnds[1]);
  const std::string preview = previewCommand(options.self, catalogueDirectory);
  std::vector<std::string> arguments = {fzf,
                                        "--delimiter=\t",
                                        "--with-nth=2..",
                                        "--tabstop=1",
                                        "--no-multi",
                                        "--prompt=World> ",
                                        "--preview=" + preview,
                                        std::string("--preview-window=") + PREVIEW_WINDOW};
  if (!options.paths) arguments.emplace_back("--nth=1");
  if (options.filter) arguments.push_back("--filter=" + *options.filter);
  // The preview's quoting is for a POSIX shell, whatever the user's own shell is.
  Child child(arguments, input.get(), writing->get(), {"SHELL=/bin/sh"});
  writing.reset();
  // Read before waiting: fzf's output may be more than a pipe holds.
  const std::string output = readAll(reading.get());
  const int status = child.wait();
  if (status == FZF_INTERRUPTED) return std::nullopt;
  if (status == FZF_NO_MATCH) throw Failure("no world matches");
  if (status != 0) throw Failure("fzf failed with status " + std::to_string(status));
  return output;
}

// The date of a "YYYY-MM-DD HH:MM" time, all the year's digits kept.
std::string dateOf(const std::string& time) {
  return time.substr(0, time.find(' '));
}

// Of one width whatever it says: fzf ranks equal matches by the length of their lines, and a
// world played must rank as it did before.
std::string playsColumn(const PlaySummary& plays) {
  constexpr std::size_t WIDTH = 28;  // "99999 plays, last 2026-12-25"
  constexpr int MOST_SHOWN = 99999;
  std::string text = "never played";
  if (plays.times > 0) {
    const std::string times = std::to_string(std::min(plays.times, MOST_SHOWN));
    text = std::string(5 - times.size(), ' ') + times +
           (plays.times == 1 ? " play,  " : " plays, ") + "last " +
           dateOf(localTimeText(plays.last));
  }
  // Only a year past 9999 makes it longer, and its digits are not cut.
  if (text.size() < WIDTH) text.resize(WIDTH, ' ');
  return text;
}

// Of one width, as the plays' column is, for the same reason; a world that cannot be read (which
// check reports) has it blank.
std::string verdictColumn(const std::optional<SaidOfWorld>& said) {
  constexpr std::size_t WIDTH = 14;  // "loads, damaged"
  std::string text = said ? said->mark : "";
  text.resize(WIDTH, ' ');
  return text;
}

}  // namespace

std::string previewCommand(const std::string& self, const std::string& catalogueDirectory) {
  // fzf puts the line's record number, digits only, for {1}; the rest is quoted here.
  return shellQuoted(self) + " -C " + shellQuoted(catalogueDirectory) +
         " show --color=always --link {1}";
}

std::string pickList(const CatalogueSnapshot& catalogue, const PlayFolders* folders,
                     KeptVerdicts* verdicts, const std::unordered_set<std::string>* only) {
  // A world that "Recently played" lists is listed where the rest of the catalogue has it.
  const std::optional<int> history = findHistory(catalogue);
  std::unordered_set<std::string> elsewhere;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind == LinkKind::World && step.link->category != history) {
      elsewhere.insert(foldCase(trimmedText(step.link->address)));
    }
  });
  struct Listed {
    std::int32_t record;
    const std::string* path;  // of `paths`, which each category's path enters once
  };
  std::vector<Listed> listed;
  std::deque<std::string> paths;
  std::vector<std::string_view> pathOf;  // the walk's path that paths.back() is made of
  std::unordered_set<std::string> seen;
  walkCatalogue(catalogue, [&](const WalkStep& step) {
    if (step.target.kind != LinkKind::World) return;
    const std::string address = foldCase(trimmedText(step.link->address));
    if (step.link->category == history && elsewhere.contains(address)) return;
    if (only != nullptr && !only->contains(address)) return;
    if (!seen.insert(address).second) return;
    if (paths.empty() || pathOf != *step.path) {
      pathOf = *step.path;
      std::string path(MAIN_CATEGORY_NAME);
      for (const std::string_view outer : pathOf) path += " > " + cp437ToUtf8(outer);
      paths.push_back(std::move(path));
    }
    listed.push_back({step.record, &paths.back()});
  });
  // Names first, in a column as wide as the widest: each code page 437 byte is one glyph.
  std::size_t nameColumn = 0;
  for (const Listed& world : listed) {
    nameColumn = std::max(nameColumn, trimmedText(catalogue.link(world.record).name).size());
  }
  std::string list;
  list.reserve(listed.size() * 96);
  for (const Listed& world : listed) {
    const LinkRecord& link = catalogue.link(world.record);
    const std::string_view name = trimmedText(link.name);
    list += std::to_string(world.record);
    list += '\t';
    list += cp437ToUtf8(name);
    // The tab that ends the name's field shows as the last blank of the gap.
    list.append(nameColumn - name.size() + PICK_GAP - 1, ' ');
    list += '\t';
    // Before the path, whose length varies, so that the figures stand in one column.
    if (folders != nullptr) {
      list += playsColumn(folders->plays(trimmedText(link.address)));
      list.append(PICK_GAP, ' ');
    }
    if (verdicts != nullptr) {
      list += verdictColumn(verdicts->said(trimmedText(link.address)));
      list.append(PICK_GAP, ' ');
    }
    list += *world.path;
    list.append(PICK_GAP, ' ');
    list += cp437ToUtf8(trimmedText(link.address));
    list += '\n';
  }
  return list;
}

int runPick(const std::string& catalogueDirectory, const CatalogueSnapshot& catalogue,
            const PickOptions& options, std::ostream& out) {
  const auto fzf = findInPath("fzf");
  if (!fzf) throw Failure("pick needs fzf, which is not installed (Debian package fzf)");
  const PlayFolders folders(catalogueDirectory);
  std::optional<std::unordered_set<std::string>> matching;
  if (options.search) {
    matching = matchingWorlds(catalogueDirectory, catalogue, {*options.search, {}}, std::cerr);
  }
  std::error_code error;
  KeptVerdicts verdicts(std::filesystem::canonical(catalogueDirectory, error).string());
  const std::string list =
      pickList(catalogue, &folders, error ? nullptr : &verdicts, matching ? &*matching : nullptr);
  if (list.empty() && matching) throw Failure("no world holds text that matches the search");
  if (list.empty()) throw Failure("the catalogue lists no world");
  const auto output = runFzf(*fzf, list, catalogueDirectory, options);
  if (!output) return 0;
  const auto record = chosenRecord(*output, catalogue.links.size());
  if (!record) throw Failure("fzf gave back no world of the list");
  const std::string address(trimmedText(catalogue.link(*record).address));
  if (options.filter) sayPlaying(out, trimmedText(catalogue.link(*record).name), address);
  Child play({options.self, "-C", catalogueDirectory, "play", "--", address}, -1, -1);
  return play.wait();
}

std::string selfPath(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) return {path, static_cast<std::size_t>(length)};
  const std::string given = argv0;
  if (given.find('/') != std::string::npos) return given;
  return findInPath(given).value_or(given);
}

Subcommand addPick(CLI::App& app) {
  auto options = std::make_shared<PickOptions>();
  CLI::App* pick =
      app.add_subcommand("pick", "find a world by typing (fzf), see its title screen and play it");
  pick->add_option("--filter", options->filter,
                   "choose without asking: the best match for TEXT, as fzf --filter finds it")
      ->type_name("TEXT");
  pick->add_flag("--paths", options->paths,
                 "match the categories' names and the addresses too, not the names alone");
  pick->add_option("--search", options->search,
                   "list only the worlds that hold text matching QUERY, as search finds it")
      ->type_name("QUERY");
  return {pick, nullptr, [options](const SubcommandContext& context) {
            const CatalogueSnapshot catalogue =
                readCatalogue(openDirectory(context.catalogueDirectory).get());
            options->self = selfPath(context.argv0);
            return runPick(context.catalogueDirectory, catalogue, *options, std::cout);
          }};
}

}  // namespace kelvora
