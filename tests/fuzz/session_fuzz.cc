// Whole sessions in-process over random catalogue files and random keys.
//
// Input layout, so that a hand-made seed is easy to write and a mutation mostly stays local:
//   bytes 0-1  categ.dat length, low byte first; bit 15 set: no categ.dat at all
//   bytes 2-4  grec.dat length, low byte first; bit 23 set: no grec.dat at all
//   then       categ.dat's bytes, grec.dat's bytes, and the key script (see scriptKeys)
// A length beyond the bytes there are is taken modulo what is left plus one, so random headers
// still split the input somewhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/records.h"
#include "menu/session_fixture.h"
#include "menu/startup.h"
#include "terminal/scripted_console.h"

namespace kelvora {
namespace {

using testing::CatalogueDir;
using testing::ScriptedConsole;

constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;
constexpr std::size_t MAX_KEYS = 2000;
constexpr std::uint32_t CATEGORY_FILE_ABSENT = 0x8000;
constexpr std::uint32_t LINK_FILE_ABSENT = 0x800000;
constexpr std::string_view SCRIPT_NAME = "rzp.bat";
constexpr std::string_view PLAIN_PREFIX = "zzt.exe ";
constexpr std::string_view ZIPPED_PREFIX = "pkunzip ";
constexpr std::string_view LINE_END = "\r\n";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "session fuzz: %s\n", what.c_str());
  std::abort();
}

void require(bool holds, const std::string& what) {
  if (!holds) fail(what);
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint32_t number(std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width && !bytes_.empty(); ++i) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[0])) << (8 * i);
      bytes_.remove_prefix(1);
    }
    return value;
  }
  std::string_view take(std::size_t wanted) {
    const std::size_t size = wanted <= bytes_.size() ? wanted : wanted % (bytes_.size() + 1);
    const std::string_view part = bytes_.substr(0, size);
    bytes_.remove_prefix(size);
    return part;
  }
  std::string_view rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

std::optional<std::string> filePart(Reader& reader, std::uint32_t header, std::uint32_t absent) {
  const std::string_view part = reader.take(header & (absent - 1));
  if (header & absent) return std::nullopt;
  return std::string(part.substr(0, MAX_FILE_BYTES));
}

// Script bytes to keys:
//   0x00-0x0F, 0x80-0xBF  a command key from COMMANDS (the low four bits)
//   0x10-0x1F             a prompt answer: the next 3 * (low four bits) bytes typed as they are
//                         (control bytes and all), then Enter
//   0x20-0x7E             that character; 0x7F Backspace, as the decoder gives DEL
//   0xC0-0xFF             that code page 437 character, as typed
// clang-format off
const Key COMMANDS[16] = {
    KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
    "1", "2", "3", "4", "5", "6", "q", "m",
    Key(1, KEY_ENTER), Key(1, KEY_BACKSPACE), KEY_UNKNOWN, Key(1, '\x1b'),
};
// clang-format on
constexpr std::size_t ANSWER_STEP = 3;

std::vector<Key> scriptKeys(std::string_view script) {
  std::vector<Key> keys;
  for (std::size_t i = 0; i < script.size() && keys.size() < MAX_KEYS; ++i) {
    const auto byte = static_cast<unsigned char>(script[i]);
    if (byte < 0x10 || (byte >= 0x80 && byte < 0xC0)) {
      keys.push_back(COMMANDS[byte & 0x0F]);
    } else if (byte < 0x20) {
      const std::string_view typed = script.substr(i + 1, ANSWER_STEP * (byte & 0x0F));
      for (const char c : typed) keys.push_back(Key(1, c));
      keys.push_back(Key(1, KEY_ENTER));
      i += typed.size();
    } else if (byte == 0x7F) {
      keys.push_back(Key(1, KEY_BACKSPACE));
    } else {
      keys.push_back(Key(1, static_cast<char>(byte)));
    }
  }
  if (keys.size() > MAX_KEYS) keys.resize(MAX_KEYS);
  return keys;
}

// One directory for the whole process; each input starts it afresh.
const CatalogueDir& directory() {
  static const CatalogueDir dir;
  return dir;
}

void emptyDirectory(const CatalogueDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::filesystem::remove_all(entry.path());
  }
}

void place(const CatalogueDir& dir, std::string_view name,
           const std::optional<std::string>& bytes) {
  if (bytes) dir.write(name, *bytes);
}

// The address a script launches, read back from its first line; none when that line has neither
// form.
std::optional<AddressField> launchedAddress(std::string_view script) {
  const std::size_t end = script.find(LINE_END);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view first = script.substr(0, end);
  std::string address;
  if (first.starts_with(PLAIN_PREFIX)) {
    address = first.substr(PLAIN_PREFIX.size());
  } else if (first.starts_with(ZIPPED_PREFIX)) {
    address = "%z" + std::string(first.substr(ZIPPED_PREFIX.size()));
  } else {
    return std::nullopt;
  }
  if (address.size() != ADDRESS_WIDTH) return std::nullopt;
  return fixedField<ADDRESS_WIDTH>(address);
}

