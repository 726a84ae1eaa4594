/*
 * Turns a gallery's state and a world's view into text and back. galleryStateText writes lines of
 * tab-separated fields in a fixed order: the header, the two stamps, the file and home lines, then
 * the worlds and pages. That order lets stateStillHolds compare the leading lines with the present
 * stamps and stop at the first world or page line, while parseGalleryState reads the whole text
 * and skips those stamp lines. A change to the order or number of fields must be made in the
 * writer and in both readers. The view file is JSON and is handled apart from the state.
 */
#include "tool/gallery/gallery_state.h"

#include <charconv>
#include <sstream>

namespace kelvora {

namespace {

// Made new whenever what the gallery draws or writes changes, so that a gallery written by an
// older program is drawn again whole.
constexpr std::string_view STATE_HEADER = "kelvora-gallery 5";

// A field may hold any byte of a file name: tab, line feed and backslash are escaped.
std::string escaped(std::string_view field) {
  std::string out;
  for (const char c : field) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// Reads left to right, taking each backslash together with the character after it, so an escaped
// backslash followed by a plain t comes back as those two characters and not as a tab. A lone
// backslash at the very end is kept as it is.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[++i];
    out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
  }
  return out;
}

// Always gives at least one part, an empty one for an empty line, so callers may look at parts[0]
// unchecked. The parts are views into the line and still escaped; they must not outlive its text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return parts;
    start = tab + 1;
  }
}

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "12x" is refused by the test of end, while an empty or out-of-range text is refused by the
// error.
template <typename Number>
bool parsed(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// Takes exactly five numbers in the order identityText writes them. On failure the identity may be
// partly filled, so it is of use only when this returns true.
bool parsedIdentity(std::string_view text, FileIdentity& identity) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string_view::npos;
       start = colon + 1) {
    parts.push_back(text.substr(start, colon - start));
  }
  parts.push_back(text.substr(start));
  return parts.size() == 5 && parsed(parts[0], identity.device) &&
         parsed(parts[1], identity.inode) && parsed(parts[2], identity.size) &&
         parsed(parts[3], identity.modified) && parsed(parts[4], identity.changed);
}

// Names shown are UTF-8 made from code page 437, which holds no control character: one of them
// ends each item of a list in a field, so that an empty item is kept too.
constexpr char ITEM_END = '\x1f';

// Only ended items count: an empty text gives no items, a lone ITEM_END gives one empty item, and
// anything after the last ITEM_END is dropped.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(ITEM_END, start)) != std::string_view::npos;
       start = end + 1) {
    items.emplace_back(text.substr(start, end - start));
  }
  return items;
}

std::string joinedList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + ITEM_END;
  return text;
}

// The lines a run checks before anything else, each naming what it stamps.
constexpr std::string_view FILE_LINE = "file";
constexpr std::string_view HOME_LINE = "home";
constexpr std::string_view UNREAD_LINE = "unread";

}  // namespace

std::string identityText(const FileIdentity& identity) {
  return std::to_string(identity.device) + ":" + std::to_string(identity.inode) + ":" +
         std::to_string(identity.size) + ":" + std::to_string(identity.modified) + ":" +
         std::to_string(identity.changed);
}

// The first three lines are known by their position, the later ones by their first field. Nothing
// here builds a GalleryState, and the first difference ends the check.
std::optional<int> stateStillHolds(std::string_view text, const CurrentStamps& stamps) {
  std::size_t start = 0;
  int line = 0;
  int files = 0;
  while (start < text.size()) {
    // A last line without a line feed ends at the end of the text; start then passes the size and
    // the loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::vector<std::string_view> parts = fields(text.substr(start, end - start));
    start = end + 1;
    switch (line++) {
      case 0:
        if (parts.size() != 1 || parts[0] != STATE_HEADER) return std::nullopt;
        continue;
      case 1:
        if (parts.size() != 2 || parts[0] != "catalogue" || unescaped(parts[1]) != stamps.catalogue)
          return std::nullopt;
        continue;
      case 2:
        if (parts.size() != 2 || parts[0] != "play" || unescaped(parts[1]) != stamps.play)
          return std::nullopt;
        continue;
      default:
        break;
    }
    if (parts[0] == FILE_LINE && parts.size() == 3) {
      FileIdentity kept;
      // A file that is gone gives an empty optional, which never equals the kept identity, so it
      // counts as a change.
      if (!parsedIdentity(parts[2], kept) || stamps.fileIdentity(unescaped(parts[1])) != kept) {
        return std::nullopt;
      }
      ++files;
    } else if (parts[0] == HOME_LINE && parts.size() == 3) {
      std::uint32_t stamp = 0;
      if (!parsed(parts[2], stamp) || stamps.homeStamp(unescaped(parts[1])) != stamp)
        return std::nullopt;
    } else {
      // A world that could not be read is tried again at every run.
      if (parts[0] == UNREAD_LINE) return std::nullopt;
      // The first world or page line ends the check. The writer gives each world that has a file
      // one file line, even when several share an archive, and an unread world has already
      // returned nothing, so the count of file lines is the count of worlds.
      return files;
    }
  }
  // The text ended before any world or page line, as an empty or cut-off one does, so it is not
  // taken as holding.
  return std::nullopt;
}

