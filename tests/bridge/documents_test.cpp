// Bridge state belongs to the document that created it: answers, listeners and channel
// data never reach a later document of the web view, and only the web app's own
// documents are trusted with events and channel data.
#include "bridge/documents.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/bridge.h"
#include "bridge/parked.h"
#include "bridge/protocol.h"
#include "fakes.h"

namespace cuspira::bridge {
namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kForeignKey = "jihgfedcba9876543210";
constexpr std::string_view kApp = "https://app.cuspira.com";

struct OriginRow {
  const char* name;
  std::string url;
  bool app;
};

class AppDocumentTest : public testing::TestWithParam<OriginRow> {};

TEST_P(AppDocumentTest, OnlyTheWebAppsExactOriginCounts) {
  Documents documents(*url::parse(kApp));
  const DocumentRef doc = documents.committed("main", GetParam().url);
  EXPECT_EQ(documents.is_app_document(doc), GetParam().app);
  EXPECT_EQ(documents.current_with_origin("main").app, GetParam().app);
  EXPECT_EQ(documents.current_with_origin("main").document, doc);
}

INSTANTIATE_TEST_SUITE_P(
    Origins, AppDocumentTest,
    testing::Values(OriginRow{"Root", "https://app.cuspira.com/", true},
                    OriginRow{"DeepPath", "https://app.cuspira.com/a/b?c#d", true},
                    OriginRow{"ExplicitDefaultPort", "https://app.cuspira.com:443/", true},
                    OriginRow{"OtherPort", "https://app.cuspira.com:8443/", false},
                    OriginRow{"PlainHttp", "http://app.cuspira.com/", false},
                    OriginRow{"Subdomain", "https://x.app.cuspira.com/", false},
                    OriginRow{"IdentityProvider", "https://accounts.google.com/", false},
                    OriginRow{"LookAlike", "https://app.cuspira.com.evil.example/", false},
                    OriginRow{"Blank", "about:blank", false}, OriginRow{"NoDocument", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Documents, ACommitReplacesTheDocument) {
  Documents documents(*url::parse(kApp));
  const DocumentRef before = documents.current("main");
  const DocumentRef first = documents.committed("main", "https://app.cuspira.com/");
  EXPECT_FALSE(documents.is_current(before));
  EXPECT_TRUE(documents.is_current(first));
  const DocumentRef second = documents.committed("main", "https://app.cuspira.com/");
  EXPECT_FALSE(documents.is_current(first));
  EXPECT_FALSE(documents.is_app_document(first));
  EXPECT_TRUE(documents.is_app_document(second));
  ASSERT_TRUE(documents.current_url("main"));
  EXPECT_EQ(documents.current_url("main")->href(), "https://app.cuspira.com/");
  EXPECT_FALSE(documents.current_url("other"));
  // A web view that went and came back under the same label starts with fresh documents.
  documents.forget("main");
  const DocumentRef again = documents.committed("main", "https://app.cuspira.com/");
  EXPECT_FALSE(documents.is_current(second));
  EXPECT_TRUE(documents.is_current(again));
}

TEST(ParkedRequests, KeepsTheNewestUpToTheCapAndReleasesTheRest) {
  ParkedRequests parked;
  std::vector<std::weak_ptr<int>> handles;
  for (int i = 0; i < 20000; ++i) {
    auto handle = std::make_shared<int>(i);
    handles.push_back(handle);
    parked.park("main", std::move(handle));
  }
  EXPECT_EQ(parked.count("main"), ParkedRequests::kPerWebview);
  // The oldest were ended; the newest are still held.
  EXPECT_TRUE(handles.front().expired());
  EXPECT_FALSE(handles.back().expired());
  EXPECT_TRUE(handles[20000 - ParkedRequests::kPerWebview - 1].expired());
  EXPECT_FALSE(handles[20000 - ParkedRequests::kPerWebview].expired());
  parked.release("main");
  EXPECT_EQ(parked.count("main"), 0u);
  EXPECT_TRUE(handles.back().expired());
}

// The bridge with a recording sink, as the shell would drive it.
class DocumentBridgeTest : public testing::Test {
 protected:
  DocumentBridgeTest()
      : bridge_(RouterSettings{std::string(kKey),
                               &table_,
                               *url::parse(kApp),
                               {},
                               &diagnostics_,
                               std::string(kForeignKey),
                               {}},
                BridgeServices{&sink_, main_.executor(), worker_.executor()}) {}

  std::string message(std::string_view cmd, std::string_view payload, std::string_view key,
                      int callback = 1) {
    return R"({"cmd":")" + std::string(cmd) + R"(","callback":)" + std::to_string(callback) +
           R"(,"error":)" + std::to_string(callback + 1) + R"(,"options":{},"payload":)" +
           std::string(payload) + R"(,")" + std::string(protocol::kInvokeKeyField) + R"(":")" +
           std::string(key) + R"("})";
  }
  // Sends a message from whatever document the web view shows and runs the main loop.
  void post(const std::string& text) {
    bridge_.handle_message(text, {"main", "main"});
    main_.run_all();
  }
  // The scripts evaluated for `document`.
  std::vector<std::string> scripts_for(const DocumentRef& document) const {
    std::vector<std::string> out;
    const auto scripts = sink_.scripts();
    const auto documents = sink_.documents();
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      if (documents[i] == document) out.push_back(scripts[i].second);
    }
    return out;
  }

  config::Permissions table_ = config::Permissions::core_default();
  std::ostringstream diagnostics_;
  fakes::RecordingSink sink_;
  fakes::QueueExecutor main_;
  fakes::QueueExecutor worker_;
  Bridge bridge_;
};

