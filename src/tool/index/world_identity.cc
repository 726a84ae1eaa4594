#include "tool/index/world_identity.h"

#include <algorithm>

#include "format/failure.h"
#include "tool/catalogue/file_bytes.h"

namespace kelvora {

namespace {
constexpr std::size_t DIGITS = 64;
constexpr std::string_view GAP = "  ";
}  // namespace

std::string worldIdentityLine(const WorldIdentity& identity) {
  return identity.sha256 + std::string(GAP) + identity.address + "\n";
}

std::optional<WorldIdentity> parseWorldIdentity(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.size() <= DIGITS + GAP.size() || text.substr(DIGITS, GAP.size()) != GAP) return {};
  const std::string_view digits = text.substr(0, DIGITS);
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return {};
  }
  const std::string_view address = text.substr(DIGITS + GAP.size());
  if (address.find('\n') != std::string_view::npos) return {};
  return WorldIdentity{std::string(digits), std::string(address)};
}

}  // namespace kelvora

namespace kelvora {

void recordWorldIdentity(int folder, const WorldIdentity& identity) {
  const std::string line = worldIdentityLine(identity);
  const std::string name(WORLD_IDENTITY_FILE);
  try {
    const auto held = readFileBytesAt(folder, name, name, WORLD_IDENTITY_MOST);
    if (held &&
        std::string_view(reinterpret_cast<const char*>(held->data()), held->size()) == line) {
      return;
    }
  } catch (const Failure&) {
    // Unreadable: written again.
  }
  replaceFileAt(folder, name, Bytes(line.begin(), line.end()), 0644, false);
}

}  // namespace kelvora
