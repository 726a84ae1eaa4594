/*
 * Stores a world's bytes over an existing archive entry or as a plain file. An archive change is
 * only queued until close commits it, and an exception before that discards it.
 */
#include "tool/write_back.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>

#include "format/failure.h"
#include "tool/archive_entry.h"

namespace kelvora {

namespace {

constexpr unsigned DEFAULT_MODE = 0644;

// Closes the archive without writing, unless it was handed to zip_close.
class OpenArchive {
 public:
  OpenArchive(const std::string& path, const std::string& shown)
      : zip_(openArchive(path, shown, 0)) {}
  ~OpenArchive() {
    if (zip_ != nullptr) zip_discard(zip_);
  }
  OpenArchive(const OpenArchive&) = delete;
  OpenArchive& operator=(const OpenArchive&) = delete;
  zip_t* get() const { return zip_; }
  // Writes the changes; on failure the archive stays open, to be discarded.
  bool close() {
    if (zip_close(zip_) != 0) return false;
    // zip_close has freed the archive on success, so the destructor must not discard it again.
    zip_ = nullptr;
    return true;
  }

 private:
  zip_t* zip_ = nullptr;
};

}  // namespace

void writeBackEntry(const std::string& archive, const std::string& shown, const std::string& entry,
                    const Bytes& world) {
  OpenArchive zip(archive, shown);
  const EntryChoice choice = findEntry(zip.get(), entry);
  // Only the exact name will do, even if findEntry settles on another entry.
  if (!choice.found || choice.name != entry) {
    throw Failure(shown + " no longer holds " + entry);
  }
  // The last argument 0 leaves the buffer with the caller: libzip reads `world` during close, so
  // it must live until then.
  zip_source_t* source = zip_source_buffer(zip.get(), world.data(), world.size(), 0);
  if (source == nullptr || zip_file_replace(zip.get(), choice.index, source, 0) != 0) {
    // libzip owns the source only once the replacement succeeds.
    if (source != nullptr) zip_source_free(source);
    throw Failure("cannot replace " + entry + " in " + shown + ": " + zip_strerror(zip.get()));
  }
  if (!zip.close()) {
    throw Failure("cannot write " + shown + ": " + zip_strerror(zip.get()));
  }
}

void writeBackFile(const std::string& path, const std::string& shown, const Bytes& world) {
  struct stat status;
  // An existing file's permission bits are passed on; DEFAULT_MODE serves when stat fails.
  const unsigned mode = ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : DEFAULT_MODE;
  if (const int error = replaceFile(path, world, mode)) {
    throw Failure("cannot write " + shown + ": " + errnoText(error));
  }
}

}  // namespace kelvora
