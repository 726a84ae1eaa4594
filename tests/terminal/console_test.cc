/*
 * Checks the text helpers numberText and repeatChar, then the line, key and prompt methods that
 * Console builds on its overridable primitives. ScriptedConsole supplies only those primitives, so
 * the code under test is Console's own. Queued keys go in, and both the returned value and the
 * echoed screen lines are compared.
 */
#include "terminal/console.h"

#include <gtest/gtest.h>

#include <cmath>

#include "format/failure.h"
#include "terminal/scripted_console.h"

namespace kelvora {
namespace {

using testing::ScriptedConsole;

// A blank stands where a minus sign would go, also for zero, negative zero and NaN. Whole values
// keep all their digits, while values with a fraction are rounded to seven significant digits and
// never use an exponent: 95.0 / 30 gives 3.166667, and 123456789.5 is filled with zeros to
// 123456800.
TEST(NumberText, SignBlankThenPlainDecimal) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0, " 0"},
      {3, " 3"},
      {-3, "-3"},
      {3.1, " 3.1"},
      {0.7, " 0.7"},
      {2.5, " 2.5"},
      {1234567, " 1234567"},
      {12345678, " 12345678"},
      {3.14159265, " 3.141593"},  // seven significant digits, rounded
      {2.000000001, " 2"},        // rounding may leave no fraction at all
      {0.000123456789, " 0.0001234568"},
      {1234567.25, " 1234567"},
      {-0.25, "-0.25"},
      {-0.0, " 0"},
      {95.0 / 30, " 3.166667"},
      {1e15, " 1000000000000000"},
      {1234567890123456, " 1234567890123456"},  // whole: every digit, however many
      {-9007199254740993.0, "-9007199254740992"},
      {1e22, " 10000000000000000000000"},
      {123456789.5, " 123456800"},  // a fraction keeps seven significant digits
      {double(INFINITY), " inf"},
      {-double(INFINITY), "-inf"},
      {double(NAN), " nan"},
      {-double(NAN), " nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

// The count comes first, then the character code. Codes above 127 must come out as single code
// page bytes, so 205 becomes \xCD.
TEST(RepeatChar, MakesRunsOfOneCode) {
  EXPECT_EQ(repeatChar(32, 205), std::string(32, '\xCD'));
  EXPECT_EQ(repeatChar(30, 178), std::string(30, '\xB2'));
  EXPECT_EQ(repeatChar(0, 178), "");
}

TEST(WriteNumberLine, NumberThenOneBlankThenTheLineEnd) {
  ScriptedConsole console;
  console.writeText("Created as category number");
  // The blank before the 4 is its sign position, which is why the text written before it ends
  // without one.
  console.writeNumberLine(4);
  EXPECT_EQ(console.screen(), (testing::Screen{"Created as category number 4 ", ""}));
}

// An arrow key is two bytes, a zero and a scan code. If only one were taken, the second would turn
// up as the next key. With the queue empty, pollKey returns an empty key while readKey throws.
TEST(ReadKey, ReturnsExtendedKeysWholeAndWaitForKeyConsumesThem) {
  ScriptedConsole console;
  console.press(KEY_DOWN).press(KEY_LEFT).press("x");
  EXPECT_EQ(console.readKey(), KEY_DOWN);
  console.waitForKey();
  EXPECT_EQ(console.readKey(), "x");
  EXPECT_EQ(console.pollKey(), "");
  EXPECT_THROW(console.readKey(), InputClosed);
}

// The stored field has exactly the given width: abc at width 30 gains 27 blanks, and 35 typed
// characters keep the first 30. The echo shows only what was kept, without the filling blanks.
TEST(PromptForField, ResponsesAreCutOrFilledToTheWidth) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    int width;
    std::string stored;
    std::string echoed;
  };
  const Key enter(1, KEY_ENTER);
  const Key backspace(1, KEY_BACKSPACE);
  auto typed = [](std::string_view text) {
    std::vector<Key> keys;
    for (const char c : text) keys.emplace_back(1, c);
    return keys;
  };
  auto with = [](std::vector<Key> keys, std::vector<Key> more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  const std::string thirty(30, 'x');
  const std::string fortyFive(45, 'y');
  const Case cases[] = {
      {"empty", {enter}, 30, std::string(30, ' '), ""},
      {"short", with(typed("abc"), {enter}), 30, "abc" + std::string(27, ' '), "abc"},
      {"exactly the width", with(typed(thirty), {enter}), 30, thirty, thirty},
      {"longer than the width", with(typed(thirty + "zzzzz"), {enter}), 30, thirty, thirty},
      {"longer address", with(typed(fortyFive), {enter}), 40, fortyFive.substr(0, 40),
       fortyFive.substr(0, 40)},
      {"backspace", with(typed("abx"), {backspace, Key("c"), enter}), 30,
       "abc" + std::string(27, ' '), "abc"},
      {"backspace over nothing", {backspace, Key("a"), enter}, 30, "a" + std::string(29, ' '), "a"},
      {"code page character", with(typed("caf\x82"), {enter}), 30, "caf\x82" + std::string(26, ' '),
       "caf\x82"},
      {"control and extended keys are dropped",
       {Key("a"), Key(1, 1), KEY_UP, KEY_UNKNOWN, Key(1, 27), Key("b"), enter},
       30,
       "ab" + std::string(28, ' '),
       "ab"},
  };
  for (const Case& c : cases) {
    ScriptedConsole console;
    for (const Key& key : c.keys) console.press(key);
    EXPECT_EQ(console.promptForField("Link Name :", c.width), c.stored) << c.what;
    if (c.width == 30) {
      EXPECT_EQ(console.screen(), (testing::Screen{"Link Name : " + c.echoed, ""})) << c.what;
    }
  }
}

// The prompt and its blank take 55 columns, so a full response of 40 would end at column 95,
// whereas "Link Name : " with 30 ends at 42 and stays on its line.
TEST(PromptForField, AResponseThatWouldPassTheScreenEdgeStartsOnANewLine) {
  ScriptedConsole console;
  console.answer("%c3");
  const std::string prompt = "New Link Address (use %c then number for a category) :";
  EXPECT_EQ(console.promptForField(prompt, 40), "%c3" + std::string(37, ' '));
  EXPECT_EQ(console.screen(), (testing::Screen{prompt + " ", "%c3", ""}));
}

// Without Enter the typed part is not returned as a field; the exception reaches the caller
// instead.
TEST(PromptForField, AClosedKeyboardEndsTheResponse) {
  ScriptedConsole console;
  console.type("half");
  EXPECT_THROW(console.promptForField("New Name :", 30), InputClosed);
}

}  // namespace
}  // namespace kelvora
