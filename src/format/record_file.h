// A file of fixed-length records numbered from 1, read and written one whole record per system
// call with no cache, so every write is visible to the next read and to fileLength at once.
//
// A RecordFile that failed to open remembers why: every later operation on it fails with that
// same reason, so the report a user finally sees names the real cause ("cannot open grec.dat: Is
// a directory") rather than "not open".
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kelvora {

class RecordFile {
 public:
  RecordFile(std::string name, int recordSize);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens `name` inside `directoryFd` for reading and writing; a missing file is created empty, an
  // existing one is neither truncated nor examined.
  void open(int directoryFd);
  // Fails when the system reports that what was written may not have reached the file.
  void close();
  // Closes without failing: 0, or the error that close would fail with.
  [[nodiscard]] int release();
  bool isOpen() const { return fd_ >= 0; }
  // For what records are not: a lock, a flush, a rollback of the whole file.
  int descriptor() const { return fd_; }
  const std::string& name() const { return name_; }
  int recordSize() const { return recordSize_; }

  // Fills `buffer` (exactly one record) with record n. A record that the end of the file cuts
  // short is padded with blanks; one that starts at or past the end fails, as does n below 1.
  void readRecord(std::int32_t n, std::span<char> buffer);
  // Writes record n, growing the file when it lies at or past the end. A short write fails.
  void writeRecord(std::int32_t n, std::span<const char> buffer);
  // Writes whole records from record `first` on in one system call, for a bulk append; the last
  // of them becomes the most recent. Refused and taken back as writeRecord's one record is.
  void writeRecords(std::int32_t first, std::span<const char> records);
  // Writes the record after the one most recently read or written, or record 1 on a fresh file.
  void writeNextRecord(std::span<const char> buffer);
  std::int32_t fileLength();
  // fileLength divided by the record size, never rounded: a trailing partial record counts as
  // its fraction, so a loop `for (r = 1; r <= recordCount(); ++r)` never reads it.
  double recordCount();

 private:
  // Takes the error number as a plain value, read before anything could change errno.
  [[noreturn]] void fail(const char* action, int error) const;
  void requireOpen() const;
  void writeBytes(std::int64_t offset, std::span<const char> bytes);
  std::int64_t offsetOf(std::int32_t n, std::size_t bufferSize, const char* action) const;

  std::string name_;
  int recordSize_;
  int fd_ = -1;
  std::int32_t mostRecent_ = 0;  // 0: nothing read or written yet
  std::string openError_;
};

// Rounds to the nearest whole number, a value halfway between two going to the even one (1.5 and
// 2.5 give 2). Record numbers use the 32-bit form, list positions and a new link's category the
// 16-bit one. A value outside the result's range, or not a number at all, fails.
std::int32_t roundToWhole(double value);
std::int16_t roundToWhole16(double value);

}  // namespace kelvora
