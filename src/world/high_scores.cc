/*
 * Decodes a high-score file held in memory into entries, with every offset and size derived from
 * the name room of the world's kind, and picks the best named score.
 */
#include "world/high_scores.h"

#include <algorithm>

namespace kelvora {

namespace {

constexpr std::size_t ZZT_NAME_ROOM = 50;
constexpr std::size_t SUPER_ZZT_NAME_ROOM = 60;
constexpr std::size_t SCORE_SIZE = 2;

std::size_t nameRoom(WorldKind kind) {
  return kind == WorldKind::SuperZzt ? SUPER_ZZT_NAME_ROOM : ZZT_NAME_ROOM;
}

}  // namespace

std::size_t highScoreEntrySize(WorldKind kind) {
  // 53 bytes for ZZT (1 + 50 + 2), 63 for Super ZZT.
  return 1 + nameRoom(kind) + SCORE_SIZE;
}

std::size_t highScoreFileSize(WorldKind kind) {
  return HIGH_SCORE_COUNT * highScoreEntrySize(kind);
}

std::optional<std::vector<HighScore>> readHighScores(std::span<const unsigned char> bytes,
                                                     WorldKind kind) {
  // NotAWorld must be turned away here, since nameRoom would give it ZZT's room; the exact size
  // keeps every read below in bounds.
  if (kind == WorldKind::NotAWorld || bytes.size() != highScoreFileSize(kind)) return std::nullopt;
  const std::size_t room = nameRoom(kind);
  std::vector<HighScore> list;
  for (std::size_t i = 0; i < HIGH_SCORE_COUNT; ++i) {
    const auto entry = bytes.subspan(i * highScoreEntrySize(kind), highScoreEntrySize(kind));
    HighScore score;
    // A length byte of 200 in a ZZT entry is cut to 50, so the name cannot run into the score.
    const std::size_t length = std::min<std::size_t>(entry[0], room);
    score.name.assign(reinterpret_cast<const char*>(entry.data() + 1), length);
    // The score follows the whole room, however short the name; bytes FF FF give -1.
    score.score = static_cast<std::int16_t>(entry[1 + room] | entry[2 + room] << 8);
    list.push_back(std::move(score));
  }
  return list;
}

std::optional<std::int16_t> bestScore(const std::vector<HighScore>& list) {
  std::optional<std::int16_t> best;
  for (const HighScore& entry : list) {
    if (!entry.name.empty() && (!best || entry.score > *best)) best = entry.score;
  }
  return best;
}

}  // namespace kelvora
