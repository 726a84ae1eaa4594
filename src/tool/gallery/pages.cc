/*
 * Builds whole HTML pages as strings: categoryPage lists the links, cards and worlds of a
 * category, worldPage shows one world with its boards, saves, scores and texts. The helpers above
 * them return either finished markup or plain words, and the two page functions join the markup
 * between pageStart and PAGE_END. Plain words (worldTitle, verdictText, playedText, savesText,
 * searchText, shellQuoted) are escaped where they are joined to markup, once; escaping them
 * earlier as well would show the references themselves. Links inside a world's page rest on the
 * ids board-N that boardSection writes.
 */
#include "tool/gallery/pages.h"

#include <ctime>

#include "format/cp437.h"
#include "tool/gallery/html.h"
#include "tool/play/play_record.h"
#include "world/saved_game.h"

namespace kelvora {

namespace {

// ASCII folded to lower case, as the script folds what is typed into the filter.
std::string foldedForSearch(std::string text) {
  // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so none falls between A and Z
  // and the text stays valid UTF-8; an accented capital is left as it is.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Takes the title as plain text and escapes it here. The script is deferred, so it runs once the
// whole page is parsed and finds the elements below it. The body is left open for the caller.
std::string pageStart(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         htmlEscaped(title) + "</title>\n<link rel=\"stylesheet\" href=\"" +
         std::string(STYLE_FILE) + "\">\n<script src=\"" + std::string(SCRIPT_FILE) +
         "\" defer></script>\n</head>\n<body>\n";
}

// Closes just what pageStart opened; the page functions open and close <main> themselves.
const std::string PAGE_END = "</body>\n</html>\n";

// Gives a relative URL such as pictures/ID/03.png. The id is encoded as one path segment, so a
// slash in it becomes %2F and cannot start another folder. The result holds no character that HTML
// would need escaped.
std::string pictureSource(const WorldEntry& world, int board, bool lit) {
  return std::string(PICTURE_FOLDER) + "/" + urlEncoded(world.id) + "/" +
         boardPictureName(board, lit);
}

// Every <img> is given its picture's size, so that a page keeps its layout while they load.
std::string picture(const WorldView& view, const std::string& source, const std::string& alt,
                    const std::string& id, bool lazy) {
  // Only alt is escaped here: source and id go in as given, so callers pass a pictureSource result
  // and an id made of fixed letters and a number. An empty id leaves the attribute out.
  std::string html = "<img";
  if (!id.empty()) html += " id=\"" + id + "\"";
  html += " src=\"" + source + "\" width=\"" + std::to_string(view.pictureWidth) + "\" height=\"" +
          std::to_string(view.pictureHeight) + "\" alt=\"" + htmlEscaped(alt) + "\"";
  if (lazy) html += " loading=\"lazy\" decoding=\"async\"";
  return html + ">";
}

// The catalogue's name for the link wins, then the name stored in the world, then its address. The
// result is plain text, not yet escaped.
std::string worldTitle(const WorldEntry& world, const std::string& linkName) {
  if (!linkName.empty()) return linkName;
  return world.view->name.empty() ? world.address : world.view->name;
}

// The world library's words begin with the world's address, which the card shows already.
std::string verdictText(const WorldEntry& world) {
  // An empty verdict means that reading the world raised no complaint.
  const std::string& verdict = world.view->verdict;
  if (verdict.empty()) return "as stored";
  const std::string label = world.address + ": ";
  // rfind from position 0 can match only at the start, so it is a prefix test: at address a.zip,
  // "a.zip: too short" becomes "too short", while a verdict that names the address further on is
  // kept whole.
  return verdict.rfind(label, 0) == 0 ? verdict.substr(label.size()) : verdict;
}

std::string playedText(const WorldEntry& world) {
  // A world without a play folder and one whose record counts no play read the same.
  if (!world.home || world.home->plays.times == 0) return "never";
  const PlaySummary& plays = world.home->plays;
  return std::to_string(plays.times) + (plays.times == 1 ? " time, " : " times, ") +
         durationText(plays.seconds) + " in all, last " + plays.last;
}

std::string savesText(const WorldEntry& world) {
  const std::size_t saves = world.home ? world.home->saves.size() : 0;
  // Without a home this stays "none". With one, bestScore is asked even when there are no saves,
  // so a score may follow "none".
  std::string text = saves == 0 ? "none" : std::to_string(saves);
  if (world.home) {
    if (const auto best = bestScore(*world.home)) text += ", best score " + std::to_string(*best);
  }
  return text;
}

std::string facts(const WorldEntry& world) {
  const WorldView& view = *world.view;
  std::string html = "<dl class=\"facts\">";
  // Escapes the value but not the term, so terms must be literals free of markup, as the five
  // below are.
  const auto fact = [&html](std::string_view term, const std::string& value) {
    html += "<dt>" + std::string(term) + "</dt><dd>" + htmlEscaped(value) + "</dd>";
  };
  fact("Engine", view.kind.empty() ? "none" : view.kind);
  fact("Boards", std::to_string(view.boardCount));
  fact("Loads", verdictText(world));
  fact("Played", playedText(world));
  fact("Saves", savesText(world));
  return html + "</dl>";
}

// What the filter matches a card by, lower case: its names, its address and its boards' names.
std::string searchText(const WorldEntry& world, const std::string& linkName) {
  // The parts are joined by line breaks, which a one-line search field cannot hold, so typed words
  // never match across the end of one name and the start of the next.
  std::string text = linkName + "\n" + world.view->name + "\n" + world.address;
  for (const BoardSummary& board : world.view->boards) text += "\n" + board.name;
  return foldedForSearch(std::move(text));
}

std::string worldCard(const WorldEntry& world, const std::string& linkName) {
  const std::string title = worldTitle(world, linkName);
  // The fixed parts of the file name are plain characters, so encoding the whole name changes
  // nothing but the id.
  const std::string page = urlEncoded(worldPageFile(world.id));
  std::string html =
      "<li class=\"card\" data-search=\"" + htmlEscaped(searchText(world, linkName)) + "\">";
  // One tab stop a card: the picture repeats the name's link for the mouse alone.
  if (!world.view->boards.empty() && world.view->boards.front().drawn) {
    // The first board in the list is board 0, since viewEveryBoard adds them in number order, and
    // board 0 is the title screen. The picture gets no id, because a category page may hold many
    // cards and the script has no need to find one.
    html +=
        "<a class=\"shot\" href=\"" + page + "\" tabindex=\"-1\" aria-hidden=\"true\">" +
        picture(*world.view, pictureSource(world, 0, false), "Title screen of " + title, "", true) +
        "</a>";
  } else {
    html += "<div class=\"shot none\"><span>no title screen</span></div>";
  }
  html += "<h3><a href=\"" + page + "\">" + htmlEscaped(title) + "</a></h3>";
  html += "<p class=\"address\"><code>" + htmlEscaped(world.address) + "</code></p>";
  return html + facts(world) + "</li>\n";
}

// The text to match against stands in the data-search attributes of the cards and list items,
// already in lower case; the output element starts empty.
std::string filterBox() {
  return "<p class=\"filter\"><label for=\"filter\">Filter</label> <input id=\"filter\" "
         "type=\"search\" autocomplete=\"off\" placeholder=\"names, addresses, board names\"> "
         "<output id=\"shown\" for=\"filter\" aria-live=\"polite\"></output></p>\n";
}

// Only the main category is a link; the steps after it are plain words, as the path holds names
// and no category numbers.
std::string breadcrumb(const std::vector<std::string>& path, bool search) {
  std::string html = "<nav class=\"path\"><a href=\"index.html\">Main Category</a>";
  for (const std::string& step : path) html += " / " + htmlEscaped(step);
  if (search) html += " <a class=\"search\" href=\"search.html\">Search inside the worlds</a>";
  return html + "</nav>\n";
}

// Between single quotes a POSIX shell takes every character as it stands but the quote itself, so
// each quote ends the string, adds an escaped quote and starts the string again: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string keysText(const WorldState& state) {
  std::string keys;
  for (std::size_t i = 0; i < KEY_COUNT; ++i) {
    // KEY_COLOURS must keep the order of state.keys, as one index serves both. The space goes
    // before each colour but the first.
    if (state.keys[i]) keys += std::string(keys.empty() ? "" : " ") + KEY_COLOURS[i];
  }
  return keys.empty() ? "none" : keys;
}

std::string savesSection(const WorldHome& home) {
  // Returning nothing keeps an empty heading and table off the page.
  if (home.saves.empty()) return "";
  std::string html =
      "<section id=\"saves\"><h2>Saved games</h2>\n<table><thead><tr><th scope=\"col\">File</th>"
      "<th scope=\"col\">Board</th><th scope=\"col\">Health</th><th scope=\"col\">Ammo</th>"
      "<th scope=\"col\">Gems</th><th scope=\"col\">Score</th><th scope=\"col\">Keys</th>"
      "<th scope=\"col\">Saved</th></tr></thead><tbody>\n";
  for (const SaveFile& save : home.saves) {
    html += "<tr><td>" + htmlEscaped(cp437ToUtf8(save.name)) + "</td>";
    if (save.state) {
      const WorldState& state = *save.state;
      // Links to the id that boardSection gives the board further up the same page.
      html += "<td><a href=\"#board-" + std::to_string(state.currentBoard) + "\">" +
              std::to_string(state.currentBoard) + "</a></td><td>" + std::to_string(state.health) +
              "</td><td>" + std::to_string(state.ammo) + "</td><td>" + std::to_string(state.gems) +
              "</td><td>" + std::to_string(state.score) + "</td><td>" + keysText(state) + "</td>";
    } else {
      // One cell spans the six columns from Board to Keys, so the Saved time still lands in the
      // eighth. A column added to the table changes this number too.
      html += "<td colspan=\"6\">not a saved game the game reads</td>";
    }
    html += "<td>" + isoTime(save.modified) + "</td></tr>\n";
  }
  return html + "</tbody></table></section>\n";
}

std::string scoresSection(const WorldHome& home) {
  std::string html;
  for (const HighScoreFile& file : home.highScores) {
    // A file without a list could not be read as high scores and gets no table.
    if (!file.list) continue;
    html += "<h3>" + htmlEscaped(cp437ToUtf8(file.name)) +
            "</h3>\n<table><thead><tr><th scope=\"col\">Score</th><th scope=\"col\">Name</th>"
            "</tr></thead><tbody>\n";
    // The game shows the places that hold a name.
    for (const HighScore& entry : *file.list) {
      if (entry.name.empty()) continue;
      html += "<tr><td>" + std::to_string(entry.score) + "</td><td>" +
              htmlEscaped(cp437ToUtf8(entry.name)) + "</td></tr>\n";
    }
    html += "</tbody></table>\n";
  }
  // The section's heading is added last, once at least one table is known to exist.
  return html.empty() ? ""
                      : "<section id=\"scores\"><h2>High scores</h2>\n" + html + "</section>\n";
}

std::string boardSection(const WorldEntry& world, const BoardSummary& board,
                         const std::string& worldName) {
  const std::string number = std::to_string(board.number);
  std::string html = "<section class=\"board\" id=\"board-" + number + "\"><h2>Board " + number +
                     ": " + htmlEscaped(board.name) + "</h2>\n";
  // The section keeps its id even without a picture, so exits, saves and the board list that link
  // to this board still land somewhere.
  if (!board.drawn) return html + "<p>The game cannot show this board.</p></section>\n";
  if (!board.damage.empty()) {
    html += "<p class=\"damage\">The game reads past this board's bytes (" +
            htmlEscaped(board.damage) + "): drawn with zeros there.</p>\n";
  }
  const std::string id = "picture-" + number;
  html += picture(*world.view, pictureSource(world, board.number, false),
                  "Board " + number + " of " + worldName + ": " + board.name, id, true) +
          "\n";
  // The lit picture is drawn for dark boards alone, so the button must not appear on others. Both
  // addresses are written into the button, and the page starts with the dark one, which matches
  // aria-pressed="false".
  if (board.dark) {
    html += "<p><button type=\"button\" data-for=\"" + id + "\" data-lit=\"" +
            pictureSource(world, board.number, true) + "\" data-dark=\"" +
            pictureSource(world, board.number, false) +
            "\" aria-pressed=\"false\">Show lit</button> A dark board: the game shows only "
            "what a torch lights.</p>\n";
  }
  if (!board.exits.empty()) {
    html += "<p class=\"exits\">Leads to: ";
    bool first = true;
    for (const BoardExit& exit : board.exits) {
      html += first ? "" : ", ";
      first = false;
      // With three boards the numbers 0 to 2 are known. An exit north to board 2, named Cave,
      // reads "north: board 2 (Cave)" and is a link; one to board 3 reads "north: board 3, which
      // the world lacks" and is plain text. The cast to size_t below is reached only after known
      // has ruled out a negative number.
      const bool known = exit.board >= 0 && exit.board < world.view->boardCount;
      const std::string target =
          known && static_cast<std::size_t>(exit.board) < world.view->boards.size()
              ? world.view->boards[static_cast<std::size_t>(exit.board)].name
              : "";
      const std::string words = exit.how + ": board " + std::to_string(exit.board) +
                                (target.empty() ? "" : " (" + target + ")");
      html += known ? "<a href=\"#board-" + std::to_string(exit.board) + "\">" +
                          htmlEscaped(words) + "</a>"
                    : htmlEscaped(words + ", which the world lacks");
    }
    html += "</p>\n";
  }
  return html + "</section>\n";
}

}  // namespace

// Number 0 is the main category, whose page has to be index.html, the address every path link
// uses.
std::string categoryPageFile(int number) {
  return number == 0 ? "index.html" : "category-" + std::to_string(number) + ".html";
}

// Gives the file's name with the id as it is; a link to it must pass the result through
// urlEncoded.
std::string worldPageFile(const std::string& id) {
  return "world-" + id + ".html";
}

std::string categoryPage(const CategoryPageContent& content) {
  std::string html = pageStart(content.name + " - Kelvora gallery");
  // On the main page the path would only link to the page itself, so it is left out unless it has
  // the search link to carry.
  if (content.number != 0 || content.search) html += breadcrumb(content.path, content.search);
  html += "<main>\n<h1>" + htmlEscaped(content.name) + "</h1>\n" + filterBox();
  std::string categories;
  std::string cards;
  for (const ListedLink& link : content.links) {
    switch (link.kind) {
      // Categories and worlds are gathered in two strings, so the page groups them by kind while
      // each group keeps the catalogue's order.
      case ListedLink::Kind::Category:
        categories += "<li data-search=\"" + htmlEscaped(foldedForSearch(link.name)) +
                      "\"><a href=\"" + categoryPageFile(link.category) + "\">" +
                      htmlEscaped(link.name) + "</a></li>\n";
        break;
      case ListedLink::Kind::World:
        // A link of kind World must have its world set: it is followed without a check, and so is
        // that world's view.
        cards += worldCard(*link.world, link.name);
        break;
      case ListedLink::Kind::Nothing:
        // A dead link stays listed among the categories, without an address, so that the page
        // still shows all the catalogue lists.
        categories += "<li class=\"nowhere\" data-search=\"" +
                      htmlEscaped(foldedForSearch(link.name)) + "\">" + htmlEscaped(link.name) +
                      " (leads nowhere)</li>\n";
        break;
    }
  }
  if (!categories.empty()) {
    html += "<h2>Categories</h2>\n<ul class=\"categories\">\n" + categories + "</ul>\n";
  }
  if (!cards.empty()) html += "<h2>Worlds</h2>\n<ul class=\"cards\">\n" + cards + "</ul>\n";
  if (categories.empty() && cards.empty()) html += "<p>This category lists no link.</p>\n";
  if (!content.everyWorld.empty()) {
    html += "<h2>Every world (" + std::to_string(content.everyWorld.size()) +
            ")</h2>\n<ul class=\"every\">\n";
    // These worlds are not reached through a named link, so the empty link name lets worldTitle
    // fall back to the stored name or the address.
    for (const WorldEntry* world : content.everyWorld) {
      html += "<li data-search=\"" + htmlEscaped(searchText(*world, "")) + "\"><a href=\"" +
              urlEncoded(worldPageFile(world->id)) + "\">" + htmlEscaped(worldTitle(*world, "")) +
              "</a> <code>" + htmlEscaped(world->address) + "</code></li>\n";
    }
    html += "</ul>\n";
  }
  return html + "</main>\n" + PAGE_END;
}

std::string worldPage(const WorldEntry& world, const std::string& linkName) {
  const WorldView& view = *world.view;
  const std::string title = worldTitle(world, linkName);
  std::string html = pageStart(title + " - Kelvora gallery");
  html += "<nav class=\"path\"><a href=\"index.html\">Main Category</a></nav>\n<main>\n<h1>" +
          htmlEscaped(title) + "</h1>\n";
  // Shown only when the title came from a link name that differs from the stored one; a title
  // taken from the world itself would just be repeated.
  if (!view.name.empty() && view.name != title) {
    html += "<p>Stored name: " + htmlEscaped(view.name) + "</p>\n";
  }
  // The order matters: the address is quoted for the shell first, and the whole command is then
  // escaped for HTML, which the browser undoes, so the copied text is the shell's form.
  html += "<p class=\"play\"><code id=\"play-command\">" +
          htmlEscaped("kelvora-catalogue play " + shellQuoted(world.address)) +
          "</code> <button type=\"button\" data-copy=\"play-command\">Copy</button></p>\n";
  html += facts(world) + "\n";
  if (!view.boards.empty()) {
    // The list counts from 0 and the boards come in order without gaps, so each item's number is
    // its board's number.
    html += "<nav class=\"board-list\" aria-label=\"Boards\"><ol start=\"0\">\n";
    for (const BoardSummary& board : view.boards) {
      html += "<li><a href=\"#board-" + std::to_string(board.number) + "\">" +
              htmlEscaped(board.name.empty() ? "(no name)" : board.name) + "</a></li>\n";
    }
    html += "</ol></nav>\n";
  }
  for (const BoardSummary& board : view.boards) html += boardSection(world, board, title);
  // Either section may come back empty, which adds nothing to the page.
  if (world.home) html += savesSection(*world.home) + scoresSection(*world.home);
  if (!view.texts.empty()) {
    html += "<section id=\"texts\"><h2>Text files</h2>\n";
    for (const TextFile& text : view.texts) {
      // The text is already UTF-8 with its line breaks kept, which <pre> shows as they are;
      // escaping is the one step left.
      html += "<h3>" + htmlEscaped(text.name) + "</h3>\n<pre class=\"cp437\">" +
              htmlEscaped(text.text) + "</pre>\n";
    }
    html += "</section>\n";
  }
  return html + "</main>\n" + PAGE_END;
}

}  // namespace kelvora
