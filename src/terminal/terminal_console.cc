#include "terminal/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <stdexcept>

#include "format/cp437.h"
#include "format/failure.h"
#include "terminal/key_decoder.h"

namespace kelvora {

namespace {

constexpr double ESCAPE_WAIT_SECONDS = 0.05;
constexpr std::size_t OUTPUT_FLUSH_BYTES = 1 << 16;
constexpr char RESET_ATTRIBUTES[] = "\x1b[0m";

// What the signal handlers need. A handler may run at any moment, so this is plain data, set
// before the handlers that read it are installed; what a handler tests is a sig_atomic_t that
// the compiler must read afresh each time.
struct TerminalState {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  volatile std::sig_atomic_t raw = 0;
  termios saved{};
  termios rawMode{};
  // The colour's escape sequence, sent again when the program resumes after a stop.
  char colour[16] = "";
  volatile std::sig_atomic_t colourLength = 0;
};
TerminalState terminal;
// The handlers serve one console; a second would overwrite the settings the first must restore.
bool consoleExists = false;

constexpr std::array<int, 4> FATAL_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// What each fatal signal did before, put back when the console goes.
std::array<struct sigaction, FATAL_SIGNALS.size()> previousActions{};

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put < 0 ? errno : EIO;
      throw Failure("cannot write to the terminal: " + errnoText(error));
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// The functions below run in signal handlers too: only write, tcsetattr and signal calls.
// Modes change with TCSANOW, so keys typed ahead stay for whoever reads next.
void restoreTerminal() {
  [[maybe_unused]] ssize_t ignored =
      ::write(terminal.output, RESET_ATTRIBUTES, sizeof RESET_ATTRIBUTES - 1);
  if (terminal.raw) ::tcsetattr(terminal.input, TCSANOW, &terminal.saved);
}

void takeTerminal() {
  if (terminal.raw) ::tcsetattr(terminal.input, TCSANOW, &terminal.rawMode);
  [[maybe_unused]] ssize_t ignored =
      ::write(terminal.output, terminal.colour, static_cast<std::size_t>(terminal.colourLength));
}

void installHandler(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
}

void onFatalSignal(int signalNumber) {
  restoreTerminal();
  ::signal(signalNumber, SIG_DFL);
  // Pending until this handler returns, when the default action ends the program.
  ::raise(signalNumber);
}

void onStop(int) {
  const int savedErrno = errno;
  restoreTerminal();
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);
  // Resumed.
  installHandler(SIGTSTP, onStop);
  takeTerminal();
  errno = savedErrno;
}

}  // namespace

TerminalConsole::TerminalConsole(int input, int output, TypedAhead typedAhead)
    : inputFd_(input), outputFd_(output) {
  if (consoleExists) throw std::logic_error("a second terminal console while one is in use");
  consoleExists = true;
  terminal.input = input;
  terminal.output = output;
  // A closed pipe on standard output is then a failed write, not a silent death; a file size
  // limit is a failed write too, which the recovery path handles like a full disk.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i) {
    ::sigaction(FATAL_SIGNALS[i], nullptr, &previousActions[i]);
    // A signal the program was started to ignore (a hang-up under nohup) stays ignored.
    if (previousActions[i].sa_handler != SIG_IGN) installHandler(FATAL_SIGNALS[i], onFatalSignal);
  }
  if (::isatty(input) && ::tcgetattr(input, &terminal.saved) == 0) {
    terminal.rawMode = terminal.saved;
    termios& raw = terminal.rawMode;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    // Lines end in a bare line feed; the terminal is to start the next one at column 1.
    raw.c_oflag |= static_cast<tcflag_t>(OPOST | ONLCR);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Only here, once: keys typed later, while the console is in use, are the user's commands.
    if (typedAhead == TypedAhead::Discard) ::tcflush(input, TCIFLUSH);
    // Marked first, so that a signal arriving during the change still restores the saved settings.
    terminal.raw = 1;
    if (::tcsetattr(input, TCSANOW, &raw) != 0) terminal.raw = 0;
    installHandler(SIGTSTP, onStop);
  }
}

