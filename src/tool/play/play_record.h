// A world's play record: PLAY_RECORD_FILE in its play directory, one line per play, appended when
// the play ends and never rewritten:
//
//   2026-12-25T18:24:30Z 754 0 back
//
// the start in ISO 8601 UTC, the whole seconds the game ran, the engine's exit status (128 + the
// signal that ended it) and what became of the world: "back" (changed and written back),
// "unchanged", or "kept" (changed but not written back; kept in the play directory). Each line
// goes in one write to a file opened for appending and is flushed before play ends, so a crash
// loses at most the line being written; a reader skips a line without its end, or one it cannot
// read, and the next play starts a line of its own after it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

constexpr std::string_view PLAY_RECORD_FILE = "plays.log";

enum class WorldOutcome { Back, Unchanged, Kept };

struct PlayLine {
  std::time_t start = 0;
  std::int64_t seconds = 0;
  int status = 0;
  WorldOutcome outcome = WorldOutcome::Unchanged;
};

// The line for `play`, its end included.
std::string playLineText(const PlayLine& play);

// Appends `play` to the record in the directory `directoryFd` holds open (made when missing) and
// flushes it to the disk. Nothing, or why it could not.
std::optional<std::string> appendPlayLine(int directoryFd, const PlayLine& play);

struct PlaySummary {
  int times = 0;
  std::string last;  // the start of the newest play, as the record writes it; empty when none
  std::int64_t seconds = 0;
};

// What the lines of a record say, the lines it cannot read left out.
PlaySummary summarisePlays(std::string_view record);

// The summary of the record in `directory`; none played when it is missing or unreadable.
PlaySummary readPlaySummary(const std::string& directory);

// `time` in ISO 8601 UTC, to the second: "2026-12-25T18:24:30Z".
std::string isoTime(std::time_t time);

// "1h 02m 05s", "2m 05s", "5s".
std::string durationText(std::int64_t seconds);

}  // namespace kelvora
