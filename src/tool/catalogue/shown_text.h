// How the commands that print the catalogue show its text: a link's name as the UTF-8 text of
// its code page 437 characters (the catalogue's own text), an address as the file names it
// holds, in the file system's UTF-8.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace kelvora {

// `bytes` as UTF-8 text that is safe on a terminal: every byte that is not part of valid UTF-8,
// and every control character (C0, DEL, and C1, which many terminals obey as escapes), as \xNN.
std::string shownPath(std::string_view bytes);
// A name, address or line from outside as a message shows it: shownPath's text, cut to at most
// `most` characters with "..." at its end when longer, so that no file can fill a terminal.
constexpr std::size_t SHOWN_MOST = 160;
std::string shownCut(std::string_view bytes, std::size_t most = SHOWN_MOST);
// A whole message, which may hold a few names and the reason after them.
constexpr std::size_t MESSAGE_MOST = 4 * SHOWN_MOST;
// True when shownPath gives `bytes` back as they are.
bool shownExactly(std::string_view bytes);

// One line of a printed tree: the link's name and its address, indented two blanks a level,
// both with trailing blanks cut.
void printTreeLine(std::ostream& out, std::size_t depth, std::string_view name,
                   std::string_view address, std::string_view note = {});

}  // namespace kelvora
