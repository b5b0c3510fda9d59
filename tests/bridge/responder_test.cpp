/*
 * Checks that a request gets at most one answer, however many copies of its responder exist. The
 * first four tests wrap a recording lambda in a Responder, giving it either a queue executor or
 * nullptr. With the queue, delivery waits for run_all(); with nullptr, the tests read the result
 * straight away. The last two tests check how the scheme and message responders shape that one
 * answer.
 */
#include "bridge/responder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/protocol.h"
#include "bridge/request.h"
#include "fakes.h"

namespace cuspira::bridge {
namespace {

TEST(Responder, ManyThreadsAnswerButOnlyOneAnswerIsDelivered) {
  fakes::QueueExecutor main;
  std::vector<std::string> delivered;
  std::atomic<int> winners{0};
  {
    Responder responder([&](InvokeReply r) { delivered.push_back(r.json_text()); },
                        main.executor());
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      // Each thread captures its own copy of the responder, so the eight race for the one answer
      // that the copies share.
      threads.emplace_back([responder, i, &winners] {
        if (responder.respond(InvokeReply::json(i))) ++winners;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(responder.answered());
  }
  // Until this call the winning answer only sits in the queue, so the plain vector is written on
  // the test thread and needs no lock.
  main.run_all();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST(Responder, DroppedUnansweredGivesTheNoAnswerError) {
  std::vector<InvokeReply> delivered;
  {
    Responder responder([&](InvokeReply r) { delivered.push_back(std::move(r)); }, nullptr);
    Responder copy = responder;  // the answer waits for the last copy
  }
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_TRUE(delivered[0].is_error());
  EXPECT_EQ(delivered[0].json_text(), nlohmann::json(kNoAnswerMessage).dump());
}

TEST(Responder, DiscardedRequestsGetNoAnswerEvenWhenDropped) {
  int delivered = 0;
  {
    Responder responder([&](InvokeReply) { ++delivered; }, nullptr);
    // Discarding settles the request without a reply: respond() then returns false, and dropping
    // the responder doesn't send the no-answer error.
    responder.discard();
    EXPECT_FALSE(responder.respond(InvokeReply::json(1)));
  }
  EXPECT_EQ(delivered, 0);
}

TEST(Responder, MovedFromCopyIsInert) {
  int delivered = 0;
  Responder responder([&](InvokeReply) { ++delivered; }, nullptr);
  Responder moved = std::move(responder);
  EXPECT_FALSE(responder.respond(InvokeReply::json(1)));  // NOLINT: use after move on purpose
  EXPECT_TRUE(moved.respond(InvokeReply::json(2)));
  EXPECT_EQ(delivered, 1);
}

TEST(Responder, SchemeResponderBuildsTheHttpAnswer) {
  std::vector<HttpResponse> finished;
  auto responder =
      scheme_responder([&](HttpResponse r) { finished.push_back(std::move(r)); }, nullptr);
  responder.respond(InvokeReply::error("nope"));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(*find_header(finished[0].headers, protocol::kResponseHeader), "error");
  EXPECT_EQ(std::string(finished[0].body.begin(), finished[0].body.end()), R"("nope")");
}

TEST(Responder, MessageResponderEvaluatesRunCallbackInItsWebview) {
  fakes::RecordingSink sink;
  // Of the two ids, a success runs the first and an error the second: 5 from (5, 6), 8 from (7,
  // 8).
  auto ok = message_responder(sink, DocumentRef{"main", 1}, 5, 6, nullptr);
  auto failing = message_responder(sink, DocumentRef{"main", 1}, 7, 8, nullptr);
  ok.respond(InvokeReply::json(true));
  failing.respond(InvokeReply::error("bad"));
  EXPECT_EQ(sink.scripts_for("main"),
            (std::vector<std::string>{"window.__CASEMENT_INTERNALS__.runCallback(5, true)",
                                      R"(window.__CASEMENT_INTERNALS__.runCallback(8, "bad"))"}));
}

}  // namespace
}  // namespace cuspira::bridge
