/*
 * Feeds scripted keys to the command loop over temporary catalogue files and compares the
 * resulting bytes, list state and screens with what each editing command must leave. A test sets
 * up both files through catalogue() or an OpenCatalogue of its own, queues keys on the console,
 * then runs the loop, in most cases until the keys are used up. Screens are looked up by the index
 * of the key about to be read, so adding or removing a queued key shifts those indexes.
 */
#include "menu/editing.h"

#include <gtest/gtest.h>

#include "format/failure.h"
#include "menu/command_loop.h"
#include "menu/session_fixture.h"

namespace kelvora {
namespace {

using namespace testing;

const Key ENTER(1, KEY_ENTER);

// The command loop over a catalogue, in a category entered beforehand, driven until its keys
// run out.
class Editing : public ::testing::Test {
 protected:
  void catalogue(const std::string& categories, const std::string& links, double category = 0) {
    open.emplace(categories, links, category);
  }
  // Running out of keys gives nullopt, while a quit or a launch would give a RunEnd. The program
  // stays open, so a test can queue more keys and run again.
  void run() { EXPECT_EQ(open->runLoop(), std::nullopt); }
  // Link records are 72 bytes long and numbered from 1, so record 3 starts at byte 144.
  std::string link(int r) const {
    return open->dir.read("grec.dat").substr(static_cast<std::size_t>(r - 1) * 72, 72);
  }
  // The screen when the last key was taken.
  const Screen& lastScreen() const { return open->console.screenAtKey().back(); }

  // Empty until catalogue() is called, which must come before run(), link() or lastScreen().
  std::optional<OpenCatalogue> open;
};

TEST_F(Editing, RenameCategoryInTheMainCategoryDoesNothing) {
  catalogue(categories(2), linkRecord("A", 0, "A.ZZT"));
  open->console.press("1").press("x");
  run();
  // The x is read after command 1, so a prompt would make its screen differ from the one before
  // the command.
  EXPECT_EQ(lastScreen(), open->console.screenAtKey().front()) << "no prompt, just the redraw";
  EXPECT_EQ(open->dir.read("categ.dat"), categories(2));
}

TEST_F(Editing, RenameCategoryWithAnEmptyResponseStoresBlanks) {
  catalogue(categories(5), "", 4);
  open->console.press("1").press(ENTER);
  run();
  EXPECT_EQ(open->console.screenAtKey()[1].back(), "New Name : ");
  // Category 4 is the fourth 30-byte record, at byte 90; the three before it must stay as they
  // were.
  EXPECT_EQ(open->dir.read("categ.dat").substr(90, 30), std::string(30, ' '));
  EXPECT_EQ(open->dir.read("categ.dat").substr(0, 90), categories(3));
  EXPECT_EQ(open->console.screen().front(), std::string(30, ' ') + " (Category 4)");
}

TEST_F(Editing, RenameLinkAndChangeAddressKeepTheOtherFields) {
  struct Case {
    Key key;
    Screen prompt;  // the last lines when the first key of the answer is read
    std::string answer;
    std::string after;
  };
  const Case cases[] = {
      {"2", {"New Link Name : "}, "Renamed", linkRecord("Renamed", 3, "OLD.ZZT")},
      // Too long for the answer to follow it on the line: the answer starts on the next one.
      {"6",
       {"New Link Address (use %c then number for a category) : ", ""},
       "%zNEW.ZIP NEW.ZZT",
       linkRecord("Old name", 3, "%zNEW.ZIP NEW.ZZT")},
  };
  for (const Case& c : cases) {
    // The first link shows that the edit lands on the cursor's record and leaves its neighbour
    // alone.
    OpenCatalogue here(categories(3),
                       linkRecord("First", 3, "F.ZZT") + linkRecord("Old name", 3, "OLD.ZZT"), 3);
    here.console.press(KEY_DOWN).press(c.key).answer(c.answer);
    EXPECT_EQ(here.runLoop(), std::nullopt);
    EXPECT_EQ(here.dir.read("grec.dat"), linkRecord("First", 3, "F.ZZT") + c.after) << c.key;
    EXPECT_EQ(fieldText(here.program.list.names[2]),
              fieldText(fixedField<30>(c.after.substr(0, 30))))
        << c.key << ": the list is rebuilt";
    // Key 0 is the down arrow, key 1 the command and key 2 the first character of the answer.
    const Screen& atAnswer = here.console.screenAtKey()[2];
    ASSERT_GE(atAnswer.size(), c.prompt.size());
    EXPECT_EQ(Screen(atAnswer.end() - static_cast<std::ptrdiff_t>(c.prompt.size()), atAnswer.end()),
              c.prompt)
        << c.key;
  }
}

TEST_F(Editing, NewLinkTakesTheLowestFreeRecordElseAppends) {
  struct Case {
    const char* what;
    std::string file;
    int expectedRecord;
    std::size_t expectedLength;
  };
  // Category 9 keeps these links out of the main category's list, so the new link is the only one
  // counted there.
  std::string sixRecords;
  for (int r = 1; r <= 6; ++r) sixRecords += linkRecord("L" + std::to_string(r), 9, "");
  std::string freeAtFourAndSeven;
  for (int r = 1; r <= 8; ++r) {
    // A category of -1 marks a free record.
    freeAtFourAndSeven += linkRecord("L" + std::to_string(r), r == 4 || r == 7 ? -1 : 9, "");
  }
  // Only whole records count when appending: 72 + 28 bytes hold one, so the new link becomes
  // record 2, overwrites the partial bytes and leaves 144.
  const Case cases[] = {
      {"free records at 4 and 7", freeAtFourAndSeven, 4, 8 * 72},
      {"six records, none free", sixRecords, 7, 504},
      {"a trailing partial record", linkRecord("One", 9, "") + std::string(28, 'p'), 2, 144},
      {"an empty file", "", 1, 72},
  };
  for (const Case& c : cases) {
    OpenCatalogue here("", c.file);
    here.console.press("3").answer("New").answer("NEW.ZZT");
    EXPECT_EQ(here.runLoop(), std::nullopt);
    const std::string bytes = here.dir.read("grec.dat");
    EXPECT_EQ(bytes.size(), c.expectedLength) << c.what;
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(c.expectedRecord - 1) * 72, 72),
              linkRecord("New", 0, "NEW.ZZT"))
        << c.what;
    EXPECT_EQ(here.program.state.linkCount, 1) << c.what;
    EXPECT_EQ(here.program.list.recordNumbers[1], c.expectedRecord) << c.what;
  }
}

