// Whether the game can load a world: every board its header counts there and whole, as the
// world library reads them. A world cut short keeps its header, so only reading on tells.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace kelvora {

// What keeps the game from loading the ZZT world `bytes` hold, in the world library's words
// (beginning with `label`); nothing when it loads, or when the bytes are no ZZT world at all,
// which is for whoever read them to say.
std::optional<std::string> worldLoadProblem(std::span<const unsigned char> bytes,
                                            const std::string& label);

// The same for the boards' lengths alone, without decoding them: enough to tell a world cut
// short, at a fraction of the cost, for a scan of thousands.
std::optional<std::string> worldCutShort(std::span<const unsigned char> bytes,
                                         const std::string& label);

}  // namespace kelvora
