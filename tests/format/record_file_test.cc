/*
 * Checks the rounding to whole numbers and the file of fixed-size records that the catalogue is
 * kept in. Record n starts at (n - 1) * 72 for links. The tests prepare and inspect the file
 * through CatalogueDir while RecordFile works on it through the directory's descriptor, so a wrong
 * offset or a write that has not reached the file shows up in the bytes.
 */
#include "format/record_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "format/catalogue_fixture.h"
#include "format/failure.h"
#include "format/records.h"

namespace kelvora {
namespace {

using testing::CatalogueDir;
using testing::linkRecord;

TEST(RoundToWhole, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    std::int32_t whole;
  };
  const Case cases[] = {{0.5, 0},   {1.5, 2},          {2.5, 2},
                        {3.5, 4},   {-0.5, 0},         {-1.5, -2},
                        {2.4, 2},   {2.6, 3},          {7, 7},
                        {0.3, 0},   {3.17, 3},         {32767.4, 32767},
                        {-2.5, -2}, {1e9, 1000000000}, {2147483647.4, 2147483647}};
  for (const Case& c : cases) {
    EXPECT_EQ(roundToWhole(c.value), c.whole) << c.value;
    // Within this range both functions must agree. Larger values are skipped because some, such as
    // 1e9, do not fit in 16 bits.
    if (std::fabs(c.value) < 32767) {
      EXPECT_EQ(roundToWhole16(c.value), c.whole) << c.value;
    }
  }
}

TEST(RoundToWhole, ValuesOutsideTheResultFail) {
  // The range applies to the rounded result: 32767.5 goes to the even 32768 and fails, while
  // -32768.4 below rounds to -32768 and still fits.
  for (const double value : {32767.5, 32768.0, -32768.6, 1e6, double(NAN)}) {
    EXPECT_THROW(roundToWhole16(value), Failure) << value;
  }
  EXPECT_EQ(roundToWhole16(-32768.4), -32768);
  EXPECT_EQ(roundToWhole16(32766.5), 32766);
  for (const double value : {2147483647.5, 3e9, -2147483649.0, double(INFINITY), double(NAN)}) {
    EXPECT_THROW(roundToWhole(value), Failure) << value;
  }
}

class RecordFileTest : public ::testing::Test {
 protected:
  // Declared before the file so that it is destroyed after it: the directory is removed only once
  // the RecordFile is gone.
  CatalogueDir dir;
  RecordFile links{"grec.dat", LinkRecord::SIZE};
};

TEST_F(RecordFileTest, OpenCreatesAMissingFileEmptyAndKeepsAnExistingOne) {
  links.open(dir.fd());
  EXPECT_EQ(dir.read("grec.dat"), "");
  EXPECT_EQ(links.fileLength(), 0);
  links.close();
  // 100 bytes is not a whole number of records, and opening must neither cut nor fill the file.
  dir.write("grec.dat", std::string(100, 'x'));
  links.open(dir.fd());
  EXPECT_EQ(links.fileLength(), 100);
  EXPECT_EQ(dir.read("grec.dat"), std::string(100, 'x'));
}

TEST_F(RecordFileTest, LinkRecordsSitAtTheirOffsetsWithTheCategoryLowByteFirst) {
  links.open(dir.fd());
  LinkRecord record;
  record.name = fixedField<NAME_WIDTH>("Swamp Trek");
  record.address = fixedField<ADDRESS_WIDTH>("SWAMP.ZZT");
  // The two bytes differ, so a swapped order would show: 0x0102 is stored as 02 01.
  record.category = 0x0102;
  // Record 2 goes first, into an empty file at offset 72; record 1 then fills the gap before it,
  // for 144 bytes in total.
  writeRecord(links, 2, record);
  record.category = FREE_SLOT;
  writeRecord(links, 1, record);

  const std::string bytes = dir.read("grec.dat");
  ASSERT_EQ(bytes.size(), 144u);
  EXPECT_EQ(bytes.substr(0, 72), linkRecord("Swamp Trek", -1, "SWAMP.ZZT"));
  EXPECT_EQ(bytes.substr(30, 2), "\xFF\xFF");
  EXPECT_EQ(bytes.substr(72 + 30, 2), "\x02\x01");
  EXPECT_EQ(bytes.substr(72 + 32, 40), testing::padded("SWAMP.ZZT", 40));

  LinkRecord back;
  readRecord(links, 2, back);
  EXPECT_EQ(back.category, 0x0102);
  EXPECT_EQ(fieldText(back.name), testing::padded("Swamp Trek", 30));
  readRecord(links, 1, back);
  EXPECT_EQ(back.category, FREE_SLOT);
}

TEST(LinkRecordTest, CategoriesDecodeFromTheirLittleEndianBytes) {
  for (const std::int16_t category : {std::int16_t{-32768}, std::int16_t{-2}, std::int16_t{-1},
                                      std::int16_t{0}, std::int16_t{258}, std::int16_t{32767}}) {
    // The expected bytes come from the fixture, not from encode, so encode and decode cannot agree
    // on the same wrong layout.
    const std::string bytes = linkRecord("", category, "");
    EXPECT_EQ(LinkRecord::decode(std::span<const char, 72>(bytes.data(), 72)).category, category);
    LinkRecord record;
    record.name = fixedField<NAME_WIDTH>("");
    record.address = fixedField<ADDRESS_WIDTH>("");
    record.category = category;
    const auto encoded = record.encode();
    EXPECT_EQ(std::string(encoded.begin(), encoded.end()), bytes);
  }
}

TEST_F(RecordFileTest, WriteNextRecordFollowsTheMostRecentRecord) {
  struct Case {
    const char* what;
    int readFirst;  // 0: nothing read before
    int writes;
    std::int32_t expectedLength;
  };
  // After reading record 5 the next write goes to record 6 and a second one to record 7, both
  // inside the file, so its length stays 576. Straight after opening, the next record is record 1.
  const Case cases[] = {
      {"first operation after open", 0, 1, 72},
      {"after reading record 5 of 8", 5, 1, 8 * 72},
      {"twice after reading record 5 of 8", 5, 2, 8 * 72},
  };
  for (const Case& c : cases) {
    dir.write("grec.dat", c.readFirst ? std::string(8 * 72, 'a') : "");
    links.open(dir.fd());
    std::array<char, 72> buffer;
    if (c.readFirst) links.readRecord(c.readFirst, buffer);
    buffer.fill('n');
    for (int i = 0; i < c.writes; ++i) links.writeNextRecord(buffer);
    const std::string bytes = dir.read("grec.dat");
    // Offset of the last record written: for two writes after reading record 5, (5 + 2 - 1) * 72 =
    // 432, the start of record 7.
    const auto lastWritten = static_cast<std::size_t>((c.readFirst + c.writes - 1) * 72);
    EXPECT_EQ(bytes.substr(lastWritten, 72), std::string(72, 'n')) << c.what;
    EXPECT_EQ(links.fileLength(), c.expectedLength) << c.what;
    if (c.readFirst) {
      EXPECT_EQ(bytes.substr(static_cast<std::size_t>(c.readFirst - 1) * 72, 72),
                std::string(72, 'a'))
          << c.what << ": the record read is untouched";
    }
    // The next case opens the file again, which starts it without a most recent record.
    links.close();
  }
}

TEST_F(RecordFileTest, RecordNumbersBelowOneFail) {
  dir.write("grec.dat", std::string(144, 'a'));
  links.open(dir.fd());
  std::array<char, 72> buffer{};
  for (const std::int32_t n : {0, -1}) {
    EXPECT_THROW(links.readRecord(n, buffer), Failure);
    EXPECT_THROW(links.writeRecord(n, buffer), Failure);
  }
  // A write to record 0 or -1 must be refused before any byte changes.
  EXPECT_EQ(dir.read("grec.dat"), std::string(144, 'a'));
}

TEST_F(RecordFileTest, AHundredByteFileHoldsOneWholeRecordAndAPartialOne) {
  dir.write("grec.dat", linkRecord("Only", 0, "ONLY.ZZT") + std::string(28, 'p'));
  links.open(dir.fd());
  // The count keeps its fraction, here about 1.39, so a caller can tell that a partial record
  // follows the whole one.
  EXPECT_DOUBLE_EQ(links.recordCount(), 100.0 / 72);
  LinkRecord record;
  readRecord(links, 1, record);
  EXPECT_EQ(fieldText(record.name), testing::padded("Only", 30));
  // The partial record reads as its bytes, then blanks; past it there is no record at all.
  std::array<char, 72> partial;
  links.readRecord(2, partial);
  EXPECT_EQ(std::string(partial.data(), 72), std::string(28, 'p') + std::string(44, ' '));
  EXPECT_THROW(links.readRecord(3, partial), Failure);
}

TEST_F(RecordFileTest, EveryWriteIsSeenByTheNextReadAndLength) {
  links.open(dir.fd());
  // A second RecordFile on the same file, opened while it is still empty. It must then see the new
  // length, 3 * 72 = 216, and the new record, so neither object may work from a length or bytes it
  // remembers.
  RecordFile again{"grec.dat", LinkRecord::SIZE};
  again.open(dir.fd());
  std::array<char, 72> buffer;
  buffer.fill('w');
  links.writeRecord(3, buffer);
  EXPECT_EQ(again.fileLength(), 216);
  std::array<char, 72> seen{};
  again.readRecord(3, seen);
  EXPECT_EQ(seen, buffer);
}

TEST_F(RecordFileTest, AFileThatCannotBeOpenedNamesTheReasonOnEveryLaterUse) {
  // A directory under the file's name makes the open fail even for root, which file permissions
  // would not.
  std::filesystem::create_directory(dir.pathOf("grec.dat"));
  try {
    links.open(dir.fd());
    FAIL() << "opening a directory succeeded";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "cannot open grec.dat: Is a directory");
  }
  try {
    links.fileLength();
    FAIL() << "an unopened file has a length";
  } catch (const Failure& failure) {
    // The failed open is remembered, so later uses report the original reason instead of a
    // complaint about a bad descriptor.
    EXPECT_STREQ(failure.what(), "cannot open grec.dat: Is a directory");
  }
}

