// Text made safe for an HTML page: every name, address and board name comes from files anyone
// may have written, so none reaches a page but escaped.
#pragma once

#include <string>
#include <string_view>

namespace kelvora {

// `utf8` with &, <, >, " and ' written as character references, for text and quoted attributes.
std::string htmlEscaped(std::string_view utf8);

// A text file in code page 437 as UTF-8: each byte its glyph, as DOS showed the file, but tabs
// and line breaks (CR LF or LF), so that no control byte reaches the page.
std::string textFromCp437(std::string_view cp437);

// A file name for a relative URL: each byte but letters, digits and -._~ percent-encoded.
std::string urlEncoded(std::string_view name);

}  // namespace kelvora
