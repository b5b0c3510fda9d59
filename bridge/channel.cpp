/*
 * Turns each channel message into one script that calls the page's callback with the message and
 * its index. A small payload is written into the script itself. A larger one is stored in the
 * cache under a random id, and the script makes the page invoke the fetch command, which reads the
 * id from a header and removes the payload as it returns it. The cache's map sits behind one lock,
 * while a channel shares just an atomic counter between its senders. The end marker takes its
 * index from the same counter.
 */
#include "bridge/channel.h"

#include <charconv>

#include "bridge/invoke_key.h"
#include "bridge/protocol.h"
#include "bridge/request.h"
#include "common/names.h"
#include "config/permissions.h"

namespace cuspira::bridge {
namespace {

std::string internals() { return "window." + std::string(protocol::kInternals); }

}  // namespace

Result<std::uint32_t> parse_channel_arg(const nlohmann::json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // `substr` cuts its length to what is there, so a text shorter than the prefix compares
    // unequal instead of throwing. "__CHANNEL__:7" leaves "7" for the number.
    if (std::string_view(text).substr(0, kChannelArgPrefix.size()) == kChannelArgPrefix) {
      if (auto id = parse_u32(std::string_view(text).substr(kChannelArgPrefix.size()))) return *id;
    }
  }
  return Error{"expected a channel argument of the form __CHANNEL__:<id>"};
}

namespace {

// A data id from the system's random source. Should the source ever fail, the ids still
// differ (the caller retries on a collision); they are then only harder to guess than a
// count, not unguessable.
std::uint32_t random_id() {
  std::uint32_t id = 0;
  auto bytes = std::span(reinterpret_cast<std::uint8_t*>(&id), sizeof id);
  if (!fill_random(bytes, {})) {
    // Static and atomic, so all threads draw from one sequence. The step is odd, so adding it
    // modulo 2^32 passes through every 32-bit value before one repeats, and the retry loop in
    // `store` ends as long as an id is free.
    static std::atomic<std::uint32_t> fallback{0x9e3779b9u};
    id = fallback.fetch_add(0x6d2b79f5u);
  }
  return id;
}

}  // namespace

std::uint32_t ChannelCache::store(InvokeReply payload, DocumentRef owner) {
  std::lock_guard lock(mutex_);
  // Drawing, checking and inserting happen under one lock, so two threads cannot settle on the
  // same id.
  std::uint32_t id = random_id();
  while (parked_.contains(id)) id = random_id();
  parked_.emplace(id, Parked{std::move(payload), std::move(owner)});
  return id;
}

Result<InvokeReply> ChannelCache::take(std::uint32_t data_id, const DocumentRef& requester) {
  std::lock_guard lock(mutex_);
  auto it = parked_.find(data_id);
  // A payload parked for another document gets the same answer as an unknown id, and it stays in
  // place for its owner.
  if (it == parked_.end() || !(it->second.owner == requester)) return Error{"data not found"};
  // Moved out first, because the erase destroys the entry.
  InvokeReply payload = std::move(it->second.payload);
  parked_.erase(it);
  return payload;
}

void ChannelCache::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  std::erase_if(parked_, [&](const auto& entry) { return entry.second.owner.webview == webview; });
}

std::size_t ChannelCache::size() const {
  std::lock_guard lock(mutex_);
  return parked_.size();
}

CommandTable ChannelCache::commands() {
  constexpr std::string_view key = names::kChannelFetchKey;
  CommandTable table;
  // Keeps what follows the last '|'. With no '|' in the key, npos + 1 would wrap to 0 and the
  // whole key would be kept.
  table.add(std::string(key.substr(key.rfind('|') + 1)),
            [this](const Call& call) { return fetch(call); });
  return table;
}

InvokeReply ChannelCache::fetch(const Call& call) {
  if (!call.origin.is_local() || !call.document.app_document) {
    return InvokeReply::error(config::not_allowed_message(call.request.command));
  }
  const std::string* header = find_header(call.request.headers, protocol::kChannelIdHeader);
  const auto id = header != nullptr ? parse_u32(*header) : std::nullopt;
  if (!id) return InvokeReply::error("missing channel id header");
  // The requester is the document recorded in the call's context, not something the page states in
  // its request.
  auto payload = take(*id, call.document.document);
  return payload ? std::move(payload).value()
                 : InvokeReply::error(std::string_view(payload.error()));
}