// The file size limit stands in for a full disk: a write that would cross it must fail whole,
// leaving every record before it as it was; a record wholly below it is still written.
TEST_F(RecordFileTest, AWriteAcrossTheSizeLimitFailsAndTearsNoRecord) {
  struct Case {
    const char* what;
    std::string before;
    rlim_t limit;
    std::int32_t record;
    bool fits;
    std::string after;
  };
  const std::string o(72, 'o');
  const std::string n(72, 'n');
  // Record 2 spans bytes 72 to 143, so a limit of 100 leaves room for only 28 of them; record 3
  // starts at 144, so 160 leaves room for 16. A plain write could store just that part and tear
  // the record. In the last case record 2 ends at 144, below 160, and must be written although the
  // file is already 216 bytes long.
  const Case cases[] = {
      {"a new record across the limit", o, 100, 2, false, o},
      {"a record across the limit in a file already longer", o + o + o, 160, 3, false, o + o + o},
      {"a record below the limit in that file", o + o + o, 160, 2, true, o + n + o},
  };
  for (const Case& c : cases) {
    dir.write("grec.dat", c.before);
    links.open(dir.fd());
    std::array<char, 72> buffer;
    buffer.fill('n');
    {
      // The limit holds for the whole process, so the block ends before the file is checked and
      // the next case is written.
      const testing::FileSizeLimit limit(c.limit);
      if (c.fits) {
        EXPECT_NO_THROW(links.writeRecord(c.record, buffer)) << c.what;
      } else {
        EXPECT_THROW(links.writeRecord(c.record, buffer), Failure) << c.what;
      }
    }
    EXPECT_EQ(dir.read("grec.dat"), c.after) << c.what;
    links.close();
  }
}

}  // namespace
}  // namespace kelvora
