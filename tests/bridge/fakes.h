// Test doubles for the services the shell lends the bridge.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/types.h"

namespace cuspira::bridge::fakes {

// Records every evaluated script with the web view it was meant for (and the document,
// for tests that look at it).
class RecordingSink : public ScriptSink {
 public:
  void evaluate(const DocumentRef& document, std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(document.webview, std::move(script));
    documents_.push_back(document);
  }
  std::vector<DocumentRef> documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
  }
  std::vector<std::pair<std::string, std::string>> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }
  std::vector<std::string> scripts_for(std::string_view label) const {
    std::vector<std::string> out;
    for (const auto& [l, s] : scripts()) {
      if (l == label) out.push_back(s);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> scripts_;
  std::vector<DocumentRef> documents_;
};

// The data id a channel's fetch script asks for ("" when `script` is no fetch script).
inline std::string data_id_in(const std::string& script) {
  const std::string mark = R"("Casement-Channel-Id": ")";
  const auto at = script.find(mark);
  if (at == std::string::npos) return "";
  const auto start = at + mark.size();
  return script.substr(start, script.find('"', start) - start);
}

// An executor that only queues tasks; the test runs them when it chooses, standing in
// for the shell's main loop or worker pool.
class QueueExecutor {
 public:
  Executor executor() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  // Runs queued tasks (and tasks they queue) until none is left; returns how many ran.
  int run_all() {
    int ran = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return ran;
        task = std::move(tasks_.front());
        tasks_.erase(tasks_.begin());
      }
      task();
      ++ran;
    }
  }
  std::size_t pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace cuspira::bridge::fakes
