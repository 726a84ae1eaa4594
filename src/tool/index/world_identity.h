// The world a play folder was made for, kept in it as WORLD_IDENTITY_FILE (hidden, as the game
// has no use for it and lists what its folder holds): one line as
// sha256sum writes it, the SHA-256 of the world's bytes, two blanks and the link's address. A
// world found again under another address (its folder moved) is known by it, even after the
// index was deleted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

constexpr std::string_view WORLD_IDENTITY_FILE = ".world.sha256";
// Far more than a line of 64 digits, two blanks and an address.
constexpr std::size_t WORLD_IDENTITY_MOST = 4096;

struct WorldIdentity {
  std::string sha256;
  std::string address;
};

std::string worldIdentityLine(const WorldIdentity& identity);
// Nothing for a line that is not one.
std::optional<WorldIdentity> parseWorldIdentity(std::string_view text);

}  // namespace kelvora

namespace kelvora {

// Writes the line into the play folder open as `folder` at once, unless it says so already; a
// play goes on without it when it cannot be written, as only a move needs it.
void recordWorldIdentity(int folder, const WorldIdentity& identity);

}  // namespace kelvora
