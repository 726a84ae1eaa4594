/*
 * Opens a ZIP archive through libzip, picks one entry of it and reads that entry whole. A caller
 * opens a handle, passes it to findEntry or onlyWorld, and gives a found choice to readEntry with
 * the same handle, since the choice holds an index into that archive. Failing to open or read
 * throws a Failure, while a choice that settles on nothing comes back with its problem text. The
 * handle is not closed here: that stays with the caller.
 */
#include "tool/catalogue/archive_entry.h"

#include <unistd.h>

#include "format/failure.h"
#include "tool/catalogue/snapshot.h"

namespace kelvora {

namespace {

// In lower case, because it is compared with a name that has been folded.
constexpr std::string_view WORLD_EXTENSION = ".zzt";

// Every entry that is a file, with its raw name.
template <typename Visit>
void eachFile(zip_t* zip, Visit visit) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    // The raw flag keeps libzip from converting the name to UTF-8, so that names compare byte for
    // byte.
    const char* raw = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) continue;
    const std::string name = raw;
    if (name.empty() || name.back() == '/') continue;
    visit(index, name);
  }
}

}  // namespace

zip_t* openArchive(const std::string& path, const std::string& shown, int flags) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), flags, &code);
  if (zip != nullptr) return zip;
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  throw Failure("cannot open " + shown + ": " + text);
}

zip_t* openArchiveFd(int fd, const std::string& shown) {
  int code = 0;
  zip_t* zip = fd < 0 ? nullptr : zip_fdopen(fd, 0, &code);
  if (zip != nullptr) return zip;
  // zip_fdopen takes the descriptor over only when it succeeds, so a failure has to close it here.
  if (fd >= 0) ::close(fd);
  zip_error_t error;
  zip_error_init_with_code(&error, fd < 0 ? ZIP_ER_OPEN : code);
  const std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  throw Failure("cannot open " + shown + ": " + text);
}

EntryChoice findEntry(zip_t* zip, const std::string& wanted) {
  EntryChoice choice;
  const std::string folded = foldCase(wanted);
  int alike = 0;
  bool exact = false;
  eachFile(zip, [&](zip_uint64_t index, const std::string& name) {
    // The walk cannot be stopped, so entries after an exact match are passed over instead.
    if (exact) return;
    if (name == wanted) {
      exact = true;
    } else if (foldCase(name) == folded) {
      // With "town.zzt" before "TOWN.ZZT" and the latter wanted, this counts 1, then the exact
      // match replaces the choice. With "town.zzt" and "Town.zzt" it counts 2 and nothing is
      // found.
      ++alike;
    } else {
      return;
    }
    choice.index = index;
    choice.name = name;
  });
  if (exact || alike == 1) {
    choice.found = true;
  } else if (alike == 0) {
    choice.problem = "holds no " + wanted;
  } else {
    choice.problem = "holds " + std::to_string(alike) + " entries named " + wanted +
                     " but for case, which is ambiguous";
  }
  return choice;
}

EntryChoice onlyWorld(zip_t* zip) {
  EntryChoice choice;
  int worlds = 0;
  eachFile(zip, [&](zip_uint64_t index, const std::string& name) {
    if (!foldCase(name).ends_with(WORLD_EXTENSION)) return;
    // The first world is kept, but counting goes on so that the problem can tell how many there
    // are.
    if (++worlds == 1) {
      choice.index = index;
      choice.name = name;
    }
  });
  if (worlds == 1) {
    choice.found = true;
  } else if (worlds == 0) {
    choice.problem = "holds no world (.zzt)";
  } else {
    choice.problem = "holds " + std::to_string(worlds) + " worlds: the link must name one";
  }
  return choice;
}

std::vector<unsigned char> readEntry(zip_t* zip, const EntryChoice& entry,
                                     const std::string& archive, zip_uint64_t most) {
  const std::string where = archive + " " + entry.name;
  zip_stat_t status;
  zip_stat_init(&status);
  if (zip_stat_index(zip, entry.index, 0, &status) != 0 || (status.valid & ZIP_STAT_SIZE) == 0) {
    throw Failure("cannot read " + where + ": " + zip_strerror(zip));
  }
  if (status.size > most) {
    throw Failure("cannot read " + where + ": " + std::to_string(status.size) +
                  " bytes, more than " +
                  (most == MAX_WORLD_SIZE ? std::string("any world")
                                          : "the bound of " + std::to_string(most) + " bytes"));
  }
  zip_file_t* file = zip_fopen_index(zip, entry.index, 0);
  if (file == nullptr) throw Failure("cannot read " + where + ": " + zip_strerror(zip));
  std::vector<unsigned char> bytes(status.size);
  const zip_int64_t got = zip_fread(file, bytes.data(), bytes.size());
  // Copied before zip_fclose, which frees the file and the error it holds.
  const std::string error = zip_error_strerror(zip_file_get_error(file));
  zip_fclose(file);
  // A short read is a failure too: the vector already has the claimed size, and its tail would
  // pass for data.
  if (got < 0 || static_cast<zip_uint64_t>(got) != status.size) {
    throw Failure("cannot read " + where + ": " + (got < 0 ? error : "the entry is cut short"));
  }
  return bytes;
}

}  // namespace kelvora