// One bad line gives up the whole state, not just that line, so a caller never gets a partly read
// one.
GalleryState parseGalleryState(std::string_view text) {
  GalleryState state;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != STATE_HEADER) return {};
      first = false;
      continue;
    }
    const std::vector<std::string_view> parts = fields(line);
    if (parts[0] == "catalogue" && parts.size() == 2) {
      state.catalogueStamp = unescaped(parts[1]);
    } else if (parts[0] == "play" && parts.size() == 2) {
      state.playStamp = unescaped(parts[1]);
    } else if (parts[0] == FILE_LINE || parts[0] == HOME_LINE || parts[0] == UNREAD_LINE) {
      continue;  // the world lines say it all again
    } else if (parts[0] == "world" && parts.size() == 16) {
      KeptWorld world;
      world.address = unescaped(parts[2]);
      world.file = unescaped(parts[3]);
      WorldView& card = world.card;
      int titleDrawn = 0;
      if (!parsedIdentity(parts[4], world.identity) || !parsed(parts[5], world.checksum) ||
          !parsed(parts[6], world.homeStamp) || !parsed(parts[10], card.boardCount) ||
          !parsed(parts[11], titleDrawn) || !parsed(parts[14], card.pictureWidth) ||
          !parsed(parts[15], card.pictureHeight)) {
        return {};
      }
      // Lists are joined first and escaped after, so they are unescaped before they are split.
      world.pictures = splitList(unescaped(parts[7]));
      card.checksum = world.checksum;
      card.name = unescaped(parts[8]);
      const std::vector<std::string> kindAndVerdict = splitList(unescaped(parts[9]));
      if (kindAndVerdict.size() != 2) return {};
      card.kind = kindAndVerdict[0];
      card.verdict = kindAndVerdict[1];
      int number = 0;
      world.homeFolder = unescaped(parts[13]);
      for (std::string& name : splitList(unescaped(parts[12]))) {
        BoardSummary board;
        board.number = number++;
        board.name = std::move(name);
        card.boards.push_back(std::move(board));
      }
      // Only the first board's drawn flag is kept in the state; the other boards keep their
      // default.
      if (!card.boards.empty()) card.boards.front().drawn = titleDrawn != 0;
      state.worlds.emplace(unescaped(parts[1]), std::move(world));
    } else if (parts[0] == "page" && parts.size() == 3) {
      std::uint32_t checksum = 0;
      if (!parsed(parts[2], checksum)) return {};
      state.pages.emplace(unescaped(parts[1]), checksum);
    } else {
      return {};
    }
  }
  return state;
}

// The maps are walked in key order, so equal states give equal text.
std::string galleryStateText(const GalleryState& state) {
  std::string text = std::string(STATE_HEADER) + "\n";
  text += "catalogue\t" + escaped(state.catalogueStamp) + "\n";
  text += "play\t" + escaped(state.playStamp) + "\n";
  bool unread = false;
  for (const auto& [id, world] : state.worlds) {
    unread = unread || world.file.empty();
    if (!world.file.empty()) {
      text += std::string(FILE_LINE) + "\t" + escaped(world.file) + "\t" +
              identityText(world.identity) + "\n";
    }
    if (!world.homeFolder.empty()) {
      text += std::string(HOME_LINE) + "\t" + escaped(world.homeFolder) + "\t" +
              std::to_string(world.homeStamp) + "\n";
    }
  }
  // One line stands for all unread worlds. It must come before the world lines, where
  // stateStillHolds stops reading.
  if (unread) text += std::string(UNREAD_LINE) + "\n";
  for (const auto& [id, world] : state.worlds) {
    const WorldView& card = world.card;
    std::vector<std::string> boards;
    for (const BoardSummary& board : card.boards) boards.push_back(board.name);
    const bool titleDrawn = !card.boards.empty() && card.boards.front().drawn;
    text += "world\t" + escaped(id) + "\t" + escaped(world.address) + "\t" + escaped(world.file) +
            "\t" + identityText(world.identity) + "\t" + std::to_string(world.checksum) + "\t" +
            std::to_string(world.homeStamp) + "\t" + escaped(joinedList(world.pictures)) + "\t" +
            escaped(card.name) + "\t" + escaped(joinedList({card.kind, card.verdict})) + "\t" +
            std::to_string(card.boardCount) + "\t" + (titleDrawn ? "1" : "0") + "\t" +
            escaped(joinedList(boards)) + "\t" + escaped(world.homeFolder) + "\t" +
            std::to_string(card.pictureWidth) + "\t" + std::to_string(card.pictureHeight) + "\n";
  }
  for (const auto& [file, checksum] : state.pages) {
    text += "page\t" + escaped(file) + "\t" + std::to_string(checksum) + "\n";
  }
  return text;
}

// The strings must be UTF-8, since dump throws on any other bytes.
std::string viewFileText(const WorldView& view, const std::vector<std::string>& pictures) {
  return nlohmann::json{{"view", viewJson(view)}, {"pictures", pictures}}.dump();
}

// Broken JSON, a missing key or a value of the wrong type all give nothing. The pictures are set
// before the view is read, so they may be changed even then.
std::optional<WorldView> parseViewFile(std::string_view text, std::vector<std::string>& pictures) {
  try {
    const nlohmann::json json = nlohmann::json::parse(text);
    pictures = json.at("pictures").get<std::vector<std::string>>();
    return viewFromJson(json.at("view"));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kelvora
