/*
 * Checks how a Channel delivers messages to the page and how the ChannelCache hands over those too
 * large to send inline. Small messages appear whole in a runCallback script; larger ones are
 * parked under a data id, and the script carries only that id for the page to fetch with. The
 * tests read the id from the recorded script and pass it to the cache's fetch command, following
 * the page's own path without a Bridge in between. Parsing of the channel argument a page passes
 * is covered at the end.
 */
#include "bridge/channel.h"

#include <gtest/gtest.h>

#include "common/names.h"
#include "fakes.h"

namespace cuspira::bridge {
namespace {

constexpr std::string_view kRun = "window.__CASEMENT_INTERNALS__.runCallback(";

// A JSON string literal whose serialisation is exactly `size` bytes long.
std::string json_of_size(std::size_t size) { return '"' + std::string(size - 2, 'x') + '"'; }

// Fetches a parked payload the way the page does: the fetch command with the channel-id
// header.
InvokeReply fetch(ChannelCache& cache, std::optional<std::string> header) {
  // With no value the header is left out altogether, which is a different case from one that is
  // present but malformed.
  HeaderList headers;
  if (header) headers.emplace_back("casement-channel-id", *header);  // any case
  std::vector<InvokeReply> replies;
  Responder responder([&](InvokeReply r) { replies.push_back(std::move(r)); }, nullptr);
  const std::string name = "fetch";
  // The command table is run directly, so no invoke key or permission is checked on the way; the
  // call's other fields are only there to complete it.
  cache.commands().run(
      name,
      Call{std::string(names::kChannelGroup),
           "fetch",
           InvokeRequest{std::string(names::kChannelFetchKey), 1, 2, *url::parse("https://a.b/"),
                         nlohmann::json(), headers, "k", ""},
           {"main", "main"},
           {},
           responder,
           {config::RequestOrigin::Kind::kLocal, ""},
           {DocumentRef{"main", 0}, true}},
      nullptr);
  // A command must answer exactly once. EXPECT lets the test go on after a failure, so the next
  // line guards against indexing an empty vector.
  EXPECT_EQ(replies.size(), 1u);
  return replies.empty() ? InvokeReply::error("no reply") : replies[0];
}

// One message size and the delivery expected for it. For JSON, `size` counts the serialised text
// with its two quotes; for raw data it counts bytes.
struct SizeRow {
  const char* name;
  bool raw;
  std::size_t size;
  bool inline_delivery;
};

class ChannelThresholdTest : public testing::TestWithParam<SizeRow> {};

TEST_P(ChannelThresholdTest, InlineBelowTheLimitCachedFromIt) {
  const auto& row = GetParam();
  fakes::RecordingSink sink;
  ChannelCache cache;
  const std::string json = row.raw ? "" : json_of_size(row.size);
  // Only one of the two payloads is filled, depending on `row.raw`. The byte 0x7F appears as 127
  // in the inline array.
  const Bytes bytes(row.raw ? row.size : 0, 0x7F);
  std::string data_id;
  {
    Channel channel(42, DocumentRef{"main", 0}, sink, cache);
    if (row.raw) {
      channel.send_raw(bytes);
    } else {
      channel.send_json_text(json);
    }
    // Read while the channel is still alive: its destructor sends an end marker, which would make
    // this two scripts.
    const auto scripts = sink.scripts_for("main");
    ASSERT_EQ(scripts.size(), 1u);
    if (row.inline_delivery) {
      const std::string message =
          row.raw ? "new Uint8Array(" + nlohmann::json(bytes).dump() + ").buffer" : json;
      EXPECT_EQ(scripts[0], std::string(kRun) + "42, { message: " + message + ", index: 0 })");
      EXPECT_EQ(cache.size(), 0u);
      return;
    }
    // From here on the message was parked, so the script must hold the data id and the callback
    // for the response, but none of the payload.
    ASSERT_EQ(cache.size(), 1u);
    data_id = fakes::data_id_in(scripts[0]);
    EXPECT_EQ(scripts[0],
              "window.__CASEMENT_INTERNALS__.invoke(\"plugin:__CASEMENT_CHANNEL__|fetch\", null, "
              "{ headers: { \"Casement-Channel-Id\": \"" +
                  data_id +
                  "\" } }).then((response) => "
                  "window.__CASEMENT_INTERNALS__.runCallback(42, { message: response, index: 0 }))"
                  ".catch(console.error)");
  }
  // The channel is gone by now, so this also shows that a parked payload outlives the channel that
  // sent it.
  auto fetched = fetch(cache, data_id);
  ASSERT_FALSE(fetched.is_error()) << fetched.json_text();
  if (row.raw) {
    EXPECT_EQ(fetched.kind(), InvokeReply::Kind::kRaw);
    EXPECT_EQ(fetched.bytes(), bytes);
  } else {
    EXPECT_EQ(fetched.kind(), InvokeReply::Kind::kJson);
    EXPECT_EQ(fetched.json_text(), json);
  }
  // A fetch removes what it returns, so a second one with the same id must fail.
  auto again = fetch(cache, data_id);
  EXPECT_EQ(again.json_text(), R"("data not found")");
}

// The rows sit on both sides of each limit: JSON text of 8191 bytes goes inline and 8192 is
// parked, raw data of 1023 bytes goes inline and 1024 is parked. An empty raw message is still
// delivered, as an empty array.
INSTANTIATE_TEST_SUITE_P(Sizes, ChannelThresholdTest,
                         testing::Values(SizeRow{"Json8191", false, 8191, true},
                                         SizeRow{"Json8192", false, 8192, false},
                                         SizeRow{"Json100000", false, 100000, false},
                                         SizeRow{"Raw1023", true, 1023, true},
                                         SizeRow{"Raw1024", true, 1024, false},
                                         SizeRow{"RawEmpty", true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Inline messages, parked messages and the end marker share one index count. Three messages take
// 0, 1 and 2, so the marker carries 3, which equals the number of messages sent before it.
TEST(Channel, DroppedAfterThreeMessagesSendsEndMarkerWithIndexThree) {
  fakes::RecordingSink sink;
  ChannelCache cache;
  {
    Channel channel(7, DocumentRef{"main", 0}, sink, cache);
    channel.send(1);
    channel.send_raw({1, 2});
    channel.send(json_of_size(9000));    // the cached path also takes an index
    Channel moved = std::move(channel);  // only one end marker, from the live channel
  }
  const auto scripts = sink.scripts_for("main");
  // Three messages and one marker; a moved-from channel that also sent its marker would make five.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0], std::string(kRun) + "7, { message: 1, index: 0 })");
  EXPECT_EQ(scripts[1],
            std::string(kRun) + "7, { message: new Uint8Array([1,2]).buffer, index: 1 })");
  EXPECT_NE(scripts[2].find("index: 2 }"), std::string::npos);
  EXPECT_EQ(scripts[3], std::string(kRun) + "7, { end: true, index: 3 })");
}

struct FetchRow {
  const char* name;
  std::optional<std::string> header;
  std::string error;
};

class FetchErrorTest : public testing::TestWithParam<FetchRow> {};

// One unrelated payload is parked first, so the cache is not empty and a refusal that removed the
// wrong entry would show in the final count.
TEST_P(FetchErrorTest, Refuses) {
  ChannelCache cache;
  cache.store(InvokeReply::json(1));
  auto reply = fetch(cache, GetParam().header);
  ASSERT_TRUE(reply.is_error());
  EXPECT_EQ(reply.json_text(), nlohmann::json(GetParam().error).dump());
  EXPECT_EQ(cache.size(), 1u);  // a failed fetch leaves other payloads parked
}

// The id must fit in 32 unsigned bits. 4294967296 is one past the largest value and is reported
// like a missing header, whereas 5 parses and fails only in the lookup.
INSTANTIATE_TEST_SUITE_P(
    Fetches, FetchErrorTest,
    testing::Values(FetchRow{"NoHeader", std::nullopt, "missing channel id header"},
                    FetchRow{"NotNumber", "abc", "missing channel id header"},
                    FetchRow{"Negative", "-1", "missing channel id header"},
                    FetchRow{"TooLarge", "4294967296", "missing channel id header"},
                    FetchRow{"NotCached", "5", "data not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The payloads are taken in the opposite order to storing, so a cache that ignored the id and
// returned the oldest entry would fail here.
TEST(ChannelCache, DataIdsAreDistinct) {
  ChannelCache cache;
  const auto a = cache.store(InvokeReply::json(1));
  const auto b = cache.store(InvokeReply::json(2));
  EXPECT_NE(a, b);
  EXPECT_EQ(cache.take(b)->json_text(), "2");
  EXPECT_EQ(cache.take(a)->json_text(), "1");
}

// An empty `id` means that parsing must fail.
struct ArgRow {
  const char* name;
  nlohmann::json value;
  std::optional<std::uint32_t> id;
};

class ChannelArgTest : public testing::TestWithParam<ArgRow> {};

TEST_P(ChannelArgTest, Parses) {
  auto id = parse_channel_arg(GetParam().value);
  ASSERT_EQ(id.ok(), GetParam().id.has_value());
  // In the failing rows neither side holds a value, so there is nothing to dereference.
  if (id.ok()) {
    EXPECT_EQ(*id, *GetParam().id);
  }
}

// 4294967295 is the largest id accepted and one more overflows. The prefix is matched with its
// case, and a plain JSON number is refused even though 123 would be a valid id after the prefix.
INSTANTIATE_TEST_SUITE_P(Args, ChannelArgTest,
                         testing::Values(ArgRow{"Valid", "__CHANNEL__:123", 123u},
                                         ArgRow{"Max", "__CHANNEL__:4294967295", 4294967295u},
                                         ArgRow{"NoId", "__CHANNEL__:", std::nullopt},
                                         ArgRow{"Overflow", "__CHANNEL__:4294967296", std::nullopt},
                                         ArgRow{"WrongPrefix", "__channel__:1", std::nullopt},
                                         ArgRow{"Number", 123, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cuspira::bridge
