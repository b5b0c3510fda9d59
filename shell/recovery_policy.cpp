/*
 * Decides what a window does after a fault and fills in the problem page's HTML. Reports of an
 * ended process, a failed load or a hung one come back as an Action for the caller to carry out;
 * nothing here loads a page or starts a timer. Showing a problem stores it in shown_, which
 * retry_due(), user_retry() and next_retry_delay() read until a recoverable address commits.
 * Commits, failures and timeouts must all be reported, since they end the short timeout that
 * retry_due() begins.
 */
#include "shell/recovery_policy.h"

#include <algorithm>
#include <utility>

namespace casement::recovery {

// The problem page's template, compiled in from shell/recovery_page.html.
std::string_view problem_page_template();

namespace {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The search resumes behind the inserted value, so a value that contains its own marker is not
// expanded again and the loop ends.
void replace_all(std::string& text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string_view sentence(Problem problem) {
  switch (problem) {
    case Problem::kOffline:
      return "This computer is not connected to the internet.";
    case Problem::kUnreachable:
      return "The service cannot be reached right now.";
    case Problem::kSecureConnection:
      return "A secure connection to the service could not be made.";
    case Problem::kNotAnswering:
      return "The service is not answering.";
    case Problem::kCrashLoop:
      return "The page stopped working several times in a row.";
    case Problem::kStoppedResponding:
      return "The page stopped responding.";
  }
  return "";
}

bool retries_by_itself(Problem problem) {
  return problem != Problem::kCrashLoop && problem != Problem::kStoppedResponding;
}

std::string problem_page_html(std::string_view product_name, Problem problem,
                              std::string_view address) {
  std::string page(problem_page_template());
  // The values are escaped before they go in, so no value can form a marker.
  replace_all(page, "{{PRODUCT}}", escape_html(product_name));
  replace_all(page, "{{SENTENCE}}", escape_html(sentence(problem)));
  replace_all(page, "{{SHOWN_ADDRESS}}", escape_html(shown_address(address)));
  replace_all(page, "{{ADDRESS}}", escape_html(address));
  return page;
}

std::string shown_address(std::string_view address) {
  if (address.size() <= kShownAddressLength) return std::string(address);
  // The address is longer than the limit here, so address[cut] exists. A two-byte character at
  // bytes 199 and 200 moves the cut from 200 to 199, which drops it whole.
  std::size_t cut = kShownAddressLength;
  // Back to the first byte of the character the cut falls in.
  while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) --cut;
  return std::string(address.substr(0, cut)) + "\u2026";
}

std::chrono::milliseconds Backoff::next() {
  // Hands out the current step and stores the next: 2000, 4000, 8000, 16000, 32000 ms, then 60000
  // because the cap replaces 64000.
  const auto delay = next_;
  next_ = std::min(next_ * 2, kLongestRetry);
  return delay;
}

bool CrashLoopGuard::may_reload(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kCrashLoopWindow) ends_.pop_front();
  // The end just recorded counts too: ends at 0, 20 and 40 s make three and give false, while at
  // 0, 30 and 60 s the first has aged out and two remain.
  ends_.push_back(now);
  return static_cast<int>(ends_.size()) < kCrashLoopCount;
}

WindowRecovery::WindowRecovery(cuspira::url::Url home, LoadsInWindow loads_in_window)
    : home_(std::move(home)), loads_in_window_(std::move(loads_in_window)) {}

// The callback runs last, so it sees only parsed http or https URLs with a host. Without a
// callback only hostnames are compared, so another port on home's host passes.
bool WindowRecovery::recoverable(std::string_view address) const {
  auto url = cuspira::url::parse(address);
  if (!url.ok() || !url->has_host()) return false;
  if (url->scheme() != "http" && url->scheme() != "https") return false;
  if (loads_in_window_) return loads_in_window_(*url);
  return url->hostname() == home_.hostname();
}

void WindowRecovery::committed(std::string_view address) {
  // Any commit ends the automatic retry, even at an address recovery may not load. The crash count
  // is left alone: a page that commits and then dies each time must still add up to a loop.
  retrying_ = false;
  if (!recoverable(address)) return;
  last_good_ = address;
  shown_.reset();
  backoff_.reset();
}

Action WindowRecovery::web_process_ended(Clock::time_point now, std::string_view current_address) {
  // With the problem page up, the end is not counted as a crash and nothing is reloaded.
  if (shown_) {
    const Shown again = *shown_;  // show() replaces what shown_ holds
    return show(again.problem, again.address);
  }
  std::string target(home_.href());
  if (recoverable(current_address)) {
    target = current_address;
  } else if (!last_good_.empty()) {
    target = last_good_;
  }
  if (!crashes_.may_reload(now)) return show(Problem::kCrashLoop, target);
  return Action{Action::Kind::kLoad, std::move(target)};
}

Action WindowRecovery::load_failed(LoadError error, std::string_view address,
                                   bool network_available) {
  // Cleared before the early returns, so a cancelled retry does not leave its short timeout to the
  // next load.
  retrying_ = false;
  Problem problem = Problem::kUnreachable;
  switch (error) {
    case LoadError::kCancelled:
    case LoadError::kPolicy:
    case LoadError::kOther:
      return {};
    case LoadError::kNameResolution:
    case LoadError::kConnection:
      problem = Problem::kUnreachable;
      break;
    case LoadError::kSecureConnection:
      problem = Problem::kSecureConnection;
      break;
    case LoadError::kTimedOut:
      problem = Problem::kNotAnswering;
      break;
  }
  if (!recoverable(address)) return {};
  // Without a network every failure is the network's.
  if (!network_available && problem != Problem::kSecureConnection) problem = Problem::kOffline;
  return show(problem, address);
}

Action WindowRecovery::load_timed_out(std::string_view address) {
  if (retrying_) retry_spent_ = kRetryLoadTimeout;
  retrying_ = false;
  if (!recoverable(address)) return {};
  return show(Problem::kNotAnswering, address);
}

Action WindowRecovery::stopped_responding(std::string_view address) {
  if (recoverable(address)) return show(Problem::kStoppedResponding, address);
  return show(Problem::kStoppedResponding, last_good_.empty() ? home_.href() : last_good_);
}

Action WindowRecovery::retry_due() {
  if (!shown_ || !retries_by_itself(shown_->problem)) return {};
  // shown_ stays set while the retry loads, so a retry that never commits still has an address to
  // try again.
  retrying_ = true;
  return Action{Action::Kind::kLoad, shown_->address};
}

void WindowRecovery::user_asked() {
  retrying_ = false;
  retry_spent_ = std::chrono::milliseconds{0};
  crashes_.reset();
  backoff_.reset();
}

Action WindowRecovery::user_retry() {
  user_asked();
  if (!shown_) return {};
  return Action{Action::Kind::kLoad, shown_->address};
}

std::optional<std::chrono::milliseconds> WindowRecovery::next_retry_delay() {
  if (!shown_ || !retries_by_itself(shown_->problem)) return std::nullopt;
  const std::chrono::milliseconds delay = backoff_.next();
  // Read and zeroed in one step, so it shortens one delay only. After a retry that waited 10000
  // ms, a 4000 ms step gives 0 and a 16000 ms step gives 6000.
  const std::chrono::milliseconds spent = std::exchange(retry_spent_, {});
  return delay > spent ? delay - spent : std::chrono::milliseconds{0};
}

// The address is read again after shown_ is replaced, so it must not be a view of the string
// shown_ held.
Action WindowRecovery::show(Problem problem, std::string_view address) {
  shown_ = Shown{problem, std::string(address)};
  return Action{Action::Kind::kShowProblem, std::string(address), problem};
}

}  // namespace casement::recovery
