/*
 * Drives the editing commands through the real command loop and checks what they leave on disk, in
 * the program's state and on the screen. A test writes both files, opens them, sets the current
 * category and builds the list, then queues keys; a loop that runs out of keys throws InputClosed,
 * the expected end of an ordinary run. The console keeps the screen as it stood when each key was
 * taken, so screenAtKey()[n] shows the effect of the keys before key n, counted from 0. Tests with
 * a table of cases build a new directory, console and program per case.
 */
#include "catalogue/editing.h"

#include <gtest/gtest.h>

#include "console/command_loop.h"
#include "core/failure.h"
#include "fixture.h"

namespace kelvora {
namespace {

using namespace testing;

const Key ENTER(1, KEY_ENTER);

// The command loop over a catalogue, in a category entered beforehand, driven until its keys
// run out.
class Editing : public ::testing::Test {
 protected:
  // The list is built last because it depends on the category set here and on the records in the
  // open files.
  void catalogue(const std::string& categories, const std::string& links, double category = 0) {
    dir.write("categ.dat", categories);
    dir.write("grec.dat", links);
    program.categoryFile.open(dir.fd());
    program.linkFile.open(dir.fd());
    program.state.currentCategory = category;
    buildCategoryList(program);
  }
  // Runs the loop over what has been queued on the console.
  void run() { EXPECT_THROW(runCommandLoop(program), InputClosed); }
  // Records are numbered from 1, so record 2 is bytes 72 to 143. A file that ends inside the
  // record gives a shorter string, which then fails the comparison.
  std::string link(int r) const { return dir.read("grec.dat").substr(static_cast<std::size_t>(r - 1) * 72, 72); }
  // The screen when the last key was taken.
  const Screen& lastScreen() const { return console.screenAtKey().back(); }

