// Terminal input bytes to the keys the program compares, as a pure function.
//
// decodeKey looks at the front of the bytes not yet taken and answers with the first key and how
// many bytes it used, or that the bytes so far begin a key that more bytes would finish. A caller
// takes bytes off only for a complete key; when a partial key has waited long enough for the rest
// (about 50 ms), it decodes again with `timedOut`, which turns whatever is there into a key: a
// lone Escape into character 27, a broken sequence into KEY_UNKNOWN.
//
// Arrows, Home, End, Page Up and Down, Insert, Delete and F1 to F12 become 0 and their PC scan
// code, in the xterm, VT220 and Linux console forms. Other escape sequences are taken whole as
// KEY_UNKNOWN. Enter (CR, LF, or CR LF together) is 13 and Backspace (DEL or BS) is 8. A UTF-8
// character becomes its code page 437 byte, or '?' when the code page lacks it or its byte is a
// control character.
#pragma once

#include <cstddef>
#include <string_view>

#include "terminal/console.h"

namespace kelvora {

struct DecodedKey {
  bool complete = false;  // false: the bytes begin a key; wait for more
  Key key;                // when complete
  std::size_t used = 0;   // bytes the key took, when complete
};

DecodedKey decodeKey(std::string_view bytes, bool timedOut);

}  // namespace kelvora
