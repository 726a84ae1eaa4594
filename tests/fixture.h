// A temporary catalogue directory, record bytes built by hand, and a whole session run in it.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/startup.h"
#include "scripted_console.h"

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

// Runs a whole session in `dir`; the first queued key is the one that ends the title screen.
Outcome runSession(const CatalogueDir& dir, ScriptedConsole& console);

// A program over a fresh catalogue: both files written and open, the current category set and
// its list built, as the command loop finds them.
struct OpenCatalogue {
  OpenCatalogue(const std::string& categories, const std::string& links,
                double category = MAIN_CATEGORY);
  // Runs the command loop over the queued keys: how the run ended, or nothing when they ran out.
  std::optional<RunEnd> runLoop();

  CatalogueDir dir;
  ScriptedConsole console;
  Program program;
};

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

// The menu as it must be drawn, with the text cursor's empty line last. `windowRows` are the five
// rows between the borders; none means the category is empty.
Screen menuScreen(const std::string& heading, const std::vector<std::string>& windowRows = {});
// A window row for a link, its name at the full 30 characters.
std::string entryRow(std::string_view name, bool marked = false);
std::string fillerRow();
// "Name" padded to 30, then " (Category", the number, ")".
std::string categoryHeading(std::string_view name, std::string_view number);

const Key TITLE_KEY = " ";

}  // namespace kelvora::testing