  CatalogueDir dir;
  ScriptedConsole console;
  Program program{console, dir.fd()};
};

// Record r starts at byte (r - 1) * 30. Inside this namespace the name hides the helper of the
// same name in testing, so calls here come to this one.
std::string categories(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += categoryRecord("Category " + std::to_string(i));
  return bytes;
}

TEST_F(Editing, RenameCategoryInTheMainCategoryDoesNothing) {
  catalogue(categories(2), linkRecord("A", 0, "A.ZZT"));
  // The x only makes the console record one more screen, taken after the rename command has
  // finished.
  console.press("1").press("x");
  run();
  EXPECT_EQ(lastScreen(), console.screenAtKey().front()) << "no prompt, just the redraw";
  EXPECT_EQ(dir.read("categ.dat"), categories(2));
}

TEST_F(Editing, RenameCategoryWithAnEmptyResponseStoresBlanks) {
  catalogue(categories(5), "", 4);
  console.press("1").press(ENTER);
  run();
  EXPECT_EQ(console.screenAtKey()[1].back(), "New Name : ");
  // Record 4 starts at (4 - 1) * 30 = 90. An empty answer is stored as a name of 30 blanks, not
  // treated as a cancel.
  EXPECT_EQ(dir.read("categ.dat").substr(90, 30), std::string(30, ' '));
  EXPECT_EQ(dir.read("categ.dat").substr(0, 90), categories(3));
  EXPECT_EQ(console.screen().front(), std::string(30, ' ') + " (Category 4)");
}

TEST_F(Editing, RenameLinkAndChangeAddressKeepTheOtherFields) {
  struct Case {
    Key key;
    std::string prompt;
    std::string after;
  };
  const Case cases[] = {
      {"2", "New Link Name : ", linkRecord("Renamed", 3, "OLD.ZZT")},
      {"6", "", linkRecord("Old name", 3, "%zNEW.ZIP NEW.ZZT")},
  };
  // Both cases move down to the second link first, so a command that ignored the cursor would
  // change the first record and fail the comparison of the whole file.
  for (const Case& c : cases) {
    CatalogueDir here;
    ScriptedConsole screen;
    Program fresh(screen, here.fd());
    here.write("grec.dat", linkRecord("First", 3, "F.ZZT") + linkRecord("Old name", 3, "OLD.ZZT"));
    fresh.linkFile.open(here.fd());
    fresh.categoryFile.open(here.fd());
    here.write("categ.dat", categories(3));
    fresh.state.currentCategory = 3;
    buildCategoryList(fresh);
    screen.press(KEY_DOWN).press(c.key).answer(c.key == "2" ? "Renamed" : "%zNEW.ZIP NEW.ZZT");
    EXPECT_THROW(runCommandLoop(fresh), InputClosed);
    EXPECT_EQ(here.read("grec.dat"), linkRecord("First", 3, "F.ZZT") + c.after);
    // List slots count from 1, so names[2] is the second link. The first 30 bytes of the expected
    // record are its name, which the address change leaves as it was.
    EXPECT_EQ(fieldText(fresh.list.names[2]), fieldText(fixedField<30>(c.after.substr(0, 30))))
        << "the list is rebuilt";
    if (!c.prompt.empty()) {
      // Key 0 is the down arrow, key 1 the command and key 2 the first letter of the answer, so
      // this screen is the first one to show the prompt.
      EXPECT_EQ(screen.screenAtKey()[2].back(), c.prompt);
    }
  }
}

TEST_F(Editing, NewLinkTakesTheLowestFreeRecordElseAppends) {
  struct Case {
    const char* what;
    std::string file;
    int expectedRecord;
    std::size_t expectedLength;
  };
  std::string sixRecords;
  for (int r = 1; r <= 6; ++r) sixRecords += linkRecord("L" + std::to_string(r), 9, "");
  std::string freeAtFourAndSeven;
  // Category -1 marks a free record. The used ones are in category 9, which keeps them off the
  // main category's list, so the new link is the only one listed afterwards.
  for (int r = 1; r <= 8; ++r) {
    freeAtFourAndSeven += linkRecord("L" + std::to_string(r), r == 4 || r == 7 ? -1 : 9, "");
  }
  // Reusing record 4 leaves the length at 8 * 72 = 576, while appending to six records gives 7 *
  // 72 = 504. With a partial record the file is 72 + 28 = 100 bytes, and the new link is written
  // over those 28 bytes as record 2, ending at 144.
  const Case cases[] = {
      {"free records at 4 and 7", freeAtFourAndSeven, 4, 8 * 72},
      {"six records, none free", sixRecords, 7, 504},
      {"a trailing partial record", linkRecord("One", 9, "") + std::string(28, 'p'), 2, 144},
      {"an empty file", "", 1, 72},
  };
  for (const Case& c : cases) {
    CatalogueDir here;
    ScriptedConsole screen;
    Program fresh(screen, here.fd());
    here.write("grec.dat", c.file);
    here.write("categ.dat", "");
    fresh.linkFile.open(here.fd());
    fresh.categoryFile.open(here.fd());
    buildCategoryList(fresh);
    screen.press("3").answer("New").answer("NEW.ZZT");
    EXPECT_THROW(runCommandLoop(fresh), InputClosed);
    const std::string bytes = here.read("grec.dat");
    EXPECT_EQ(bytes.size(), c.expectedLength) << c.what;
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(c.expectedRecord - 1) * 72, 72), linkRecord("New", 0, "NEW.ZZT"))
        << c.what;
    EXPECT_EQ(fresh.state.linkCount, 1) << c.what;
    EXPECT_EQ(fresh.list.recordNumbers[1], c.expectedRecord) << c.what;
  }
}

TEST_F(Editing, NewLinkPromptsAndStoresTheRoundedCategory) {
  // Category 2.5 is halfway between two whole numbers and is stored as the even one, 2. The list
  // is still matched against 2.5 itself, so neither link in category 2 appears in it.
  catalogue(categories(3), linkRecord("Two", 2, "T.ZZT"), 2.5);
  console.press("3").answer("Half").answer("H.ZZT");
  run();
  // Key 0 is the command, keys 1 to 5 are the four letters of the name and Enter, and key 6 is the
  // first letter of the address.
  const Screen& atAddress = console.screenAtKey()[1 + 5];
  EXPECT_EQ(atAddress.end()[-3], "Link Name : Half");
  EXPECT_EQ(atAddress.end()[-2], "Address (use %c then number for a category) : ");
  EXPECT_EQ(link(2), linkRecord("Half", 2, "H.ZZT"));
  EXPECT_EQ(program.state.linkCount, 0) << "listed in category 2, not in 2.5";
}

