#include "terminal/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "format/failure.h"

namespace kelvora {
namespace {

using std::chrono::steady_clock;

// The terminal console over a pipe for the keyboard and a packet socket for the screen: each
// write the console makes arrives as one packet, so the test can count them. Not a terminal, so
// no mode is changed, and the bytes are decoded as from a keyboard.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(keyboard), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, screen), 0);
    ::fcntl(screen[0], F_SETFL, O_NONBLOCK);
    console = std::make_unique<TerminalConsole>(keyboard[0], screen[1]);
  }
  void TearDown() override {
    over = true;
    console.reset();
    if (typist.joinable()) typist.join();
    for (const int fd : {keyboard[0], keyboard[1], screen[0], screen[1]}) ::close(fd);
  }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(keyboard[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeKeyboard() {
    ::close(keyboard[1]);
    keyboard[1] = -1;
  }
  // Types `bytes` after `delay`, unless the test is over by then: a key the console wrongly
  // waits for arrives in the end, and the test fails instead of hanging.
  void typeLater(std::string bytes, std::chrono::milliseconds delay) {
    typist = std::thread([this, bytes, delay] {
      const auto due = steady_clock::now() + delay;
      while (!over && steady_clock::now() < due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!over) type(bytes);
    });
  }
  // What the console has sent so far, one element per write.
  std::vector<std::string> writes() const {
    std::vector<std::string> packets;
    char chunk[4096];
    for (ssize_t got; (got = ::recv(screen[0], chunk, sizeof chunk, 0)) > 0;)
      packets.emplace_back(chunk, static_cast<std::size_t>(got));
    return packets;
  }

  int keyboard[2] = {-1, -1};
  int screen[2] = {-1, -1};
  std::unique_ptr<TerminalConsole> console;
  std::thread typist;
  std::atomic<bool> over = false;
};

TEST_F(TerminalConsoleTest, ALoneEscapeIsAKeyOnceNothingFollowsIt) {
  type("\x1b");
  // A console that kept waiting for the rest of a sequence would take this q with the Escape, as
  // Alt-q, and fail here instead of hanging.
  typeLater("q", std::chrono::seconds(2));
  EXPECT_EQ(console->readKey(), Key(1, 27));
}

TEST_F(TerminalConsoleTest, ASequenceSplitAcrossWritesIsOneKey) {
  type("\x1b[");
  EXPECT_EQ(console->pollKey(), "") << "the start of a sequence is no key yet";
  type("B");
  EXPECT_EQ(console->readKey(), KEY_DOWN);
}

TEST_F(TerminalConsoleTest, ACrLfPairCutBetweenReadsIsOneEnter) {
  type("\r");
  EXPECT_EQ(console->readKey(), Key(1, KEY_ENTER));
  type("\nx");
  EXPECT_EQ(console->readKey(), "x");
}

TEST_F(TerminalConsoleTest, TypedAheadKeysComeInOrderAndThenTheEndOfInput) {
  type("3\x1bOAq\x1b[");
  closeKeyboard();
  EXPECT_EQ(console->readKey(), "3");
  EXPECT_EQ(console->readKey(), KEY_UP);
  EXPECT_EQ(console->readKey(), "q");
  EXPECT_EQ(console->readKey(), KEY_UNKNOWN) << "a sequence the end of input cut short";
  EXPECT_THROW(console->readKey(), InputClosed);
}

TEST_F(TerminalConsoleTest, TheScreenGetsGlyphsInOneWriteBeforeTheWait) {
  console->setTextColour(2);
  console->clearScreen();
  console->writeText("\x01\xC9\x1b[2J");
  console->endLine();
  EXPECT_EQ(writes(), std::vector<std::string>{}) << "nothing is sent before the program waits";
  type("k");
  console->awaitKey();
  EXPECT_EQ(writes(), std::vector<std::string>{"\x1b[32m\x1b[H\x1b[2J☺╔←[2J\n"});
  EXPECT_EQ(console->readKey(), "k");
}

TEST_F(TerminalConsoleTest, ASecondConsoleWhileOneIsInUseIsRefused) {
  EXPECT_THROW((TerminalConsole{keyboard[0], screen[1]}), std::logic_error);
  console.reset();
  EXPECT_NO_THROW((TerminalConsole{keyboard[0], screen[1]}))
      << "the first one's end frees the place";
}

TEST_F(TerminalConsoleTest, ThePauseSleepsForItsTime) {
  const double start = console->clockSeconds();
  console->sleepSeconds(0.2);
  EXPECT_GE(console->clockSeconds() - start, 0.2);
}

// A pseudo-terminal: the console reads its slave side, the test types on the master side as a
// terminal emulator does. Until a console takes it, the slave is in the usual line mode that
// echoes what is typed, as it is while a game plays in a window of its own.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    for (const int fd : {master_, slave_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool open() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // True once the terminal has echoed `text`: what was typed is then in its input queue, no
  // longer on its way there.
  bool echoed(std::string_view text) const {
    std::string seen;
    pollfd out{master_, POLLIN, 0};
    while (seen.find(text) == std::string::npos) {
      if (::poll(&out, 1, 10'000) <= 0) return false;
      char bytes[256];
      const ssize_t got = ::read(master_, bytes, sizeof bytes);
      if (got <= 0) return false;
      seen.append(bytes, static_cast<std::size_t>(got));
    }
    return true;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST(TerminalConsoleOnATerminal, KeysTypedBeforeItTakesTheTerminalAreKeptOrDiscardedAsAsked) {
  struct Case {
    TypedAhead typedAhead;
    Key firstKey;
  };
  const Case cases[] = {
      {TypedAhead::Keep, "a"},
      {TypedAhead::Discard, "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedAhead == TypedAhead::Keep ? "kept" : "discarded");
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.open()) << "no pseudo-terminal: " << errnoText(errno);
    terminal.type("ab");
    ASSERT_TRUE(terminal.echoed("ab"));
    const int screen = ::open("/dev/null", O_WRONLY);
    {
      TerminalConsole console(terminal.slave(), screen, c.typedAhead);
      terminal.type("q");
      EXPECT_EQ(console.readKey(), c.firstKey);
    }
    ::close(screen);
  }
}

}  // namespace
}  // namespace kelvora