TEST_F(Editing, NewLinkPromptsAndStoresTheRoundedCategory) {
  // 2.5 rounds to the even 2 when it is stored, while the list is still built for 2.5.
  catalogue(categories(3), linkRecord("Two", 2, "T.ZZT"), 2.5);
  open->console.press("3").answer("Half").answer("H.ZZT");
  run();
  // Key 0 is the command and keys 1 to 5 are the four letters of Half and Enter, so key 6 is the
  // first of the address.
  const Screen& atAddress = open->console.screenAtKey()[1 + 5];
  EXPECT_EQ(atAddress.end()[-3], "Link Name : Half");
  EXPECT_EQ(atAddress.end()[-2], "Address (use %c then number for a category) : ");
  EXPECT_EQ(link(2), linkRecord("Half", 2, "H.ZZT"));
  EXPECT_EQ(open->program.state.linkCount, 0) << "listed in category 2, not in 2.5";
}

TEST_F(Editing, AReusedRecordAboveTheCursorShiftsWhatItStandsOn) {
  // The list starts as A, B, and the down arrow puts the cursor on B. The new link takes record 1,
  // the list becomes New, A, B, and cursor 2 now stands on A.
  catalogue("", linkRecord("Gone", -1, "") + linkRecord("A", 0, "") + linkRecord("B", 0, ""));
  open->console.press(KEY_DOWN).press("3").answer("New").answer("N.ZZT");
  run();
  EXPECT_EQ(open->program.state.cursor, 2);
  EXPECT_EQ(fieldText(open->program.list.names[2]), padded("A", 30));
  EXPECT_EQ(open->console.screen()[4], entryRow("A", true));
}

TEST_F(Editing, ResponsesAreCutToTheirField) {
  const std::string typed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";  // 35 characters
  catalogue("", "");
  open->console.press("3").answer(typed).answer(typed);
  run();
  // The name field keeps 30 of the 35 characters; the 40-byte address field holds them all.
  EXPECT_EQ(link(1), linkRecord(typed.substr(0, 30), 0, typed));
}