TEST_F(Editing, AReusedRecordAboveTheCursorShiftsWhatItStandsOn) {
  // The list starts as A, B and the cursor moves to B at position 2. The new link takes free
  // record 1 and is listed first, so position 2 now holds A: the cursor keeps its position, not
  // its link.
  catalogue("", linkRecord("Gone", -1, "") + linkRecord("A", 0, "") + linkRecord("B", 0, ""));
  console.press(KEY_DOWN).press("3").answer("New").answer("N.ZZT");
  run();
  EXPECT_EQ(program.state.cursor, 2);
  EXPECT_EQ(fieldText(program.list.names[2]), padded("A", 30));
  EXPECT_EQ(console.screen()[4], entryRow("A", true));
}

TEST_F(Editing, ResponsesAreCutToTheirField) {
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";  // 35 characters
  catalogue("", "");
  console.press("3").answer(typed).answer(typed);
  run();
  // The name loses its last 5 characters, while the 40-byte address field takes all 35 and is
  // filled with 5 blanks.
  EXPECT_EQ(link(1), linkRecord(typed.substr(0, 30), 0, typed));
}

TEST_F(Editing, DeleteLinkFreesTheRecordAndKeepsItsBytes) {
  catalogue("", linkRecord("A", 0, "A.ZZT") + linkRecord("B", 0, "B.ZZT") +
                    linkRecord("C", 0, "C.ZZT"));
  console.press(KEY_DOWN).press(KEY_DOWN).press("4");
  run();
  std::string freed = linkRecord("C", -1, "C.ZZT");
  EXPECT_EQ(link(3), freed);
  // The category follows the 30-byte name, and -1 is stored as two FF bytes. Only these two bytes
  // change, so the name and address of a deleted link stay readable in the file.
  EXPECT_EQ(link(3).substr(30, 2), "\xFF\xFF");
  EXPECT_EQ(program.state.linkCount, 2);
  // The cursor is not pulled back after the last link is deleted: it stays at 3 with two links
  // listed.
  EXPECT_EQ(program.state.cursor, 3);
  // The second run goes on with the same program and open files. The new link takes the freed
  // record 3, so the file keeps its length of 3 * 72 = 216.
  console.press("3").answer("D").answer("D.ZZT");
  run();
  EXPECT_EQ(link(3), linkRecord("D", 0, "D.ZZT"));
  EXPECT_EQ(dir.read("grec.dat").size(), 216u);
}

TEST_F(Editing, LinkCommandsOffTheListChangeNothing) {
  struct Case {
    const char* what;
    std::vector<Key> before;
  };
  // Category 1 lists three links; its slots stay behind in every shorter list that follows, and
  // back leads to the empty category 2.
  const Case cases[] = {
      {"an empty category", {KEY_LEFT}},
      {"the cursor moved down in an empty category", {KEY_LEFT, KEY_DOWN, KEY_DOWN}},
      {"past the end after a delete", {KEY_DOWN, KEY_DOWN, "4"}},
  };
  for (const Key& command : {Key("2"), Key("4"), Key("6")}) {
    for (const Case& c : cases) {
      CatalogueDir here;
      ScriptedConsole screen;
      Program fresh(screen, here.fd());
      here.write("grec.dat", linkRecord("One 1", 1, "O.ZZT") + linkRecord("One 2", 1, "P.ZZT") +
                                 linkRecord("One 3", 1, "Q.ZZT"));
      here.write("categ.dat", categories(2));
      fresh.linkFile.open(here.fd());
      fresh.categoryFile.open(here.fd());
      fresh.state.currentCategory = 1;
      fresh.state.previousCategory = 2;
      buildCategoryList(fresh);
      for (const Key& key : c.before) screen.press(key);
      EXPECT_THROW(runCommandLoop(fresh), InputClosed);
      // Taken after the first run because the delete case has changed the file by then; only the
      // command under test must leave it alone.
      const std::string before = here.read("grec.dat");

      // The letters would go into a prompt if the command opened one. Without a prompt the loop
      // takes them as keys of its own.
      screen.press(command).type("typed");
      EXPECT_THROW(runCommandLoop(fresh), InputClosed);
      EXPECT_EQ(here.read("grec.dat"), before) << command << ": " << c.what;
      // Counted from the end because the cases queue different numbers of keys beforehand. The
      // last six are the command and five letters, so -6 is the screen at the command and -5 the
      // one right after it.
      EXPECT_EQ(screen.screenAtKey().end()[-5], screen.screenAtKey().end()[-6])
          << command << ": " << c.what << ": a prompt was shown";
    }
  }
}

