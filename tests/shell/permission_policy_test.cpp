/*
 * Checks how a permission request is answered, in the order the pieces depend on each other. An
 * origin is first sorted into the web app, another origin that loads in the window, or anything
 * else. That class and the kind of permission then give grant, ask or deny. Where the answer is to
 * ask, the question's heading and detail text are built from the host, the kind and the product
 * name. The functions are called with plain values, and the tables share no state.
 */
#include "shell/permission_policy.h"

#include <gtest/gtest.h>

#include <string_view>

namespace casement::permissions {
namespace {

constexpr Answer kGrant = Answer::kGrant;
constexpr Answer kAsk = Answer::kAsk;
constexpr Answer kDeny = Answer::kDeny;

// One kind of permission with its answer for each class of requester.
struct DecideRow {
  const char* name;
  Kind kind;
  Answer web_app;
  Answer identity_provider;
  Answer other;
};

TEST(PermissionDecision, OnlyTheWebAppsOwnOriginGainsAnything) {
  // Loading in the window brings no permission by itself: the identity provider column is kDeny
  // throughout, just like the column for other origins.
  const DecideRow rows[] = {
      {"notifications: granted from the start", Kind::kNotifications, kGrant, kDeny, kDeny},
      {"camera: asked", Kind::kCamera, kAsk, kDeny, kDeny},
      {"microphone: asked", Kind::kMicrophone, kAsk, kDeny, kDeny},
      {"camera and microphone: asked", Kind::kCameraAndMicrophone, kAsk, kDeny, kDeny},
      {"screen capture: asked", Kind::kScreenCapture, kAsk, kDeny, kDeny},
      {"location: asked", Kind::kLocation, kAsk, kDeny, kDeny},
      {"any other kind: never", Kind::kOther, kDeny, kDeny, kDeny},
  };
  for (const DecideRow& row : rows) {
    EXPECT_EQ(decide(row.kind, Requester::kWebApp), row.web_app) << row.name;
    EXPECT_EQ(decide(row.kind, Requester::kIdentityProvider), row.identity_provider) << row.name;
    EXPECT_EQ(decide(row.kind, Requester::kOther), row.other) << row.name;
  }
}

struct RequesterRow {
  const char* name;
  std::string_view origin;
  // Whether the window's own policy would load this origin; it separates the last two classes but
  // cannot make an origin the web app.
  bool loads_in_window;
  Requester expected;
};

TEST(PermissionDecision, TheRequestingOriginMustBeTheWebAppsExactly) {
  constexpr const char* kApp = "https://app.cuspira.com";
  // The whole origin is compared, so a different scheme or port on the same host is no longer the
  // web app. The opaque "null" and the empty origin stay kOther even with the flag set. In the NUL
  // row the length 24 is the 23 characters of the origin plus the NUL, so a comparison that
  // stopped at the NUL would wrongly match.
  const RequesterRow rows[] = {
      {"the web app", "https://app.cuspira.com", true, Requester::kWebApp},
      {"an identity provider host", "https://accounts.google.com", true,
       Requester::kIdentityProvider},
      {"another product host", "https://www.cuspira.com", true, Requester::kIdentityProvider},
      {"an outside host", "https://partner.example", false, Requester::kOther},
      {"the web app's host over http", "http://app.cuspira.com", true,
       Requester::kIdentityProvider},
      {"the web app's host on another port", "https://app.cuspira.com:8443", true,
       Requester::kIdentityProvider},
      {"a look-alike host ending in the web app's", "https://app.cuspira.com.evil.example", false,
       Requester::kOther},
      {"a host holding the web app's as a label", "https://evil-app.cuspira.com", true,
       Requester::kIdentityProvider},
      {"the web app's origin with a path appended (not an origin)", "https://app.cuspira.com/x",
       false, Requester::kOther},
      {"an opaque origin (sandboxed frame, data: document)", "null", true, Requester::kOther},
      {"no origin at all", "", true, Requester::kOther},
      {"injection: the web app's origin and a NUL",
       std::string_view("https://app.cuspira.com\0", 24), true, Requester::kIdentityProvider},
  };
  for (const RequesterRow& row : rows) {
    EXPECT_EQ(requester_of(row.origin, kApp, row.loads_in_window), row.expected) << row.name;
  }
  // Without a web app origin nobody is the web app.
  EXPECT_EQ(requester_of("", "", true), Requester::kOther);
}

struct TextRow {
  const char* name;
  Kind kind;
  const char* heading;
};

TEST(PermissionQuestion, NamesTheHostAndWhatIsWanted) {
  const TextRow rows[] = {
      {"camera", Kind::kCamera, "app.cuspira.com wants to use your camera."},
      {"microphone", Kind::kMicrophone, "app.cuspira.com wants to use your microphone."},
      {"both", Kind::kCameraAndMicrophone,
       "app.cuspira.com wants to use your camera and microphone."},
      {"screen", Kind::kScreenCapture, "app.cuspira.com wants to share your screen."},
      {"location", Kind::kLocation, "app.cuspira.com wants to know your location."},
  };
  for (const TextRow& row : rows) {
    EXPECT_EQ(heading("app.cuspira.com", row.kind), row.heading) << row.name;
  }
  // Kinds that are answered without a question have no wording, so these two give empty text.
  EXPECT_EQ(what(Kind::kNotifications), "");
  EXPECT_EQ(what(Kind::kOther), "");
  EXPECT_EQ(detail("Cuspira"), "Your answer holds until Cuspira is closed.");
}

}  // namespace
}  // namespace casement::permissions
