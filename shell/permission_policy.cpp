/*
 * Settles whether a permission request is granted, denied or put to the user, and words the
 * question. The requester computed from the origins is the first thing the decision tests; the
 * kind matters only for the web app itself.
 */
#include "shell/permission_policy.h"

namespace casement::permissions {

Answer decide(Kind kind, Requester requester) {
  if (requester != Requester::kWebApp) return Answer::kDeny;
  switch (kind) {
    case Kind::kNotifications:
      return Answer::kGrant;
    case Kind::kCamera:
    case Kind::kMicrophone:
    case Kind::kCameraAndMicrophone:
    case Kind::kScreenCapture:
    case Kind::kLocation:
      return Answer::kAsk;
    case Kind::kOther:
      return Answer::kDeny;
  }
  // Reached only by a value outside the enumerators, which is denied too.
  return Answer::kDeny;
}

Requester requester_of(std::string_view origin, std::string_view web_app_origin,
                       bool loads_in_window) {
  // An opaque origin serialises as "null"; it never equals the web app's.
  if (origin.empty() || origin == "null") return Requester::kOther;
  // Exact text comparison: a different scheme, port or trailing slash makes another origin.
  if (!web_app_origin.empty() && origin == web_app_origin) return Requester::kWebApp;
  return loads_in_window ? Requester::kIdentityProvider : Requester::kOther;
}

std::string_view what(Kind kind) {
  switch (kind) {
    case Kind::kCamera:
      return "your camera";
    case Kind::kMicrophone:
      return "your microphone";
    case Kind::kCameraAndMicrophone:
      return "your camera and microphone";
    case Kind::kScreenCapture:
      return "your screen";
    case Kind::kLocation:
      return "your location";
    // These kinds are never asked about, so they have no phrase; heading() needs a kind that
    // decide() answers with kAsk.
    case Kind::kNotifications:
    case Kind::kOther:
      return "";
  }
  return "";
}

// For "example.org" and kLocation: "example.org wants to know your location."
std::string heading(std::string_view host, Kind kind) {
  std::string verb = " wants to use ";
  if (kind == Kind::kScreenCapture) verb = " wants to share ";
  if (kind == Kind::kLocation) verb = " wants to know ";
  return std::string(host) + verb + std::string(what(kind)) + ".";
}

std::string detail(std::string_view product) {
  return "Your answer holds until " + std::string(product) + " is closed.";
}

}  // namespace casement::permissions