TEST_F(DocumentBridgeTest, AMessageIsDecidedByTheCommittedDocumentAndItsKey) {
  const std::string listen = R"({"event":"deep-link://new-url","target":{"kind":"Any"},)"
                             R"("handler":7})";
  bridge_.document_committed("main", "https://accounts.google.com/");
  const DocumentRef idp = bridge_.documents().current("main");
  // The web app's key from a foreign document, and the foreign key: both refused.
  post(message("plugin:event|listen", listen, kKey));
  post(message("plugin:event|listen", listen, kForeignKey, 3));
  EXPECT_EQ(
      scripts_for(idp),
      (std::vector<std::string>{
          R"(window.__CASEMENT_INTERNALS__.runCallback(2, "Command plugin:event|listen not allowed by ACL"))",
          R"(window.__CASEMENT_INTERNALS__.runCallback(4, "Command plugin:event|listen not allowed by ACL"))"}));
  EXPECT_EQ(bridge_.events().listener_count("main"), 0u);

  // The foreign key while the web app's document is current came from elsewhere: it is
  // neither admitted nor answered into the web app's page.
  bridge_.document_committed("main", "https://app.cuspira.com/");
  const DocumentRef app = bridge_.documents().current("main");
  post(message("plugin:event|listen", listen, kForeignKey, 5));
  EXPECT_EQ(bridge_.events().listener_count("main"), 0u);
  EXPECT_TRUE(scripts_for(app).empty());
  post(message("plugin:event|listen", listen, kKey, 7));
  EXPECT_EQ(bridge_.events().listener_count("main"), 1u);
  EXPECT_EQ(scripts_for(app).back().rfind("window.__CASEMENT_INTERNALS__.runCallback(7, ", 0), 0u);
}

TEST_F(DocumentBridgeTest, ANewDocumentDropsListenersAndLateAnswers) {
  bridge_.document_committed("main", "https://app.cuspira.com/");
  const DocumentRef app = bridge_.documents().current("main");
  post(message("plugin:event|listen",
               R"({"event":"deep-link://new-url","target":{"kind":"Any"},"handler":7})", kKey));
  ASSERT_EQ(bridge_.events().listener_count("main"), 1u);

  // An answer on its way while the window moves on is dropped by the sink: it is tied to
  // the document that asked.
  bridge_.handle_message(message("plugin:event|emit", R"({"event":"x"})", kKey, 9),
                         {"main", "main"});
  bridge_.document_committed("main", "https://accounts.google.com/");
  main_.run_all();
  EXPECT_EQ(sink_.documents().back(), app);
  EXPECT_FALSE(bridge_.documents().is_current(app));

  // The web app's listener went with its document: the next deep link reaches no page.
  EXPECT_EQ(bridge_.events().listener_count("main"), 0u);
  const auto before = sink_.scripts().size();
  ASSERT_TRUE(
      bridge_.events().emit("deep-link://new-url", {"cuspira://auth/callback?code=1"}).ok());
  EXPECT_EQ(sink_.scripts().size(), before);
}

TEST_F(DocumentBridgeTest, ChannelDataGoesOnlyToTheDocumentItWasSentTo) {
  bridge_.document_committed("main", "https://app.cuspira.com/");
  const DocumentRef app = bridge_.documents().current("main");
  std::string script;
  {
    Channel channel = bridge_.open_channel(3, app);
    channel.send_raw(Bytes(4096, 1));
    script = sink_.scripts_for("main").back();
  }
  const std::string id = fakes::data_id_in(script);
  auto fetch = [&](std::string_view key) {
    HttpRequest r{"POST",
                  "ipc://localhost/plugin%3A__CASEMENT_CHANNEL__%7Cfetch",
                  {{"Content-Type", "application/json"},
                   {std::string(protocol::kCallbackHeader), "1"},
                   {std::string(protocol::kErrorHeader), "2"},
                   {std::string(protocol::kInvokeKeyHeader), std::string(key)},
                   {std::string(protocol::kChannelIdHeader), id},
                   {"Origin", std::string(kApp)}},
                  Bytes{'n', 'u', 'l', 'l'}};
    std::vector<HttpResponse> answers;
    bridge_.handle_scheme_request(r, {"main", "main"},
                                  [&](HttpResponse a) { answers.push_back(std::move(a)); });
    main_.run_all();
    return answers.size() == 1 ? std::string(answers[0].body.begin(), answers[0].body.end())
                               : std::string("no answer");
  };
  // A foreign document's key is refused even where the request claims the web app.
  EXPECT_EQ(fetch(kForeignKey),
            R"("Command plugin:__CASEMENT_CHANNEL__|fetch not allowed by ACL")");
  EXPECT_EQ(bridge_.channels().size(), 1u);
  // A payload parked for one document is dropped when another replaces it.
  bridge_.document_committed("main", "https://app.cuspira.com/");
  EXPECT_EQ(bridge_.channels().size(), 0u);
  EXPECT_EQ(fetch(kKey), R"("data not found")");
}

}  // namespace
}  // namespace cuspira::bridge
