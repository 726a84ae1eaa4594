// Work on a collection's worlds spread over the machine's processors: reading and taking apart
// ten thousand worlds, or stat'ing their files, is the whole of what a large index costs, and
// each world is independent of the others.
#pragma once

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvora {

// How many threads to spread `count` items over, at least one; `least` is how many items make
// a thread worth starting.
inline std::size_t workersFor(std::size_t count, std::size_t least) {
  // The processors this process may run on (taskset, a container's set), not all the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors =
      ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return std::clamp<std::size_t>(count / std::max<std::size_t>(least, 1), 1,
                                 static_cast<std::size_t>(std::max(processors, 1)));
}

// Starts a thread for `body` unless the system refuses one (a limit on threads or on memory),
// which leaves the work to the threads already running, or to the caller.
template <typename Body>
bool startedThread(std::thread& thread, Body body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The same, the thread added to `threads`, whose room is reserved already.
template <typename Body>
bool startedThread(std::vector<std::thread>& threads, Body body) {
  std::thread thread;
  if (!startedThread(thread, std::move(body))) return false;
  threads.push_back(std::move(thread));
  return true;
}

// Calls `work(begin, end)` once for each of `workers` contiguous runs of [0, count), on as many
// threads, and returns when all are done; an exception from any is rethrown here.
template <typename Work>
void forEachRun(std::size_t count, std::size_t workers, Work work) {
  if (workers <= 1 || count <= 1) {
    work(std::size_t{0}, count);
    return;
  }
  std::vector<std::exception_ptr> failures(workers);
  const auto runOf = [&](std::size_t run) {
    try {
      work(count * run / workers, count * (run + 1) / workers);
    } catch (...) {
      failures[run] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  std::size_t run = 0;
  for (; run < workers; ++run) {
    if (!startedThread(threads, [&, run] { runOf(run); })) break;
  }
  // What no thread could be started for is done here.
  for (; run < workers; ++run) runOf(run);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

// Makes `make(i)` for each i in [0, count) on `workers` threads and hands each to `use(i, T)` on
// the calling thread, in order. Each thread makes a run of `batch` at a time, as waking a thread
// costs as much as making a small item; no more than `ahead` runs wait to be used, so that what
// is made waits in memory for little. An exception from `make` is rethrown here when its turn
// comes; one from `use` stops the workers and goes on up.
template <typename T, typename Make, typename Use>
void makeInOrder(std::size_t count, std::size_t workers, std::size_t batch, std::size_t ahead,
                 Make make, Use use) {
  if (workers <= 1 || count <= batch) {
    for (std::size_t i = 0; i < count; ++i) use(i, make(i));
    return;
  }
  struct Made {
    std::optional<T> made;
    std::exception_ptr failure;
  };
  struct Run {
    bool ready = false;
    std::vector<Made> items;
    std::exception_ptr failure;  // no room for its items
  };
  ahead = std::max(ahead, workers);
  const std::size_t runs = (count + batch - 1) / batch;
  std::vector<Run> slots(ahead);
  std::mutex lock;
  std::condition_variable madeOne;
  std::condition_variable usedOne;
  std::size_t next = 0;  // the next run to make
  std::size_t used = 0;  // how many runs were used
  bool stopped = false;
  const auto worker = [&] {
    std::unique_lock held(lock);
    for (;;) {
      usedOne.wait(held, [&] { return stopped || next >= runs || next < used + ahead; });
      if (stopped || next >= runs) return;
      const std::size_t run = next++;
      held.unlock();
      Run made{true, {}, {}};
      try {
        made.items.resize(std::min(batch, count - run * batch));
      } catch (...) {
        made.failure = std::current_exception();
      }
      for (std::size_t k = 0; k < made.items.size(); ++k) {
        try {
          made.items[k].made.emplace(make(run * batch + k));
        } catch (...) {
          made.items[k].failure = std::current_exception();
        }
      }
      held.lock();
      slots[run % ahead] = std::move(made);
      // Only the caller waits for what is made; each run used frees room for one more.
      madeOne.notify_one();
    }
  };
  std::vector<std::thread> threads;
  // Joined however the caller's loop ends.
  struct Joined {
    std::vector<std::thread>& threads;
    std::mutex& lock;
    bool& stopped;
    std::condition_variable& usedOne;
    ~Joined() {
      {
        const std::lock_guard held(lock);
        stopped = true;
      }
      usedOne.notify_all();
      for (std::thread& thread : threads) thread.join();
    }
  } joined{threads, lock, stopped, usedOne};
  threads.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    if (!startedThread(threads, worker)) break;
  }
  if (threads.empty()) {
    for (std::size_t i = 0; i < count; ++i) use(i, make(i));
    return;
  }
  for (std::size_t run = 0; run < runs; ++run) {
    Run taken;
    {
      std::unique_lock held(lock);
      Run& waiting = slots[run % ahead];
      madeOne.wait(held, [&] { return waiting.ready; });
      taken = std::move(waiting);
      waiting = Run{};
      used = run + 1;
    }
    usedOne.notify_one();
    if (taken.failure) std::rethrow_exception(taken.failure);
    for (std::size_t k = 0; k < taken.items.size(); ++k) {
      if (taken.items[k].failure) std::rethrow_exception(taken.items[k].failure);
      use(run * batch + k, std::move(*taken.items[k].made));
    }
  }
}

}  // namespace kelvora
