// Whole files as bytes, for the worlds play places and writes back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvora {

using Bytes = std::vector<unsigned char>;

// The file's bytes; nothing when it cannot be opened, a Failure naming `shown` when a read fails.
std::optional<Bytes> readFileBytes(const std::string& path, const std::string& shown);

// Writes all of `bytes` to `fd`, retrying EINTR; 0, or the errno of the write that failed.
int writeWhole(int fd, const Bytes& bytes);

// Puts `bytes` at `path` at once: written to a temporary file in the same directory with `mode`,
// flushed to the disk and renamed over `path`, so `path` is the old file or the new one, never a
// part. 0, or the errno of what failed (the temporary file is then gone).
int replaceFile(const std::string& path, const Bytes& bytes, unsigned mode);

}  // namespace kelvora