TEST_F(Editing, NewCategoryNumbersTheRecordAfterTheLast) {
  struct Case {
    const char* what;
    std::size_t length;
    std::size_t offset;
    int number;
  };
  // The number is length / 30 + 1 rounded to a whole number, and the record starts at (number - 1)
  // * 30. For 70 bytes that is 3.33, so record 3 at offset 60 overwrites the partial one; for 85
  // it is 3.83, so record 4 at 90 goes in after it.
  const Case cases[] = {
      {"an empty file", 0, 0, 1},
      {"a partial record shorter than half", 70, 60, 3},
      {"a partial record longer than half", 85, 90, 4},
      {"exactly half a record over", 75, 90, 4},  // 3.5 goes to the even 4
  };
  for (const Case& c : cases) {
    CatalogueDir here;
    ScriptedConsole screen;
    Program fresh(screen, here.fd());
    here.write("categ.dat", std::string(c.length, 'c'));
    here.write("grec.dat", linkRecord("A", 0, ""));
    fresh.linkFile.open(here.fd());
    fresh.categoryFile.open(here.fd());
    buildCategoryList(fresh);
    // The k only dismisses the message. The q after it must be read as a command, which the Quit
    // result confirms.
    screen.press("5").answer("Fresh").press("k").press("q");
    EXPECT_EQ(runCommandLoop(fresh), RunEnd::Quit) << c.what;
    const std::string bytes = here.read("categ.dat");
    EXPECT_EQ(bytes.size(), c.offset + 30) << c.what;
    EXPECT_EQ(bytes.substr(c.offset, 30), categoryRecord("Fresh")) << c.what;
    // The message stays until a key, which is not taken as a command.
    const Screen& held = screen.screenAtKey()[2 + 5];
    EXPECT_EQ(held.end()[-2], "Created as category number " + std::to_string(c.number) + " ")
        << c.what;
    // Creating a category does not enter it: the main category stays current with its one link.
    EXPECT_EQ(fresh.state.currentCategory, 0) << c.what;
    EXPECT_EQ(fresh.state.linkCount, 1) << c.what;
  }
}

TEST_F(Editing, NewLinkInACategoryTooLargeForTheFieldFailsBeforeAnyPrompt) {
  // The category field is a signed 16-bit number, at most 32767. The file holds 40000 records, so
  // category 40000 does exist and only storing its number can fail.
  catalogue(std::string(40000 * 30, 'c'), "", 40000);
  console.press("3").type("Never");
  EXPECT_THROW(runCommandLoop(program), Failure);
  // Only the command key was taken; the five letters are still queued, so the failure came before
  // any answer was read.
  EXPECT_EQ(console.keysLeft(), 5u);
  EXPECT_EQ(dir.read("grec.dat"), "");
}

TEST_F(Editing, ALinkWrittenBeforeAFailedRebuildStays) {
  // Record 32768 cannot be listed, so the rebuild after the append fails.
  std::string bytes;
  bytes.reserve(32768 * 72);
  // Category 1 means none of these records is free and none is listed in the main category, so the
  // new link has to be appended as record 32768.
  for (int r = 1; r <= 32767; ++r) bytes += linkRecord("x", 1, "");
  catalogue("", bytes);
  console.press("3").answer("Far").answer("FAR.ZZT");
  EXPECT_THROW(runCommandLoop(program), Failure);
  EXPECT_EQ(link(32768), linkRecord("Far", 0, "FAR.ZZT"));
}

}  // namespace
}  // namespace kelvora
