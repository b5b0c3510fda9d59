// Which thread is the main one, and a cheap check of "main thread only" contracts.
//
// The application marks its main thread when it is built (the thread that builds it is
// the one that runs its loop). `on_main_thread()` is always available and false until a
// thread has been marked. `CUSPIRA_ASSERT_MAIN_THREAD()` stops the program with a line
// naming the function when a contract that says "main thread" is broken; it is compiled
// in debug builds and in builds with sanitizers (CUSPIRA_CHECK_THREADS), and out of
// release builds.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace cuspira::threads {

namespace detail {
inline std::atomic<std::thread::id> main_thread_id{};
}  // namespace detail

// Makes the calling thread the main one. Called once where the application is built.
inline void mark_main_thread() {
  detail::main_thread_id.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

// Whether the calling thread is the marked main thread. Any thread.
inline bool on_main_thread() {
  return detail::main_thread_id.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// Stops the program when the calling thread is not the main one (nothing is checked before
// a thread has been marked, as in unit tests without an application).
inline void check_main_thread(const char* function) {
  const std::thread::id main = detail::main_thread_id.load(std::memory_order_relaxed);
  if (main == std::thread::id{} || main == std::this_thread::get_id()) return;
  std::fprintf(stderr, "%s must be called on the main thread\n", function);
  std::abort();
}

}  // namespace cuspira::threads

#if !defined(NDEBUG) || defined(CUSPIRA_CHECK_THREADS)
#define CUSPIRA_ASSERT_MAIN_THREAD() ::cuspira::threads::check_main_thread(__func__)
#else
#define CUSPIRA_ASSERT_MAIN_THREAD() ((void)0)
#endif
