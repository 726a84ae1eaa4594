// Random terminal input through decodeKey, the way the terminal console feeds it: whole, in
// chunks as reads deliver them, and with the escape timer running out between reads.
//
// Reads split anywhere, with no timeout between them, give the same keys as the bytes read at
// once, up to the one split that changedByNextByte allows: between a CR and its LF.
//
// The input is the byte stream itself; where the reads split it comes from a generator seeded by
// the stream, so every input is replayed exactly and the splits vary with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace kelvora {
namespace {

constexpr char ESC = 0x1B;

[[noreturn]] void fail(const char* what, std::string_view bytes, bool timedOut) {
  std::fprintf(stderr, "key decoder fuzz: %s (timedOut=%d, bytes:", what, timedOut ? 1 : 0);
  for (const char c : bytes) std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, ")\n");
  std::abort();
}

void require(bool holds, const char* what, std::string_view bytes, bool timedOut) {
  if (!holds) fail(what, bytes, timedOut);
}

bool isUtf8Lead(unsigned char byte) {
  return byte >= 0xC2 && byte <= 0xF4;
}

// Every promise the header makes about one answer, for the bytes it was given.
DecodedKey checkedDecode(std::string_view bytes, bool timedOut) {
  const DecodedKey decoded = decodeKey(bytes, timedOut);
  if (bytes.empty()) {
    require(!decoded.complete, "a key from no bytes", bytes, timedOut);
    return decoded;
  }
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (!decoded.complete) {
    require(!timedOut, "incomplete after the timeout", bytes, timedOut);
    // Only an escape sequence or a UTF-8 character can be the beginning of something longer.
    require(first == ESC || isUtf8Lead(first), "waits on a byte that begins nothing", bytes,
            timedOut);
    return decoded;
  }
  require(decoded.used >= 1, "a complete key that uses no bytes", bytes, timedOut);
  require(decoded.used <= bytes.size(), "a key that uses more bytes than there are", bytes,
          timedOut);
  const Key& key = decoded.key;
  const bool extended = key.size() == 2 && key[0] == '\0';
  require(key.size() == 1 || extended, "a key neither one byte nor 0 and a scan code", bytes,
          timedOut);
  if (first == '\r' || first == '\n') {
    const std::size_t lineEnd = bytes.starts_with("\r\n") ? 2 : 1;
    require(key == Key(1, KEY_ENTER) && decoded.used == lineEnd, "CR, LF or CR LF is not one Enter",
            bytes, timedOut);
  } else if (first == 0x7F || first == 0x08) {
    require(key == Key(1, KEY_BACKSPACE) && decoded.used == 1, "DEL or BS is not Backspace", bytes,
            timedOut);
  } else if (first >= 0x80) {
    // A typed character must never pass for Enter, Backspace, Escape or an extended key.
    const auto code = static_cast<unsigned char>(key[0]);
    require(key.size() == 1 && code >= 0x20 && code != 0x7F, "non-ASCII input became a control key",
            bytes, timedOut);
    require(decoded.used <= 4, "a UTF-8 character longer than four bytes", bytes, timedOut);
  } else if (first != ESC) {
    require(key == Key(1, static_cast<char>(first)) && decoded.used == 1,
            "an ordinary byte is not its own key", bytes, timedOut);
  } else {
    require(key == Key(1, ESC) ? decoded.used == 1 : extended,
            "an escape sequence became an ordinary character", bytes, timedOut);
  }
  return decoded;
}

// Whether the byte that comes next would have changed a complete answer given without the
// timeout. Only one answer may: a CR is Enter at once, so an LF that only comes with the next
// read is a second Enter, where CR LF read together is one. Anything else that a later byte
// changes is a fault (an unfinished sequence, however long, waits for the rest).
bool changedByNextByte(std::string_view bytes, const DecodedKey& decoded, char next) {
  std::string longer(bytes);
  longer += next;
  const DecodedKey answer = decodeKey(longer, false);
  const bool changed = !answer.complete || answer.used != decoded.used || answer.key != decoded.key;
  if (changed) {
    require(bytes == "\r" && next == '\n', "a complete key changed when one more byte arrived",
            longer, false);
  }
  return changed;
}

struct Decoded {
  std::vector<Key> keys;
  std::vector<std::size_t> used;
  // Keys before the first one that changedByNextByte excuses (all of them when none was).
  std::size_t exactPrefix = 0;
};

