// Whether the game can load a world, in the words every command uses (world/verdict.h).
#pragma once

#include <optional>
#include <span>
#include <string>

namespace kelvora {

// Why the game refuses the ZZT world `bytes` hold, beginning with `label`; nothing when the game
// loads it (even reading past a board's bytes), or when the bytes are no ZZT world at all, which
// is for whoever read them to say.
std::optional<std::string> worldLoadProblem(std::span<const unsigned char> bytes,
                                            const std::string& label);

// What is to be said of the world `bytes` hold, beginning with `label`: that the game cannot
// load it, loads it reading past a board's bytes, or that it was made for another engine;
// nothing for a world the game loads as stored, or no ZZT world at all.
std::optional<std::string> worldVerdictWords(std::span<const unsigned char> bytes,
                                             const std::string& label);

}  // namespace kelvora
