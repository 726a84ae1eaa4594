// Finding a world among the entries of a ZIP archive, as the launch takes it: an entry is its
// exact bytes (folders and all), else the one entry equal to it but for ASCII case. No entry name
// is a pattern.
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora {

// zip_open's answer, or a Failure naming `shown` and why libzip could not open it.
zip_t* openArchive(const std::string& path, const std::string& shown, int flags);
// The same for the archive open as `fd`, which the answer owns (it is closed, even on failure).
zip_t* openArchiveFd(int fd, const std::string& shown);

struct EntryChoice {
  bool found = false;
  zip_uint64_t index = 0;
  std::string name;     // the entry's bytes as the archive holds them
  std::string problem;  // why none was taken, when not found: "holds no X", ...
};

// The entry `wanted` names in `zip`; folder entries (ending in "/") are never taken.
EntryChoice findEntry(zip_t* zip, const std::string& wanted);

// The archive's one world (an entry whose name ends in ".zzt" but for case), for a link that
// names the archive alone; with none or several the problem says so.
EntryChoice onlyWorld(zip_t* zip);

// More than any ZZT world can be (a world of 101 full boards is well under it): an entry that
// claims more is refused before anything is allocated for it.
constexpr zip_uint64_t MAX_WORLD_SIZE = 16 << 20;

// The whole entry, or a Failure naming `archive` and the entry; one claiming more than `most`
// bytes is refused before anything is allocated for it.
std::vector<unsigned char> readEntry(zip_t* zip, const EntryChoice& entry,
                                     const std::string& archive,
                                     zip_uint64_t most = MAX_WORLD_SIZE);

}  // namespace kelvora
