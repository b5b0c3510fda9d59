// Channels in the real web view: menu items the page created report their activations on
// page channels. A message of 8,192 bytes of JSON is parked in the channel cache and
// fetched by the page once (a second fetch of its id finds nothing); one byte less
// travels inside the evaluated script; a channel whose item is closed after three
// messages ends with the end marker at index 3. Both transports.
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace cuspira::e2e {
namespace {

using nlohmann::json;

// Activates the page-menu item `rid` through the application's exported actions, the way
// a desktop menu does. Returns gdbus's output (empty tuple "()" on success).
std::string activate_item(const json& rid) {
  return activate_action("menu-item-" + std::to_string(rid.get<std::uint32_t>()));
}

json message(std::uint32_t index, std::size_t length, char first) {
  return {{"index", index}, {"length", length}, {"first", std::string(1, first)}};
}
json end_marker(std::uint32_t index) { return {{"end", true}, {"index", index}}; }

class ChannelE2e : public DesktopE2eTest {};

TEST_F(ChannelE2e, MessagesArriveInOrderInlineOrThroughTheCacheAndEndOnClose) {
  start_standin("channel-menu");
  start_program();
  for (const char* transport : {"scheme", "message"}) {
    SCOPED_TRACE(transport);
    auto ready = wait_for_report(std::string("channel-ready-") + transport);
    ASSERT_TRUE(ready) << "the page made no items";
    const json& rids = (*ready)["report"]["rids"];
    EXPECT_EQ(activate_item(rids["big"]), "()\n");
    EXPECT_EQ(activate_item(rids["small"]), "()\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(activate_item(rids["three"]), "()\n");
  }
  auto done = wait_for_report("channel-done");
  ASSERT_TRUE(done) << "no final report";
  const json& page = (*done)["report"];
  ASSERT_FALSE(page.contains("thrown")) << page["thrown"];

  for (const char* transport : {"scheme", "message"}) {
    SCOPED_TRACE(transport);
    const json& phase = page[transport];
    // 8,192 bytes of JSON: parked, fetched once by the page's bridge script; the id is
    // spent, so fetching it again finds nothing.
    EXPECT_EQ(phase["big"], json::array({message(0, 8190, 'B'), end_marker(1)}));
    ASSERT_EQ(phase["fetched"].size(), 1u)
        << "exactly the 8,192-byte message is fetched: " << phase["fetched"];
    EXPECT_EQ(phase["again"], (json{{"ok", false}, {"error", "data not found"}}));
    // 8,191 bytes travel inline: no fetch for it (the one fetch above is the big one's).
    EXPECT_EQ(phase["small"], json::array({message(0, 8189, 's'), end_marker(1)}));
    const std::size_t three_length = std::string("three-").size() + std::string(transport).size();
    EXPECT_EQ(phase["three"],
              json::array({message(0, three_length, 't'), message(1, three_length, 't'),
                           message(2, three_length, 't'), end_marker(3)}));
  }
}

}  // namespace
}  // namespace cuspira::e2e
