// Whole files as bytes, for the worlds play places and writes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

using Bytes = std::vector<unsigned char>;

// A file is written whole under NAME.kelvora-XXXXXX, beside the NAME it will replace, and only
// then renamed into place; a run killed before that leaves a file of this name and no other.
constexpr std::string_view UNFINISHED_MARK = ".kelvora-";
// The ending of a link made under a temporary name in a play folder, then renamed into place.
constexpr std::string_view UNFINISHED_LINK = "link";
// Whether `name` (a file name, no folder) is such a file, made for `of` (any file when empty).
bool isUnfinishedName(std::string_view name, std::string_view of = {});

// The file's bytes; nothing when it cannot be opened, a Failure naming `shown` when a read fails.
std::optional<Bytes> readFileBytes(const std::string& path, const std::string& shown);
// The bytes of the file open as `fd`, which is closed; a Failure naming `shown` when a read fails
// or, before anything is read, for a file of more than `most` bytes or no regular file. Files
// are opened without waiting (O_NONBLOCK), so that a FIFO in their place is refused here.
Bytes readFileBytesFrom(int fd, const std::string& shown, std::uint64_t most);
// The same for `name` in the folder open as `directory`, a symbolic link never followed, and a
// Failure, before anything is read, for a file of more than `most` bytes.
std::optional<Bytes> readFileBytesAt(int directory, const std::string& name,
                                     const std::string& shown, std::uint64_t most);

// Writes all of `bytes` to `fd`, retrying EINTR; 0, or the errno of the write that failed.
int writeWhole(int fd, const Bytes& bytes);

// Puts `bytes` at `name` in the folder open as `directory` at once: written to an unfinished file
// beside it with `mode`, flushed to the disk when `flush` (else a power cut may leave it empty,
// for a copy that can be made again), and renamed over `name`, so `name` is the old file or the
// new one, never a part. 0, or the errno of what failed (the unfinished file is then gone).
int replaceFileAt(int directory, const std::string& name, const Bytes& bytes, unsigned mode,
                  bool flush);

// The same, flushed, for `path`, and the folder flushed after the rename.
int replaceFile(const std::string& path, const Bytes& bytes, unsigned mode);

}  // namespace kelvora
