#include "format/record_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "format/failure.h"

namespace kelvora {

RecordFile::RecordFile(std::string name, int recordSize)
    : name_(std::move(name)), recordSize_(recordSize) {}

void RecordFile::open(int directoryFd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  int fd;
  do {
    fd = ::openat(directoryFd, name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    openError_ = "cannot open " + name_ + ": " + errnoText(error);
    throw Failure(openError_);
  }
  fd_ = fd;
  mostRecent_ = 0;
  openError_.clear();
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RecordFile::release() {
  if (fd_ < 0) return 0;
  // The descriptor is gone whatever close says; an error means written data may not have
  // reached the file after all.
  const int result = ::close(fd_);
  fd_ = -1;
  return result != 0 && errno != EINTR ? errno : 0;
}

void RecordFile::close() {
  if (const int error = release()) fail("close", error);
}

void RecordFile::fail(const char* action, int error) const {
  throw Failure(std::string("cannot ") + action + " " + name_ + ": " + errnoText(error));
}

void RecordFile::requireOpen() const {
  if (fd_ >= 0) return;
  throw Failure(openError_.empty() ? name_ + " is not open" : openError_);
}

std::int64_t RecordFile::offsetOf(std::int32_t n, std::size_t bufferSize,
                                  const char* action) const {
  requireOpen();
  if (bufferSize != static_cast<std::size_t>(recordSize_)) {
    throw Failure(std::string("cannot ") + action + " " + name_ + ": wrong record size");
  }
  if (n < 1) {
    throw Failure(std::string("cannot ") + action + " record " + std::to_string(n) + " of " +
                  name_ + ": records are numbered from 1");
  }
  return (static_cast<std::int64_t>(n) - 1) * recordSize_;
}

void RecordFile::readRecord(std::int32_t n, std::span<char> buffer) {
  const std::int64_t offset = offsetOf(n, buffer.size(), "read");
  ssize_t got;
  do {
    got = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) fail("read", errno);
  if (got == 0) {
    throw Failure("cannot read record " + std::to_string(n) + " of " + name_ +
                  ": it lies past the end of the file");
  }
  // Only the trailing partial record of a file ends early; the part it lacks reads as blanks,
  // which is what an unwritten text field holds.
  std::fill(buffer.begin() + got, buffer.end(), ' ');
  mostRecent_ = n;
}

void RecordFile::writeRecord(std::int32_t n, std::span<const char> buffer) {
  writeBytes(offsetOf(n, buffer.size(), "write"), buffer);
  mostRecent_ = n;
}

void RecordFile::writeRecords(std::int32_t first, std::span<const char> records) {
  if (records.empty()) return;
  const auto size = static_cast<std::size_t>(recordSize_);
  if (records.size() % size != 0) {
    throw Failure("cannot write " + name_ + ": not a whole number of records");
  }
  const auto last =
      static_cast<std::int64_t>(first) + static_cast<std::int64_t>(records.size() / size) - 1;
  if (last > std::numeric_limits<std::int32_t>::max()) {
    throw Failure("cannot write " + name_ + ": record number out of range");
  }
  writeBytes(offsetOf(first, size, "write"), records);
  mostRecent_ = static_cast<std::int32_t>(last);
}

void RecordFile::writeBytes(std::int64_t offset, std::span<const char> bytes) {
  const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  // Records that would cross the file size limit are refused whole: the system would write the
  // part below the limit and leave a torn record behind.
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      end > static_cast<std::int64_t>(limit.rlim_cur)) {
    fail("write", EFBIG);
  }
  struct stat before;
  if (::fstat(fd_, &before) != 0) fail("write", errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // pwrite returns 0 only when nothing more fits.
      const int error = put < 0 ? errno : ENOSPC;
      // What a full disk let through of new records goes again, so the file still ends on the
      // records it held.
      if (end > before.st_size && ::ftruncate(fd_, before.st_size) != 0) {
        // Nothing more can be done; the write's own error is the one to report.
      }
      fail("write", error);
    }
    done += static_cast<std::size_t>(put);
  }
}

void RecordFile::writeNextRecord(std::span<const char> buffer) {
  if (mostRecent_ == std::numeric_limits<std::int32_t>::max()) {
    throw Failure("cannot write " + name_ + ": record number out of range");
  }
  writeRecord(mostRecent_ + 1, buffer);
}

std::int32_t RecordFile::fileLength() {
  requireOpen();
  struct stat status;
  if (::fstat(fd_, &status) != 0) fail("measure", errno);
  if (status.st_size > std::numeric_limits<std::int32_t>::max()) {
    throw Failure(name_ + " is too large (over 2 GiB)");
  }
  return static_cast<std::int32_t>(status.st_size);
}

double RecordFile::recordCount() {
  return static_cast<double>(fileLength()) / recordSize_;
}

namespace {

template <typename Whole>
Whole roundTo(double value) {
  // nearbyint follows the rounding mode, which is round-to-nearest-even unless someone changed it.
  const double whole = std::nearbyint(value);
  if (!(whole >= static_cast<double>(std::numeric_limits<Whole>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<Whole>::max()))) {
    throw Failure("number out of range");
  }
  return static_cast<Whole>(whole);
}

}  // namespace

std::int32_t roundToWhole(double value) {
  return roundTo<std::int32_t>(value);
}
std::int16_t roundToWhole16(double value) {
  return roundTo<std::int16_t>(value);
}

}  // namespace kelvora
