/*
 * Puts load verdicts into words and keeps them between runs in a file of tab-separated lines. The
 * constructor of KeptVerdicts fills a map from that file, keyed by address. said answers from the
 * map while the world's file still has the recorded identity, and judges the world again
 * otherwise; keep adds a verdict reached elsewhere. Both change the map in memory, and save is
 * what writes it out.
 */
#include "tool/catalogue/world_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "format/failure.h"
#include "format/records.h"
#include "tool/catalogue/file_bytes.h"
#include "tool/catalogue/history.h"
#include "tool/catalogue/launch_address.h"
#include "tool/catalogue/world_source.h"
#include "world/verdict.h"

namespace kelvora {

std::optional<std::string> worldLoadProblem(std::span<const unsigned char> bytes,
                                            const std::string& label) {
  const auto verdict = worldVerdict(bytes);
  if (!verdict || verdict->load != LoadVerdict::CannotLoad) return std::nullopt;
  return label + ": " + verdict->words();
}

std::string verdictMark(const std::optional<WorldVerdict>& verdict) {
  if (!verdict) return "";
  // Tested before the load state, so a world for another engine gets this mark whatever its load
  // verdict is.
  if (verdict->anotherEngine) return "other engine";
  switch (verdict->load) {
    case LoadVerdict::AsStored:
      return "";
    case LoadVerdict::ReadsPast:
      return "loads, damaged";
    case LoadVerdict::CannotLoad:
      return "will not load";
  }
  // Reached only by a value outside the cases above. Without a default case, a compiler can warn
  // when LoadVerdict gains a value this switch does not handle.
  return "";
}

namespace {

// Some hundred thousand worlds; a bigger file is not read.
constexpr std::uint64_t VERDICTS_READ = 64 << 20;
constexpr unsigned VERDICTS_MODE = 0644;

}  // namespace

// Whatever goes wrong here leaves the map empty or partly filled and throws no Failure for an
// unreadable file; said then judges worlds as they are asked for.
KeptVerdicts::KeptVerdicts(std::string catalogueDirectory)
    : directory_(std::move(catalogueDirectory)) {
  const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  // Never a link followed, nor a FIFO waited on: only a regular file is read.
  const int fd = ::openat(directory, VERDICTS_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(directory);
  struct stat status {};
  if (fd < 0) return;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return;
  }
  std::optional<Bytes> bytes;
  try {
    bytes = readFileBytesFrom(fd, VERDICTS_FILE, VERDICTS_READ);
  } catch (const Failure&) {
    // Unread, it only leaves the verdicts unknown.
  }
  if (!bytes) return;
  // Each line: the file's identity, a tab, the address, a tab, the words. No address holds a
  // tab or a line's end: the launch refuses control bytes.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::size_t start = 0;
  while (start < text.size()) {
    // find gives npos when no line end is left; min turns that into the text's size, which the
    // test below recognises.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (end == text.size()) break;  // a last line without its end was cut short
    // The identity, the address, the mark and the words, between tabs.
    std::array<std::string_view, 4> fields;
    std::size_t from = 0;
    bool whole = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // The first three fields each need a tab after them; the last takes the rest of the line. A
      // line with two tabs therefore fails at the third field and is skipped, while one ending in
      // two tabs has an empty mark and empty words.
      const std::size_t tab = i + 1 < fields.size() ? line.find('\t', from) : line.size();
      if (tab == std::string_view::npos) {
        whole = false;
        break;
      }
      fields[i] = line.substr(from, tab - from);
      from = tab + 1;
    }
    if (!whole) continue;
    // The views point into `bytes`, which ends with the constructor, so the map gets copies. A
    // later line for the same address replaces the earlier one.
    kept_[std::string(fields[1])] = {std::string(fields[0]),
                                     {std::string(fields[2]), std::string(fields[3])}};
  }
}

// A world in an archive gets the archive's identity, so a change anywhere in the archive makes the
// verdicts of all its worlds stale. An address that is refused has none, and so is neither judged
// nor kept.
std::optional<std::string> KeptVerdicts::identity(std::string_view address) const {
  const std::string_view text = withoutTrailingBlanks(address);
  if (playedAddressProblem(text)) return std::nullopt;
  const WorldLaunch launch = worldLaunch(fixedField<ADDRESS_WIDTH>(text));
  if (launch.refusal) return std::nullopt;
  const std::string& relative = launch.archive.empty() ? launch.world : launch.archive;
  struct stat status {};
  // As stored first, which is how nearly every address names its file; else as the launch
  // finds it.
  if (::stat((directory_ + "/" + relative).c_str(), &status) != 0) {
    const LaunchFile file = launchFile(directory_, relative, "world");
    if (file.problem || ::stat(file.path.c_str(), &status) != 0) return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  return verdictKeyOf(status);
}

// Five numbers with blanks between: device 5, inode 77, size 300 and times 10 and 20 give "5 77
// 300 10 20". It must hold no tab or line end, as it is the first field of a line in the kept
// file.
std::string verdictKeyOf(const struct stat& status) {
  const FileIdentity id = identityOf(status);
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
         std::to_string(id.size) + " " + std::to_string(id.modified) + " " +
         std::to_string(id.changed);
}

std::optional<SaidOfWorld> KeptVerdicts::said(std::string_view address) {
  // Measured before the world is read. If the file is replaced in between, the verdict is held
  // under the old identity, which will not match at the next call.
  const auto id = identity(address);
  if (!id) return std::nullopt;
  const std::string_view stored = withoutTrailingBlanks(address);
  // std::less<> lets the map be searched with a string_view, without building a string for each
  // lookup.
  const auto found = kept_.find(stored);
  if (found != kept_.end() && found->second.identity == *id) return found->second.said;
  try {
    const auto verdict = worldVerdict(readWorldBytes(directory_, address));
    // No verdict gives an empty mark and empty words, the same as a world loaded as stored, and is
    // held like any other answer.
    SaidOfWorld judged{verdictMark(verdict), verdict ? verdict->words() : ""};
    kept_[std::string(stored)] = {*id, judged};
    return judged;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

void KeptVerdicts::keep(std::string_view address, SaidOfWorld said, const std::string& judged) {
  const auto id = identity(address);
  // An identity that is gone or different leaves whatever the map already holds for this address
  // untouched.
  if (!id || *id != judged) return;
  kept_[std::string(withoutTrailingBlanks(address))] = {*id, std::move(said)};
}

bool KeptVerdicts::save() const {
  std::string text;
  for (const auto& [address, kept] : kept_) {
    // The order of fields must match the one the constructor reads. The line end matters on the
    // last line too, as a line without it is taken as cut short and dropped.
    text += kept.identity + '\t' + address + '\t' + kept.said.mark + '\t' + kept.said.words + '\n';
  }
  const int directory = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  const int error = replaceFileAt(directory, VERDICTS_FILE, Bytes(text.begin(), text.end()),
                                  VERDICTS_MODE, false);
  ::close(directory);
  return error == 0;
}

}  // namespace kelvora