std::string channel_inline_json_script(std::uint32_t channel, std::string_view json_text,
                                       std::uint32_t index) {
  // The text becomes part of a JavaScript expression as it stands: "[1,2]" with index 3 gives {
  // message: [1,2], index: 3 }.
  return run_callback_script(
      channel, "{ message: " + std::string(json_text) + ", index: " + std::to_string(index) + " }");
}

std::string channel_inline_raw_script(std::uint32_t channel, const Bytes& bytes,
                                      std::uint32_t index) {
  // Taking `.buffer` hands the callback an ArrayBuffer rather than the typed array built from the
  // list of bytes.
  return run_callback_script(channel, "{ message: new Uint8Array(" + dump_json(bytes) +
                                          ").buffer, index: " + std::to_string(index) + " }");
}

std::string channel_fetch_script(std::uint32_t channel, std::uint32_t data_id,
                                 std::uint32_t index) {
  // The index is written into the script now, so a fetch that resolves late still reports its
  // place: message 3 may well arrive after message 4.
  return internals() + ".invoke(" + dump_json(names::kChannelFetchKey) + ", null, { headers: { " +
         dump_json(protocol::kChannelIdHeader) + ": " + dump_json(std::to_string(data_id)) +
         " } }).then((response) => " +
         run_callback_script(channel,
                             "{ message: response, index: " + std::to_string(index) + " }") +
         ").catch(console.error)";
}

std::string channel_end_script(std::uint32_t channel, std::uint32_t next_index) {
  return run_callback_script(channel, "{ end: true, index: " + std::to_string(next_index) + " }");
}

// Held through a pointer because an atomic cannot be moved. Moving a channel passes the pointer on
// and leaves null behind, which is how a moved-from channel is recognised.
struct Channel::State {
  std::uint32_t callback_id;
  DocumentRef document;
  ScriptSink& sink;
  ChannelCache& cache;
  std::atomic<std::uint32_t> next_index{0};
};

Channel::Channel(std::uint32_t callback_id, DocumentRef document, ScriptSink& sink,
                 ChannelCache& cache)
    : state_(new State{callback_id, std::move(document), sink, cache}) {}

Channel::Channel(Channel&& other) noexcept = default;

// No send may still be running on another thread. After messages 0, 1 and 2 the counter stands at
// 3, and that is the index the end marker carries.
Channel::~Channel() {
  if (state_ == nullptr) return;  // moved from
  state_->sink.evaluate(state_->document,
                        channel_end_script(state_->callback_id, state_->next_index.load()));
}

std::uint32_t Channel::callback_id() const { return state_->callback_id; }

void Channel::send(const nlohmann::json& message) { send_reply(InvokeReply::json(message)); }

void Channel::send_json_text(std::string json_text) {
  send_reply(InvokeReply::json_text(std::move(json_text)));
}

void Channel::send_raw(Bytes bytes) { send_reply(InvokeReply::raw(std::move(bytes))); }

void Channel::send_reply(InvokeReply payload) {
  if (state_ == nullptr) return;  // moved from
  State& s = *state_;
  const std::uint32_t index = s.next_index.fetch_add(1);
  std::string script;
  // The limits themselves are excluded: 1023 raw bytes go inline and 1024 are parked, and JSON
  // text switches over at 8192 bytes.
  if (payload.kind() == InvokeReply::Kind::kRaw && payload.bytes().size() < kRawInlineLimit) {
    script = channel_inline_raw_script(s.callback_id, payload.bytes(), index);
  } else if (payload.kind() == InvokeReply::Kind::kJson &&
             payload.json_text().size() < kJsonInlineLimit) {
    script = channel_inline_json_script(s.callback_id, payload.json_text(), index);
  } else {
    // The payload is stored while the script is being built, so the id is already in the cache
    // when the page asks for it.
    script =
        channel_fetch_script(s.callback_id, s.cache.store(std::move(payload), s.document), index);
  }
  s.sink.evaluate(s.document, std::move(script));
}

}  // namespace cuspira::bridge
