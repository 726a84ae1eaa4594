/*
 * Makes the files that tests work on and reads them back through standard streams, so the bytes
 * are checked independently of the record code. A CatalogueDir owns its directory and descriptor,
 * and both go when it is destroyed. The record helpers build on padded, which cuts or fills text
 * to an exact width.
 */
#include "format/catalogue_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "format/failure.h"
#include "format/records.h"

namespace kelvora::testing {

CatalogueDir::CatalogueDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvora-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the string holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

CatalogueDir::~CatalogueDir() {
  ::close(fd_);
  std::error_code ignored;
  // A test may have taken away write permission, which would keep the entries from being removed.
  // Errors are ignored because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void CatalogueDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + std::string(name));
}

std::string CatalogueDir::read(std::string_view name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + std::string(name));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::size_t CatalogueDir::entries() const {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) ++count;
  return count;
}

bool CatalogueDir::exists(std::string_view name) const {
  return std::filesystem::exists(pathOf(name));
}

std::string padded(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string linkRecord(std::string_view name, std::int16_t category, std::string_view address) {
  // Going through unsigned splits negative numbers cleanly: -2 becomes 0xFFFE and is stored as FE
  // FF.
  const auto raw = static_cast<std::uint16_t>(category);
  std::string bytes = padded(name, NAME_WIDTH);
  bytes += static_cast<char>(raw & 0xFF);
  bytes += static_cast<char>(raw >> 8);
  bytes += padded(address, ADDRESS_WIDTH);
  return bytes;
}

std::string categoryRecord(std::string_view name) {
  return padded(name, NAME_WIDTH);
}

std::string categories(int count, int extraBytes) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += categoryRecord("Category " + std::to_string(i));
  return bytes + std::string(static_cast<std::size_t>(extraBytes), ' ');
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  // Crossing the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with an error instead.
  savedHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved_;
  // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft one
  // again without privileges.
  lowered.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::signal(SIGXFSZ, savedHandler_);
}

}  // namespace kelvora::testing