TEST_F(Editing, DeleteLinkFreesTheRecordAndKeepsItsBytes) {
  catalogue(
      "", linkRecord("A", 0, "A.ZZT") + linkRecord("B", 0, "B.ZZT") + linkRecord("C", 0, "C.ZZT"));
  open->console.press(KEY_DOWN).press(KEY_DOWN).press("4");
  run();
  std::string freed = linkRecord("C", -1, "C.ZZT");
  EXPECT_EQ(link(3), freed);
  // Bytes 30 and 31 hold the category, and -1 in 16 bits is two FF bytes.
  EXPECT_EQ(link(3).substr(30, 2), "\xFF\xFF");
  EXPECT_EQ(open->program.state.linkCount, 2);
  // The cursor is not pulled back: it stays at 3 although two links are left.
  EXPECT_EQ(open->program.state.cursor, 3);
  // The new link takes the freed record again, so the file stays at three records, 216 bytes.
  open->console.press("3").answer("D").answer("D.ZZT");
  run();
  EXPECT_EQ(link(3), linkRecord("D", 0, "D.ZZT"));
  EXPECT_EQ(open->dir.read("grec.dat").size(), 216u);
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
      OpenCatalogue here(categories(2),
                         linkRecord("One 1", 1, "O.ZZT") + linkRecord("One 2", 1, "P.ZZT") +
                             linkRecord("One 3", 1, "Q.ZZT"),
                         1);
      // Set by hand so that the left arrow leads from category 1 to category 2.
      here.program.state.previousCategory = 2;
      for (const Key& key : c.before) here.console.press(key);
      EXPECT_EQ(here.runLoop(), std::nullopt);
      // Read after the setup keys, because the delete case has already changed the file by then.
      const std::string before = here.dir.read("grec.dat");

      here.console.press(command).type("typed");
      EXPECT_EQ(here.runLoop(), std::nullopt);
      EXPECT_EQ(here.dir.read("grec.dat"), before) << command << ": " << c.what;
      // The last six keys are the command and five letters. Equal screens at the command and at
      // the first letter mean that no prompt came between them.
      EXPECT_EQ(here.console.screenAtKey().end()[-5], here.console.screenAtKey().end()[-6])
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
  // The number is the length over 30, plus 1, rounded: 70 bytes give 3.33 and so record 3, written
  // over the partial bytes; 85 give 3.83 and so record 4, at byte 90, past the old end.
  const Case cases[] = {
      {"an empty file", 0, 0, 1},
      {"a partial record shorter than half", 70, 60, 3},
      {"a partial record longer than half", 85, 90, 4},
      {"exactly half a record over", 75, 90, 4},  // 3.5 goes to the even 4
  };
  for (const Case& c : cases) {
    OpenCatalogue here(std::string(c.length, 'c'), linkRecord("A", 0, ""));
    here.console.press("5").answer("Fresh").press("k").press("q");
    EXPECT_EQ(here.runLoop(), RunEnd::Quit) << c.what;
    const std::string bytes = here.dir.read("categ.dat");
    EXPECT_EQ(bytes.size(), c.offset + 30) << c.what;
    EXPECT_EQ(bytes.substr(c.offset, 30), categoryRecord("Fresh")) << c.what;
    // The message stays until a key, which is not taken as a command.
    const Screen& held = here.console.screenAtKey()[2 + 5];
    // Key 0 is the command, keys 1 to 6 are Fresh and Enter, and key 7 is the k that ends the
    // wait.
    EXPECT_EQ(held.end()[-2], "Created as category number " + std::to_string(c.number) + " ")
        << c.what;
    // The new category is not entered: the main category stays current, with its one link listed.
    EXPECT_EQ(here.program.state.currentCategory, 0) << c.what;
    EXPECT_EQ(here.program.state.linkCount, 1) << c.what;
  }
}

TEST_F(Editing, NewLinkInACategoryTooLargeForTheFieldFailsBeforeAnyPrompt) {
  // Category 40000 has a record for its heading, but its number exceeds 32767, the largest that a
  // link's 16-bit category can hold.
  catalogue(std::string(40000 * 30, 'c'), "", 40000);
  open->console.press("3").type("Never");
  EXPECT_THROW(runCommandLoop(open->program), Failure);
  // Just the 3 was taken; the five letters are still queued, so no prompt has read them.
  EXPECT_EQ(open->console.keysLeft(), 5u);
  EXPECT_EQ(open->dir.read("grec.dat"), "");
}

TEST_F(Editing, ALinkWrittenBeforeAFailedRebuildStays) {
  // Record 32768 cannot be listed, so the rebuild after the append fails.
  std::string bytes;
  bytes.reserve(32768 * 72);
  // Category 1 keeps these links out of the main list, so the list built at the start succeeds and
  // the new link is the first to bring it too high a record number.
  for (int r = 1; r <= 32767; ++r) bytes += linkRecord("x", 1, "");
  catalogue("", bytes);
  open->console.press("3").answer("Far").answer("FAR.ZZT");
  EXPECT_THROW(runCommandLoop(open->program), Failure);
  EXPECT_EQ(link(32768), linkRecord("Far", 0, "FAR.ZZT"));
}

}  // namespace
}  // namespace kelvora