bool someRecordHolds(std::string_view links, const AddressField& address) {
  const std::string_view wanted = fieldText(address);
  for (std::size_t at = 0; at + LinkRecord::SIZE <= links.size(); at += LinkRecord::SIZE) {
    if (links.substr(at + LinkRecord::ADDRESS_OFFSET, ADDRESS_WIDTH) == wanted) return true;
  }
  return false;
}

// The script for an address, spelt out line by line here rather than asked of the code under
// test: a world file is run, a zipped one taken out, run and put back, then the wrapper.
std::string expectedScript(const AddressField& address) {
  const std::string text(fieldText(address));
  const std::string end(LINE_END);
  if (!text.starts_with("%z")) return "zzt.exe " + text + end + "tovka.bat" + end;
  const std::string archive = text.substr(2);
  const std::size_t blank = archive.find(' ');
  const std::string world = blank == std::string::npos ? archive : archive.substr(blank + 1);
  return "pkunzip " + archive + end + "zzt.exe " + world + end + "pkzip -u -exx " + archive + end +
         "tovka.bat" + end;
}

void checkScript(std::string_view script, std::string_view links, const Outcome& outcome) {
  if (script.empty()) return;
  require(outcome.status == 0, "rzp.bat written, yet the run failed: " + outcome.report);
  const std::optional<AddressField> address = launchedAddress(script);
  require(address.has_value(), "rzp.bat has neither script form");
  std::size_t lines = 0;
  for (std::size_t at = script.find(LINE_END); at != std::string_view::npos;
       at = script.find(LINE_END, at + LINE_END.size())) {
    ++lines;
  }
  require(lines == 2 || lines == 4, "rzp.bat has " + std::to_string(lines) + " lines");
  require(script.ends_with(LINE_END) && script.ends_with("tovka.bat\r\n"),
          "rzp.bat does not end by calling the wrapper");
  require(script == expectedScript(*address), "rzp.bat is not the script for its address");
  require(!fieldText(*address).starts_with("%c"), "a category link was launched");
  // A line break would already have shown as an extra line; NUL and Ctrl-Z cut a script short.
  require(
      fieldText(*address).find_first_of(std::string_view("\0\x1a", 2)) == std::string_view::npos,
      "rzp.bat launches an address holding NUL or Ctrl-Z");
  require(someRecordHolds(links, *address), "rzp.bat launches an address no link record holds");
}

void fuzzOne(std::string_view input) {
  Reader reader(input);
  const std::uint32_t categoryHeader = reader.number(2);
  const std::uint32_t linkHeader = reader.number(3);
  const std::optional<std::string> categories =
      filePart(reader, categoryHeader, CATEGORY_FILE_ABSENT);
  const std::optional<std::string> links = filePart(reader, linkHeader, LINK_FILE_ABSENT);
  const std::vector<Key> keys = scriptKeys(reader.rest());

  const CatalogueDir& dir = directory();
  emptyDirectory(dir);
  place(dir, "categ.dat", categories);
  place(dir, "grec.dat", links);

  ScriptedConsole console;
  console.keepScreens(false);
  for (const Key& key : keys) console.press(key);
  const Outcome outcome = runProgram(console, dir.fd());

  require(outcome.status == 0 || outcome.status == 1, "status " + std::to_string(outcome.status));
  require((outcome.status == 0) == outcome.report.empty(),
          "report and status disagree: " + outcome.report);
  // With ordinary writable files the recovery path always gets the run going again, so the only
  // way a run here can fail is the keys running out.
  if (outcome.status == 1) {
    require(outcome.report == "kelvora: keyboard input closed", "run failed: " + outcome.report);
    require(console.keysLeft() == 0, "run failed with keys left");
  }

  const std::string categoriesAfter = dir.read("categ.dat");
  const std::string linksAfter = dir.read("grec.dat");
  require(categoriesAfter.size() >= (categories ? categories->size() : 0), "categ.dat shrank");
  require(linksAfter.size() >= (links ? links->size() : 0), "grec.dat shrank");
  require(dir.exists(SCRIPT_NAME), "rzp.bat missing");
  checkScript(dir.read(SCRIPT_NAME), linksAfter, outcome);

  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    require(name == "categ.dat" || name == "grec.dat" || name == SCRIPT_NAME,
            "left behind in the directory: " + name);
  }
}

}  // namespace
}  // namespace kelvora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kelvora::fuzzOne({reinterpret_cast<const char*>(data), size});
  return 0;
}
