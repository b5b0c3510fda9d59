// How a window finds its way back after a fault: its web content process ended, a
// main-frame load failed, or a load hung. Pure decision code, no toolkit: the GTK side
// (shell/gtk/recovery_gtk.cpp) reports what happened and carries out the answer.
//
// The window shows the problem page (the shell's own small page, see problem_page_html)
// for a failed or hanging load of an address that loads in the window, and reloads the
// page after its web process ended, unless that happened too often in a short time.
// While the problem page shows for a network fault, the address is retried on a backoff
// and whenever the system reports the network back.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace casement::recovery {

using Clock = std::chrono::steady_clock;

// The scheme and the address of the problem page; the shell serves it itself.
inline constexpr std::string_view kProblemPageScheme = "casement-recovery";
inline constexpr std::string_view kProblemPageUrl = "casement-recovery://problem/";

// A page the window must leave (a deep link, a reload key, Try again, a reload of the
// recovery's own) has this long to show it still answers; after that its web process is
// ended and the target loaded.
inline constexpr std::chrono::milliseconds kGiveWayTimeout{2500};
// The web app's own page that the engine reports unresponsive for this long, with
// nothing asking the window to leave it, is ended and the problem page shown.
inline constexpr std::chrono::seconds kStoppedRespondingTimeout{10};

// A main-frame load that has not committed after this long is stopped.
inline constexpr std::chrono::seconds kLoadTimeout{30};
// The load of an automatic retry gets this long instead: a web app that answers again is
// back within seconds, not after a retry sent while it still hung waits out kLoadTimeout.
inline constexpr std::chrono::seconds kRetryLoadTimeout{10};
// This many web process ends within kCrashLoopWindow make a crash loop.
inline constexpr int kCrashLoopCount = 3;
inline constexpr std::chrono::seconds kCrashLoopWindow{60};
// Automatic retries: the first after kFirstRetry, each next one twice as late, at most
// kLongestRetry apart.
inline constexpr std::chrono::milliseconds kFirstRetry{2000};
inline constexpr std::chrono::milliseconds kLongestRetry{60000};

// Why a main-frame load failed, as far as recovery cares.
enum class LoadError {
  kCancelled,         // stopped on purpose (a new load, the user, the shell)
  kPolicy,            // refused by a decision (navigation or response policy)
  kNameResolution,    // the host name could not be resolved
  kConnection,        // refused, reset, unreachable, or any other transport failure
  kSecureConnection,  // the TLS handshake or the certificate failed
  kTimedOut,          // the network layer gave up waiting
  kOther,             // not a network failure (a missing file, an unknown scheme, ...)
};

// What the problem page tells the user.
enum class Problem {
  kOffline,            // the system has no network
  kUnreachable,        // the service cannot be reached
  kSecureConnection,   // no secure connection could be made
  kNotAnswering,       // the load hung and was stopped
  kCrashLoop,          // the page's process ended again and again
  kStoppedResponding,  // the page kept its process busy and was ended
};

// How much of an address the problem page and the recovery's lines show; the rest is
// cut (the whole address is still the one loaded and retried).
inline constexpr std::size_t kShownAddressLength = 200;

// `address` as the problem page and the recovery's lines show it: whole up to
// kShownAddressLength bytes; longer, cut there (at the start of a UTF-8 character) and
// ended with "…". Pure.
std::string shown_address(std::string_view address);

// The one sentence the problem page says for `problem`. Pure.
std::string_view sentence(Problem problem);

// Whether the problem page retries by itself: every network problem does; a crash loop
// waits for the user. Pure.
bool retries_by_itself(Problem problem);

// The problem page for `problem` at `address`, with `product_name` as its title: the
// page's full HTML, texts escaped, nothing loaded from elsewhere. It shows
// shown_address(address); its Try again link navigates to the whole `address`. Pure.
std::string problem_page_html(std::string_view product_name, Problem problem,
                              std::string_view address);

// Tells whether an address loads in the window (the window's navigation policy, without
// acting on the address). Called on the main thread.
using LoadsInWindow = std::function<bool(const cuspira::url::Url&)>;

