// A world's high-score list as the game keeps it: NAME.HI for ZZT, NAME.HGS for Super ZZT (NAME
// the world's stored name), written whole by HighScoresSave as a file of one THighScoreList:
// HIGH_SCORE_COUNT entries, each a name (a string of 50 bytes for ZZT, 60 for Super ZZT: a length
// byte and its room) and a score (16-bit signed, low byte first). The Reconstruction of ZZT,
// SRC/GAMEVARS.PAS and HighScoresLoad/HighScoresSave in EDITOR.PAS; the Reconstruction of Super
// ZZT, the same.
//
// The game fills a new list with entries of no name and a score of -1, and its high-score window
// lists only the entries that have a name, as "SCORE  NAME" with the score right-aligned in five
// columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world/header.h"

namespace kelvora {

constexpr std::size_t HIGH_SCORE_COUNT = 30;
constexpr std::string_view ZZT_HIGH_SCORE_EXTENSION = ".HI";
constexpr std::string_view SUPER_ZZT_HIGH_SCORE_EXTENSION = ".HGS";

// The bytes of one entry and of the whole file, for a world of `kind` (Zzt or SuperZzt).
std::size_t highScoreEntrySize(WorldKind kind);
std::size_t highScoreFileSize(WorldKind kind);

struct HighScore {
  std::string name;  // code page 437; empty for an entry the game does not show
  std::int16_t score = -1;
};

// The list in `bytes`, in the file's order; nothing when they are not one whole list of `kind`
// (the game, failing to read it, starts with an empty one).
std::optional<std::vector<HighScore>> readHighScores(std::span<const unsigned char> bytes,
                                                     WorldKind kind);

// The highest score among the entries that have a name; nothing when none has one.
std::optional<std::int16_t> bestScore(const std::vector<HighScore>& list);

}  // namespace kelvora
