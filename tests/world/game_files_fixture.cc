/*
 * Builds saved-game headers and high-score lists as byte strings, for ZZT and for Super ZZT. Small
 * writers append integers, flags and fixed-room strings to one growing string, so the order of the
 * calls is the file's layout: swapping two calls or dropping a filler shifts the fields that
 * follow. The Super ZZT flag picks the fields, string widths and header size. Callers get the
 * bytes back and nothing goes to disk.
 */
#include "world/game_files_fixture.h"

#include <stdexcept>

namespace kelvora::testing {

namespace {

constexpr std::size_t ZZT_HEADER = 512;         // WorldSave: BlockWrite(f, IoTmpBuf^, 512)
constexpr std::size_t SUPER_ZZT_HEADER = 1024;  // WORLD_FILE_HEADER_SIZE
constexpr std::size_t WORLD_NAME = 20;          // string[20]
constexpr int ZZT_FLAGS = 10;                   // MAX_FLAG
constexpr int SUPER_ZZT_FLAGS = 16;
constexpr std::size_t ZZT_PAD = 14;        // unkPad: array[0 .. 13] of byte
constexpr std::size_t SUPER_ZZT_PAD = 12;  // unk3: array[387 .. 398] of byte
constexpr int ENTRIES = 30;                // HIGH_SCORE_COUNT
constexpr std::size_t ZZT_SCORE_NAME = 50;
constexpr std::size_t SUPER_ZZT_SCORE_NAME = 60;

// The low byte goes first whatever the host's own order: -2 becomes FE FF.
void integer(std::string& out, std::int16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void boolean(std::string& out, bool value) {
  out += static_cast<char>(value ? 1 : 0);
}

// A Pascal string[room]: its length byte, then room bytes.
void pascalString(std::string& out, const std::string& text, std::size_t room) {
  // A longer text would push the following fields out of place, so it is refused before a byte is
  // appended.
  if (text.size() > room) throw std::invalid_argument("longer than its string");
  out += static_cast<char>(text.size());
  out += text;
  out.append(room - text.size(), '\0');
}

}  // namespace

std::string savedGameBytes(const GameInfo& info, const std::string& boards) {
  std::string out;
  integer(out, info.superZzt ? -2 : -1);  // the version WorldSave writes first
  integer(out, info.lastBoard);           // World.BoardCount
  // TWorldInfo
  integer(out, info.ammo);
  integer(out, info.gems);
  for (const bool key : info.keys) boolean(out, key);
  integer(out, info.health);
  integer(out, info.currentBoard);
  if (info.superZzt) {
    integer(out, 0);  // unk1
    integer(out, info.energizerTicks);
    integer(out, 0);  // unk2
  } else {
    integer(out, info.torches);
    integer(out, info.torchTicks);
    integer(out, info.energizerTicks);
    integer(out, 0);  // unk1
  }
  integer(out, info.score);
  pascalString(out, info.name, WORLD_NAME);
  for (int i = 0; i < (info.superZzt ? SUPER_ZZT_FLAGS : ZZT_FLAGS); ++i) {
    pascalString(out, "", WORLD_NAME);
  }
  integer(out, info.boardTimeSec);
  integer(out, 0);  // BoardTimeHsec
  boolean(out, info.isSave);
  if (info.superZzt) {
    integer(out, info.stonesOfPower);
    out.append(SUPER_ZZT_PAD, '\0');
  } else {
    out.append(ZZT_PAD, '\0');
  }
  // The fields come to 279 bytes for ZZT and 403 for Super ZZT; zeros fill the rest, so the boards
  // start at exactly 512 or 1024.
  out.resize(info.superZzt ? SUPER_ZZT_HEADER : ZZT_HEADER, '\0');
  return out + boards;
}

std::string highScoreBytes(const std::vector<std::pair<std::string, std::int16_t>>& named,
                           bool superZzt) {
  std::string out;
  for (int i = 0; i < ENTRIES; ++i) {
    // Names past the thirtieth are dropped, so the size is fixed: for ZZT 30 * (1 + 50 + 2) = 1590
    // bytes.
    const bool has = static_cast<std::size_t>(i) < named.size();
    pascalString(out, has ? named[static_cast<std::size_t>(i)].first : "",
                 superZzt ? SUPER_ZZT_SCORE_NAME : ZZT_SCORE_NAME);
    integer(out, has ? named[static_cast<std::size_t>(i)].second : -1);
  }
  return out;
}

}  // namespace kelvora::testing
