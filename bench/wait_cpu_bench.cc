// CPU the terminal console uses while nothing happens: a five-second wait for a key on a silent
// input, and the two-second pause of the recovery path. BM_PollingFloor is what the same wait
// costs if it only polled for keys, one whole core, for comparison.
//
// Standard input is a pipe, so the terminal's mode is never touched.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "menu/startup.h"
#include "terminal/terminal_console.h"

namespace kelvora {
namespace {

constexpr std::chrono::seconds SILENCE{5};

double cpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A keyboard that nobody types on and a screen that goes nowhere, for the console to wait on.
class SilentTerminal {
 public:
  SilentTerminal() {
    if (::pipe(pipe_) != 0) throw std::runtime_error("cannot make a pipe");
    nowhere_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  ~SilentTerminal() {
    for (const int fd : {pipe_[0], pipe_[1], nowhere_}) ::close(fd);
  }
  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

  int keyboard() const { return pipe_[0]; }
  int screen() const { return nowhere_; }

  // Types one key once the silence is over.
  std::thread typeKeyAfterSilence() const {
    return std::thread([fd = pipe_[1]] {
      std::this_thread::sleep_for(SILENCE);
      [[maybe_unused]] const ssize_t put = ::write(fd, "x", 1);
    });
  }

 private:
  int pipe_[2] = {-1, -1};
  int nowhere_ = -1;
};

void reportCpu(benchmark::State& state, double cpu) {
  state.counters["cpu_seconds"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_WaitForKey(benchmark::State& state) {
  SilentTerminal terminal;
  TerminalConsole console(terminal.keyboard(), terminal.screen());
  double cpu = 0;
  for (auto _ : state) {
    std::thread typist = terminal.typeKeyAfterSilence();
    const double start = cpuSeconds();
    console.waitForKey();
    cpu += cpuSeconds() - start;
    typist.join();
  }
  reportCpu(state, cpu);
}
BENCHMARK(BM_WaitForKey)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_RecoveryPause(benchmark::State& state) {
  SilentTerminal terminal;
  TerminalConsole console(terminal.keyboard(), terminal.screen());
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    console.sleepSeconds(RECOVERY_PAUSE_SECONDS);
    cpu += cpuSeconds() - start;
  }
  reportCpu(state, cpu);
}
BENCHMARK(BM_RecoveryPause)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_PollingFloor(benchmark::State& state) {
  SilentTerminal terminal;
  TerminalConsole console(terminal.keyboard(), terminal.screen());
  double cpu = 0;
  for (auto _ : state) {
    const double start = cpuSeconds();
    const auto end = std::chrono::steady_clock::now() + SILENCE;
    while (std::chrono::steady_clock::now() < end) benchmark::DoNotOptimize(console.pollKey());
    cpu += cpuSeconds() - start;
  }
  reportCpu(state, cpu);
}
BENCHMARK(BM_PollingFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kelvora

BENCHMARK_MAIN();
