// What the index keeps of one world: its header and every piece of text a player or an author
// looks for, each with where it stands. Read with the world library as the game reads the
// world; a world whose boards do not decode is known by its header alone, never refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelvora {

// Where a piece of text stands. Stored in the index by these names.
enum class TextPlace {
  BoardName,   // the board's title
  Message,     // the message the board holds
  BoardText,   // a run of text tiles on the board, as a title screen spells its title
  ObjectName,  // an object's "@name" line
  Code,        // a line of an object's program
  Scroll,      // a line of a scroll
};
const char* textPlaceName(TextPlace place);

struct WorldTextLine {
  TextPlace place = TextPlace::BoardName;
  int board = 0;
  int x = 0;  // counted from 1, as the game does; 0 for a board's name or message
  int y = 0;
  // In its program, from 1 (the "@name" line being line 1); the row for text on the board; 0
  // for a board's name or message.
  int line = 0;
  std::string object;  // the object's name, when it has one
  std::string text;    // UTF-8
};

enum class IndexedKind { Zzt, SuperZzt, NotAWorld };

struct WorldText {
  IndexedKind kind = IndexedKind::NotAWorld;
  std::string name;      // the stored name, UTF-8
  int boards = 0;        // as the header counts them, the title screen among them
  bool decoded = false;  // false: known by its header only
  std::vector<WorldTextLine> lines;
};

WorldText worldText(std::span<const unsigned char> bytes);

// Reads and decodes every board as worldText does, and keeps nothing: the floor the index is
// measured against. Returns how many boards decoded.
int decodeOnly(std::span<const unsigned char> bytes);

}  // namespace kelvora