void take(Decoded& out, std::string& pending, const DecodedKey& decoded) {
  out.keys.push_back(decoded.key);
  out.used.push_back(decoded.used);
  pending.erase(0, decoded.used);
}

// What is left when no more bytes will come: each partial key times out at once.
void resolveRest(Decoded& out, std::string& pending) {
  const std::size_t bound = pending.size();
  for (std::size_t step = 0; !pending.empty(); ++step) {
    require(step < bound, "the decoding loop does not end", pending, false);
    DecodedKey decoded = checkedDecode(pending, false);
    if (!decoded.complete) decoded = checkedDecode(pending, true);
    take(out, pending, decoded);
  }
}

// The terminal's loop over bytes that are all there from the start.
Decoded decodeWhole(std::string_view bytes) {
  Decoded out;
  std::string pending(bytes);
  resolveRest(out, pending);
  out.exactPrefix = out.keys.size();
  return out;
}

// Bytes arriving in chunks; after each one only complete keys are taken. When `timerExpires`
// says so, the escape timer ran out before the next chunk came (a user typed Escape and paused),
// so the partial key waiting there is resolved first.
template <typename NextChunkSize, typename TimerExpires>
Decoded decodeChunked(std::string_view bytes, NextChunkSize nextChunkSize,
                      TimerExpires timerExpires) {
  Decoded out;
  bool exact = true;
  std::string pending;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    if (!pending.empty() && timerExpires()) {
      take(out, pending, checkedDecode(pending, true));
      exact = false;
    }
    const std::size_t size = std::min(nextChunkSize(), bytes.size() - offset);
    pending.append(bytes.substr(offset, size));
    offset += size;
    for (;;) {
      if (pending.empty()) break;
      const DecodedKey decoded = checkedDecode(pending, false);
      if (!decoded.complete) break;
      // Only a key that ends where the bytes so far end can depend on bytes still to come.
      if (offset < bytes.size() && decoded.used == pending.size() &&
          changedByNextByte(pending, decoded, bytes[offset])) {
        exact = false;
      }
      if (exact) out.exactPrefix = out.keys.size() + 1;
      take(out, pending, decoded);
    }
  }
  resolveRest(out, pending);
  if (exact) out.exactPrefix = out.keys.size();
  return out;
}

// splitmix64: enough to scatter chunk sizes, and the same for the same input every time.
struct Generator {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

std::uint64_t seedOf(std::string_view bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;  // FNV-1a
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

void requireSameKeys(const Decoded& whole, const Decoded& chunked, std::string_view bytes) {
  const std::size_t prefix = chunked.exactPrefix;
  for (std::size_t i = 0; i < prefix; ++i) {
    if (i >= whole.keys.size() || whole.keys[i] != chunked.keys[i] ||
        whole.used[i] != chunked.used[i]) {
      fail("reads split differently decode to different keys", bytes, false);
    }
  }
  if (prefix == chunked.keys.size()) {
    require(whole.keys.size() == chunked.keys.size(),
            "reads split differently give a different number of keys", bytes, false);
  }
}

void fuzzOne(std::string_view bytes) {
  const Decoded whole = decodeWhole(bytes);
  std::size_t total = 0;
  for (const std::size_t used : whole.used) total += used;
  require(total == bytes.size(), "the keys do not account for every byte", bytes, false);

  const auto never = [] { return false; };
  const auto oneByte = [] { return std::size_t{1}; };
  requireSameKeys(whole, decodeChunked(bytes, oneByte, never), bytes);

  Generator generator{seedOf(bytes)};
  for (const std::size_t largest : {std::size_t{4}, std::size_t{40}, std::size_t{300}}) {
    const auto chunkSize = [&generator, largest] { return 1 + generator.below(largest); };
    requireSameKeys(whole, decodeChunked(bytes, chunkSize, never), bytes);
  }

  // Only the invariants hold once the timer runs out part-way; the keys legitimately differ.
  const auto smallChunk = [&generator] { return 1 + generator.below(6); };
  const auto sometimes = [&generator] { return generator.below(4) == 0; };
  const Decoded paused = decodeChunked(bytes, smallChunk, sometimes);
  total = 0;
  for (const std::size_t used : paused.used) total += used;
  require(total == bytes.size(), "the keys do not account for every byte", bytes, true);
}

}  // namespace
}  // namespace kelvora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzzOne({reinterpret_cast<const char*>(data), size});
  return 0;
}
