// A world's home in words, for info: its play directory, how often and how long it was played,
// its saved games with what each holds, and its high-score lists as the game shows them.
#pragma once

#include <ctime>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "tool/play/world_home.h"

namespace kelvora {

void printWorldHome(std::ostream& out, const std::string& catalogueDirectory,
                    std::string_view address);

// "3 times, last 2026-12-25 19:24, 1h 02m 05s in all" (local time), or "never".
std::string playedText(const PlaySummary& plays);

// A moment as people read it: local time, to the minute, "2026-12-25 19:24". Files and JSON
// keep UTC; these are for the eye.
std::string localTimeText(std::time_t time);
// The same of an ISO 8601 UTC time as play records write it; one it cannot read, as it is.
std::string localTimeText(std::string_view isoUtc);

// What a saved game holds: "board 3 (Cave), health 80, ammo 12, gems 5, torches 2, score 340,
// keys: blue red", the board's name when it is given.
std::string saveContents(const WorldState& state,
                         const std::optional<std::string>& boardName = std::nullopt);

}  // namespace kelvora