// The delays between automatic retries: kFirstRetry, doubling up to kLongestRetry.
class Backoff {
 public:
  // The delay before the next retry; each call moves one step on.
  std::chrono::milliseconds next();
  void reset() { next_ = kFirstRetry; }

 private:
  std::chrono::milliseconds next_ = kFirstRetry;
};

// Counts web process ends; kCrashLoopCount of them within kCrashLoopWindow are a loop.
class CrashLoopGuard {
 public:
  // Records an end at `now`; false when it completes a crash loop (do not reload).
  bool may_reload(Clock::time_point now);
  // Forgets every end so far (the user asked to try again).
  void reset() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;
};

// What the window should do next.
struct Action {
  enum class Kind {
    kNone,         // nothing: the engine's own behaviour stands
    kLoad,         // load `address` in the window (through the navigation policy)
    kShowProblem,  // show the problem page for `problem` at `address`
  };
  Kind kind = Kind::kNone;
  std::string address;
  Problem problem = Problem::kUnreachable;

  friend bool operator==(const Action&, const Action&) = default;
};

// The recovery state of one window. Created with the window, used on the main thread
// only; borrows nothing.
class WindowRecovery {
 public:
  // `home` is the window's content URL, the fallback for every reload; `loads_in_window`
  // (may be empty: only home's host then) names the addresses recovery may load and
  // shows its page for.
  WindowRecovery(cuspira::url::Url home, LoadsInWindow loads_in_window);

  // Whether recovery may load `address` and show its page for it: an http or https
  // address that loads in the window.
  bool recoverable(std::string_view address) const;

  // A main-frame document committed at `address` (the problem page excluded). An address
  // recovery may load clears the problem and becomes the address reloads return to.
  void committed(std::string_view address);

  // The web process ended while the window showed `current_address`. Reloads the current
  // address when recovery may load it, else the last committed such address, else home;
  // shows the problem page instead when this completes a crash loop. While the problem
  // page shows, it is shown again.
  Action web_process_ended(Clock::time_point now, std::string_view current_address);

  // A main-frame load of `address` failed with `error`; `network_available` is what the
  // system reports. Network failures of addresses recovery may load show the problem
  // page; everything else is left to the engine.
  Action load_failed(LoadError error, std::string_view address, bool network_available);

  // A main-frame load of `address` did not commit within load_timeout().
  Action load_timed_out(std::string_view address);

  // The page at `address` stopped responding for kStoppedRespondingTimeout and its web
  // process is being ended: shows the problem page for that address when recovery may load
  // it, else for the last committed such address, else home. It waits for the user.
  Action stopped_responding(std::string_view address);
  // How long the main-frame load starting now may take before it is stopped:
  // kRetryLoadTimeout for the load of an automatic retry (from retry_due() until that load
  // commits, fails or times out), kLoadTimeout for every other.
  std::chrono::seconds load_timeout() const { return retrying_ ? kRetryLoadTimeout : kLoadTimeout; }

  // An automatic retry is due (the backoff elapsed or the network came back): loads the
  // failed address while a problem that retries by itself shows.
  Action retry_due();

  // The user asked to try again (Try again, a reload key, the engine's Reload): forgets
  // the crash loop and starts the backoff over.
  void user_asked();
  // As user_asked, and loads the failed address while the problem page shows.
  Action user_retry();

  // The delay before the next automatic retry, when the problem shown retries by itself;
  // each call moves the backoff one step on. Retries are spaced by the backoff from start
  // to start: after an automatic retry that timed out, the time it waited is taken off.
  std::optional<std::chrono::milliseconds> next_retry_delay();

  // The network came back: the backoff starts over.
  void network_back() { backoff_.reset(); }

  struct Shown {
    Problem problem;
    std::string address;
  };
  // The problem the window shows (or is about to show), if any.
  const std::optional<Shown>& problem() const { return shown_; }

 private:
  Action show(Problem problem, std::string_view address);

  cuspira::url::Url home_;
  LoadsInWindow loads_in_window_;
  std::string last_good_;
  std::optional<Shown> shown_;
  CrashLoopGuard crashes_;
  Backoff backoff_;
  bool retrying_ = false;                     // the current load is an automatic retry
  std::chrono::milliseconds retry_spent_{0};  // how long a timed-out retry waited
};

}  // namespace casement::recovery
