/*
 * Two checks of a ZZT world held in memory, told apart by how far they read. Each looks at the
 * header's kind first, then reads on and turns a thrown Failure into the text returned.
 */
#include "tool/catalogue/world_load.h"

#include "format/failure.h"
#include "world/board.h"
#include "world/header.h"

namespace kelvora {

std::optional<std::string> worldLoadProblem(std::span<const unsigned char> bytes,
                                            const std::string& label) {
  if (readWorldHeader(bytes).kind != WorldKind::Zzt) return std::nullopt;
  try {
    decodeEveryBoard(readWorld(bytes, label), label);
  } catch (const Failure& failure) {
    return failure.what();
  }
  return std::nullopt;
}

// Stops at requireEveryBoard, so no board is decoded here.
std::optional<std::string> worldCutShort(std::span<const unsigned char> bytes,
                                         const std::string& label) {
  if (readWorldHeader(bytes).kind != WorldKind::Zzt) return std::nullopt;
  try {
    requireEveryBoard(readWorld(bytes, label), label);
  } catch (const Failure& failure) {
    return failure.what();
  }
  return std::nullopt;
}

}  // namespace kelvora
