// One line of a printed tree: the link's name and its address, indented two blanks a level,
// both shown as the UTF-8 text of their code page 437 bytes with trailing blanks cut.
#pragma once

#include <iosfwd>
#include <string_view>

namespace kelvora {

void printTreeLine(std::ostream& out, std::size_t depth, std::string_view name,
                   std::string_view address, std::string_view note = {});

}  // namespace kelvora
