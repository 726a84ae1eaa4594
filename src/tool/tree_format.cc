/*
 * Streams one indented line per call, ending in a newline; the note is written unconverted and
 * untrimmed, so it must already be text fit for output.
 */
#include "tool/tree_format.h"

#include <ostream>
#include <string>

#include "format/cp437.h"
#include "format/records.h"

namespace kelvora {

void printTreeLine(std::ostream& out, std::size_t depth, std::string_view name,
                   std::string_view address, std::string_view note) {
  out << std::string(2 * depth, ' ') << cp437ToUtf8(withoutTrailingBlanks(name)) << "  "
      << cp437ToUtf8(withoutTrailingBlanks(address));
  if (!note.empty()) out << "  (" << note << ')';
  out << '\n';
}

}  // namespace kelvora
