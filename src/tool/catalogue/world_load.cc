#include "tool/catalogue/world_load.h"

#include "world/verdict.h"

namespace kelvora {

std::optional<std::string> worldLoadProblem(std::span<const unsigned char> bytes,
                                            const std::string& label) {
  const auto verdict = worldVerdict(bytes);
  if (!verdict || verdict->load != LoadVerdict::CannotLoad) return std::nullopt;
  return label + ": " + verdict->words();
}

std::optional<std::string> worldVerdictWords(std::span<const unsigned char> bytes,
                                             const std::string& label) {
  const auto verdict = worldVerdict(bytes);
  if (!verdict) return std::nullopt;
  const std::string words = verdict->words();
  if (words.empty()) return std::nullopt;
  return label + ": " + words;
}

}  // namespace kelvora
