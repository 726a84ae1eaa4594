// The SHA-256 of a world's bytes, by which the index and the play folders know a world
// wherever it lies: OpenSSL's libcrypto, which libzip loads already.
#pragma once

#include <span>
#include <string>

namespace kelvora {

// 64 lower-case hex digits.
std::string sha256Hex(std::span<const unsigned char> bytes);

}  // namespace kelvora
