// A temporary catalogue directory and record bytes built by hand, for the tests of both programs.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::testing {

class CatalogueDir {
 public:
  CatalogueDir();
  ~CatalogueDir();
  CatalogueDir(const CatalogueDir&) = delete;
  CatalogueDir& operator=(const CatalogueDir&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  std::string pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }
  // How many entries the directory holds.
  std::size_t entries() const;

 private:
  std::string path_;
  int fd_ = -1;
};

// The 72 bytes of a grec.dat record; text cut or filled with blanks to the field.
std::string linkRecord(std::string_view name, std::int16_t category, std::string_view address);
// The 30 bytes of a categ.dat record.
std::string categoryRecord(std::string_view name);
// A categ.dat of `count` records named "Category 1" and on, then `extraBytes` of a partial one.
std::string categories(int count, int extraBytes = 0);
// `text` filled with blanks to `width`.
std::string padded(std::string_view text, std::size_t width);

// While it lives, a write that would make a file longer than `bytes` fails, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = nullptr;
};

}  // namespace kelvora::testing
