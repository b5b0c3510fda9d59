// What a web view answers when a page asks for a permission (notifications, camera,
// microphone, screen capture, location, ...). Pure decision code, no toolkit: the GTK side
// (shell/gtk/permission_gtk.cpp) names the request's kind and the requesting document and
// carries out the answer.
//
// Only the web app's own origin gains anything: it may show notifications from the start,
// and it may use the camera, the microphone, the screen or the location once the user has
// said yes in a small question over the window (for this run only; nothing is stored).
// Every other kind of request, and every request of any other document (an identity
// provider's page included), is refused without a question.
#pragma once

#include <string>
#include <string_view>

namespace casement::permissions {

enum class Kind {
  kNotifications,
  kCamera,
  kMicrophone,
  kCameraAndMicrophone,
  kScreenCapture,
  kLocation,
  kOther,  // anything else the engine asks about (clipboard, pointer lock, device names, ...)
};

enum class Requester {
  kWebApp,            // a document of the web app's own origin
  kIdentityProvider,  // another host that loads in the window (the identity provider's)
  kOther,             // anything else, including a document without an origin
};

enum class Answer { kGrant, kAsk, kDeny };

// The answer to a request of `kind` from a `requester` document. Pure.
Answer decide(Kind kind, Requester requester);

// Which document asks, from its serialised origin (`origin`, "" when it has none), the web
// app's serialised origin and whether the origin's host loads in the window. Origins match
// exactly (scheme, host and port). Pure.
Requester requester_of(std::string_view origin, std::string_view web_app_origin,
                       bool loads_in_window);

// The texts of the question (Window::ask_permission). Button labels carry the mnemonic "_".
inline constexpr std::string_view kTitle = "Allow access?";
inline constexpr std::string_view kDeny = "_Deny";
inline constexpr std::string_view kAllow = "_Allow";

// What the question names as asked for: "your camera", "your microphone", "your camera and
// microphone", "your screen", "your location"; "" for a kind that is never asked. Pure.
std::string_view what(Kind kind);

// "<host> wants to use your camera." (or "… to share your screen.", "… to know your
// location."); the second line tells how long the answer holds. Pure.
std::string heading(std::string_view host, Kind kind);
std::string detail(std::string_view product);

}  // namespace casement::permissions
