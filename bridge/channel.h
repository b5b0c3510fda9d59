// Channels: ordered message streams from native code to a page callback. Small
// messages travel inside the evaluated script; large ones are parked in a process-wide
// cache and fetched by the page with the channel-data fetch command, so that no large
// script is ever evaluated.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/router.h"
#include "bridge/types.h"
#include "common/result.h"

namespace cuspira::bridge {

// JSON messages of this many bytes and more, and raw messages of kRawInlineLimit
// bytes and more, go through the cache.
inline constexpr std::size_t kJsonInlineLimit = 8192;
inline constexpr std::size_t kRawInlineLimit = 1024;

// How a channel travels in a command's arguments: "__CHANNEL__:<callback id>".
inline constexpr std::string_view kChannelArgPrefix = "__CHANNEL__:";

// Reads a channel argument; anything but "__CHANNEL__:" + a u32 is an error.
Result<std::uint32_t> parse_channel_arg(const nlohmann::json& value);

// The process-wide cache of parked payloads. Thread-safe: the map sits behind a lock.
// Data ids are drawn at random, so a page cannot name another page's payload by
// counting, and each payload can be taken only for the document it was sent to.
class ChannelCache {
 public:
  // Parks a payload (a JSON or raw result) for `owner` and returns its data id.
  std::uint32_t store(InvokeReply payload, DocumentRef owner = {});
  // Removes and returns the payload parked for `requester`; "data not found" when the id
  // is not parked for it.
  Result<InvokeReply> take(std::uint32_t data_id, const DocumentRef& requester = {});
  std::size_t size() const;
  // Drops what was parked for the documents of `webview` (its document was replaced or
  // it has gone: nothing there can fetch it any more).
  void forget_webview(std::string_view webview);

  // The bridge's channel group: its one command, the channel-data fetch command
  // (names::kChannelFetchKey). Only the web app's own documents may fetch; others get the
  // access refusal. It reads the data id from the channel-id header: missing or
  // unreadable gives "missing channel id header". The cache must outlive the table.
  CommandTable commands();

  // The fetch command itself (main thread).
  InvokeReply fetch(const Call& call);

 private:
  struct Parked {
    InvokeReply payload;
    DocumentRef owner;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Parked> parked_;
};

// The sending end of one channel to the page `document`. Sends may come from any thread;
// each message gets the next index so that the page can restore their order. Once the
// document is replaced, nothing more reaches the web view. Destroying the channel sends
// the end marker { end: true, index: <next index> }. `sink` and `cache` must outlive it.
class Channel {
 public:
  Channel(std::uint32_t callback_id, DocumentRef document, ScriptSink& sink, ChannelCache& cache);
  Channel(Channel&& other) noexcept;
  Channel& operator=(Channel&&) = delete;
  Channel(const Channel&) = delete;
  ~Channel();

  void send(const nlohmann::json& message);
  // `json_text` must be valid JSON text.
  void send_json_text(std::string json_text);
  void send_raw(Bytes bytes);

  std::uint32_t callback_id() const;

 private:
  struct State;
  void send_reply(InvokeReply payload);
  std::unique_ptr<State> state_;
};

// Scripts a channel evaluates (exposed for the shell's own checks and for tests).
std::string channel_inline_json_script(std::uint32_t channel, std::string_view json_text,
                                       std::uint32_t index);
std::string channel_inline_raw_script(std::uint32_t channel, const Bytes& bytes,
                                      std::uint32_t index);
std::string channel_fetch_script(std::uint32_t channel, std::uint32_t data_id, std::uint32_t index);
std::string channel_end_script(std::uint32_t channel, std::uint32_t next_index);

}  // namespace cuspira::bridge
