/*
 * Loads the two catalogue files into memory, groups the links by category and answers what
 * commands ask of that copy. Both forms of readCatalogue end in fromBytes, which decodes the whole
 * records and notes the bytes left over. walkCatalogue then goes from category to category through
 * listedLinks and link. Record numbers start at 1 and vector positions at 0, so code that crosses
 * between them adds or takes one. Spans, pointers and names handed out point into the snapshot,
 * which must outlive them and stay unchanged during a walk.
 */
#include "tool/catalogue/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "format/address.h"
#include "format/failure.h"
#include "format/listing.h"
#include "tool/catalogue/shown_text.h"

namespace kelvora {

namespace {

// The size is measured once: bytes appended later are not read, and a file that shrinks gives a
// shorter string. The descriptor stays the caller's to close, also when this throws.
std::string readWholeFile(int fd, const char* name) {
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    // Saved first, as building the message allocates and may change errno.
    const int error = errno;
    throw Failure(std::string("cannot measure ") + name + ": " + errnoText(error));
  }
  // A FIFO or a device has no records, and reading one could wait or run on for ever.
  if (!S_ISREG(status.st_mode)) {
    throw Failure(std::string(name) +
                  " is not a plain file (a FIFO or a device?), so it holds no records");
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Reading at an explicit offset leaves the descriptor's own position alone, so it need not
    // stand at the file's start.
    const ssize_t got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      throw Failure(std::string("cannot read ") + name + ": " + errnoText(error));
    }
    // Another program shortened the file while it was read.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // Cuts off the zero bytes that were never overwritten; left in, they would decode as records the
  // file does not hold.
  bytes.resize(done);
  return bytes;
}

// Only whole records are decoded. If SIZE were 100, 250 bytes would give two records and a tail of
// 50; an empty string gives no records and a tail of 0.
template <typename Record>
std::vector<Record> decodeRecords(const std::string& bytes, std::size_t& tailBytes) {
  std::vector<Record> records;
  records.reserve(bytes.size() / Record::SIZE);
  std::size_t offset = 0;
  // Adding to the offset, not subtracting from the size, keeps the test right for input shorter
  // than one record, where an unsigned subtraction would wrap.
  for (; offset + Record::SIZE <= bytes.size(); offset += Record::SIZE) {
    records.push_back(
        Record::decode(std::span<const char, Record::SIZE>(bytes.data() + offset, Record::SIZE)));
  }
  tailBytes = bytes.size() - offset;
  return records;
}

std::string readIfPresent(int directoryFd, const char* name) {
  // Never blocking: a FIFO under the name would hang the open.
  const int fd = ::openat(directoryFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Only absence reads as empty; any other error, such as a denied permission, throws, so that
    // it cannot pass for an empty catalogue.
    if (error == ENOENT) return {};
    throw Failure(std::string("cannot open ") + name + ": " + errnoText(error));
  }
  try {
    std::string bytes = readWholeFile(fd, name);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

CatalogueSnapshot fromBytes(const std::string& categoryBytes, const std::string& linkBytes) {
  CatalogueSnapshot catalogue;
  catalogue.categories = decodeRecords<CategoryRecord>(categoryBytes, catalogue.categoryTailBytes);
  catalogue.links = decodeRecords<LinkRecord>(linkBytes, catalogue.linkTailBytes);
  // One slot for each value from 0 to 32767 that a signed 16-bit field can hold, so the index
  // below needs no upper check.
  catalogue.linksByCategory.resize(32768);
  for (std::size_t i = 0; i < catalogue.links.size(); ++i) {
    const std::int16_t category = catalogue.links[i].category;
    // A link with a negative category stays in `links` under its record number but enters no list,
    // so the walk does not visit it.
    if (category >= 0) {
      // Record numbers go in rising order, which listedLinks relies on when it cuts from the end.
      catalogue.linksByCategory[static_cast<std::size_t>(category)].push_back(
          static_cast<std::int32_t>(i + 1));
    }
  }
  return catalogue;
}

}  // namespace

// Five whole records and half of a sixth count as 5.5.
double CatalogueSnapshot::categoryCount() const {
  return static_cast<double>(categories.size()) +
         static_cast<double>(categoryTailBytes) / CategoryRecord::SIZE;
}

// `number` must be 0 or the number of a whole record, 1 to categories.size(); the index is not
// checked.
std::string_view CatalogueSnapshot::categoryName(int number) const {
  if (number == 0) return MAIN_CATEGORY_NAME;
  return trimmedText(categories[static_cast<std::size_t>(number - 1)].name);
}

std::span<const std::int32_t> CatalogueSnapshot::listedLinks(int category) const {
  // No link can belong to a category past what its 16-bit field holds.
  if (category < 0 || static_cast<std::size_t>(category) >= linksByCategory.size()) return {};
  const std::vector<std::int32_t>& all = linksByCategory[static_cast<std::size_t>(category)];
  // The length limit comes first, then records past the last listable one. As the numbers rise,
  // those all stand at the end: with a last listable record of 10, {3, 9, 12} is cut to {3, 9}.
  std::size_t shown = std::min<std::size_t>(all.size(), LIST_CAPACITY);
  while (shown > 0 && all[shown - 1] > LAST_LISTABLE_RECORD) --shown;
  return {all.data(), shown};
}

CatalogueSnapshot readCatalogue(int directoryFd) {
  return fromBytes(readIfPresent(directoryFd, CATEGORY_FILE),
                   readIfPresent(directoryFd, LINK_FILE));
}

CatalogueSnapshot readCatalogue(int categoryFd, int linkFd) {
  return fromBytes(readWholeFile(categoryFd, CATEGORY_FILE), readWholeFile(linkFd, LINK_FILE));
}

bool hasCatalogue(int directoryFd) {
  struct stat status {};
  // A symbolic link counts even if it leads nowhere, and so does an error other than absence: the
  // read that follows then reports the trouble. errno is looked at only after the call failed.
  return ::fstatat(directoryFd, LINK_FILE, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

std::string noCatalogueMessage(const std::string& directory) {
  return std::string("no catalogue here: no ") + LINK_FILE + " in " + directory +
         "; use -C DIR or cd to your catalogue";
}

void sayNewCatalogue(const std::string& directory, bool wouldStart) {
  std::cerr << "kelvora-catalogue: "
            << (wouldStart ? "no catalogue here yet: this import would start one in "
                           : "started a new catalogue in ")
            << shownCut(directory) << '\n';
}

// Keeps its own stack instead of recursing, so a long chain of nested categories cannot exhaust
// the call stack.
void walkCatalogue(const CatalogueSnapshot& catalogue,
                   const std::function<void(const WalkStep&)>& visit) {
  const double count = catalogue.categoryCount();
  // The fraction is dropped: a count of 5.5 gives six flags, for categories 0 to 5. The indexing
  // below relies on linkTarget giving no category outside that range.
  std::vector<bool> opened(static_cast<std::size_t>(count) + 1, false);
  // The main category is open from the start, so a link back to it is a reference and not a second
  // listing.
  opened[0] = true;
  // One frame per open category: its listed links and how far through them the walk is.
  struct Frame {
    std::span<const std::int32_t> links;
    std::size_t next = 0;
  };
  std::vector<Frame> stack{{catalogue.listedLinks(0)}};
  std::vector<std::string_view> path;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.links.size()) {
      stack.pop_back();
      // The main category has a frame but no name in `path`, so `path` is one shorter than the
      // stack and already empty when the last frame goes.
      if (!path.empty()) path.pop_back();
      continue;
    }
    WalkStep step;
    // Advanced before anything is pushed: push_back may move the frames and leave `frame`
    // dangling, so it is not used after that.
    step.record = frame.links[frame.next++];
    step.link = &catalogue.link(step.record);
    step.target = linkTarget(fieldText(step.link->address), count);
    // Holds the names above this link, not its own, and changes as the walk goes on; a visitor
    // that needs it later must copy it.
    step.path = &path;
    const bool entersCategory =
        step.target.kind == LinkKind::Category || step.target.kind == LinkKind::NotANumber;
    // Read before the visit, while the flag is set after it, so the first link into a category is
    // seen with false.
    if (entersCategory) step.shownBefore = opened[static_cast<std::size_t>(step.target.category)];
    visit(step);
    if (entersCategory && !step.shownBefore) {
      opened[static_cast<std::size_t>(step.target.category)] = true;
      path.push_back(trimmedText(step.link->name));
      stack.push_back({catalogue.listedLinks(step.target.category)});
    }
  }
}

std::string foldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    // Compares plain ranges and not the locale's letters, so bytes above 127, such as accented
    // code page 437 letters, pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace kelvora