TerminalConsole::~TerminalConsole() {
  try {
    flush();
  } catch (const Failure&) {
    // The terminal is gone; there is nobody left to show the rest to.
  }
  restoreTerminal();
  terminal.raw = 0;
  terminal.colourLength = 0;
  ::signal(SIGTSTP, SIG_DFL);
  for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i) {
    ::sigaction(FATAL_SIGNALS[i], &previousActions[i], nullptr);
  }
  consoleExists = false;
}

void TerminalConsole::append(std::string_view bytes) {
  output_ += bytes;
  if (output_.size() >= OUTPUT_FLUSH_BYTES) flush();
}

void TerminalConsole::flush() {
  std::string pending;
  pending.swap(output_);
  writeAll(outputFd_, pending.data(), pending.size());
}

void TerminalConsole::clearScreen() {
  append("\x1b[H\x1b[2J");
}

void TerminalConsole::setTextColour(int colour) {
  // The PC palette orders blue and red the other way round from the terminal's.
  static constexpr std::array<int, 8> ANSI{0, 4, 2, 6, 1, 5, 3, 7};
  const int index = ((colour % 16) + 16) % 16;
  const int code = (index < 8 ? 30 : 90) + ANSI[static_cast<std::size_t>(index % 8)];
  const std::string sequence = "\x1b[" + std::to_string(code) + "m";
  // Blocked while the copy changes, so a stop never sends half of it.
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &stop, &previous);
  sequence.copy(terminal.colour, sizeof terminal.colour - 1);
  terminal.colourLength =
      static_cast<std::sig_atomic_t>(std::min(sequence.size(), sizeof terminal.colour - 1));
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  append(sequence);
}

void TerminalConsole::writeText(std::string_view text) {
  for (const char c : text) output_ += cp437Glyph(static_cast<unsigned char>(c));
  if (output_.size() >= OUTPUT_FLUSH_BYTES) flush();
}

void TerminalConsole::endLine() {
  append("\n");
}

void TerminalConsole::eraseBack() {
  append("\b \b");
}

void TerminalConsole::readAvailable() {
  if (inputClosed_) return;
  pollfd in{inputFd_, POLLIN, 0};
  while (::poll(&in, 1, 0) > 0) {
    char bytes[256];
    const ssize_t got = ::read(inputFd_, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      inputClosed_ = true;
      return;
    }
    input_.append(bytes, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof bytes) return;
  }
}

Key TerminalConsole::pollKey() {
  readAvailable();
  if (lineFeedMayFollow_ && !input_.empty()) {
    // Piped input that ends its lines in CR LF, the pair cut between two reads: still one Enter.
    if (input_[0] == '\n') input_.erase(0, 1);
    lineFeedMayFollow_ = false;
  }
  if (input_.empty()) return {};
  DecodedKey decoded = decodeKey(input_, inputClosed_);
  if (!decoded.complete) {
    const double now = clockSeconds();
    if (partialSince_ < 0) partialSince_ = now;
    if (now - partialSince_ < ESCAPE_WAIT_SECONDS) return {};
    decoded = decodeKey(input_, true);
  }
  partialSince_ = -1;
  const bool carriageReturn = decoded.used == 1 && input_[0] == '\r';
  input_.erase(0, decoded.used);
  lineFeedMayFollow_ = carriageReturn && input_.empty();
  return decoded.key;
}

void TerminalConsole::awaitKey() {
  flush();
  if (inputClosed_) {
    if (input_.empty()) throw InputClosed();
    return;  // what is left decodes at once now
  }
  int timeoutMs = -1;
  if (!input_.empty() && partialSince_ >= 0) {
    const double left = ESCAPE_WAIT_SECONDS - (clockSeconds() - partialSince_);
    timeoutMs = left > 0 ? static_cast<int>(std::ceil(left * 1000)) : 0;
  }
  pollfd in{inputFd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&in, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) throw InputClosed();
}

double TerminalConsole::clockSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void TerminalConsole::sleepSeconds(double seconds) {
  flush();
  if (seconds <= 0) return;
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace kelvora
