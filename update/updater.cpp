/*
 * Turns the updater's JSON settings into a checked UpdaterSettings value or a single error text.
 * Control runs from setup_updater to decode_updater_settings, which passes the object to small
 * readers, one per kind of field, and then to validate_updater_settings. The readers look up their
 * keys through find_key and leave their output untouched when an optional key is absent, so the
 * struct's defaults stand. No state is kept between calls.
 */
#include "update/updater.h"

namespace cuspira::update {
namespace {

using nlohmann::json;

// The value under `key` or under its alternative spelling; null when neither is present;
// an error when both are.
Result<const json*> find_key(const json& object, std::string_view key,
                             std::string_view alternative = {}) {
  const auto primary = object.find(key);
  // Without an alternative spelling this is end(), so the duplicate check below cannot trigger.
  const auto other = alternative.empty() ? object.end() : object.find(alternative);
  if (primary != object.end() && other != object.end()) {
    return Error{"duplicate field `" + std::string(key) + "` (also given as `" +
                 std::string(alternative) + "`)"};
  }
  // The pointer refers into `object` and is valid only while that object lives unchanged.
  if (primary != object.end()) return &*primary;
  if (other != object.end()) return &*other;
  return static_cast<const json*>(nullptr);
}

// For example, a `pubkey` of 5 gives "invalid type for `pubkey`: number, expected a string".
std::string type_error(std::string_view key, const json& value, std::string_view expected) {
  return "invalid type for `" + std::string(key) + "`: " + value.type_name() + ", expected " +
         std::string(expected);
}

Status read_flag(const json& object, std::string_view key, std::string_view alternative,
                 bool& out) {
  auto found = find_key(object, key, alternative);
  if (!found.ok()) return Error{found.error()};
  if (*found == nullptr) return ok_status();
  // A key that is present with a JSON null is an error here, not a request for the default.
  if (!(*found)->is_boolean()) return Error{type_error(key, **found, "a boolean")};
  out = (*found)->get<bool>();
  return ok_status();
}

Status read_endpoints(const json& object, std::vector<url::Url>& out) {
  auto found = find_key(object, "endpoints");
  if (!found.ok()) return Error{found.error()};
  if (*found == nullptr) return ok_status();
  const json& list = **found;
  if (!list.is_array()) return Error{type_error("endpoints", list, "an array of URLs")};
  // The first bad entry ends the loop with earlier URLs already in `out`; decode_updater_settings
  // drops the whole struct on error, so a partial list does not reach its caller.
  for (const json& entry : list) {
    if (!entry.is_string()) return Error{type_error("endpoints", entry, "a URL string")};
    auto parsed = url::parse(entry.get_ref<const std::string&>());
    if (!parsed.ok()) {
      return Error{"invalid URL in `endpoints`: \"" + entry.get<std::string>() +
                   "\": " + parsed.error()};
    }
    out.push_back(std::move(parsed).value());
  }
  return ok_status();
}

Status read_pubkey(const json& object, std::string& out) {
  auto found = find_key(object, "pubkey");
  if (!found.ok()) return Error{found.error()};
  // Unlike in the other readers, absence is an error.
  if (*found == nullptr) return Error{"missing field `pubkey`"};
  if (!(*found)->is_string()) return Error{type_error("pubkey", **found, "a string")};
  out = (*found)->get<std::string>();
  return ok_status();
}

Status read_windows(const json& object, std::optional<json>& out) {
  auto found = find_key(object, "windows");
  if (!found.ok()) return Error{found.error()};
  // An explicit null counts as absent, and `out` stays empty.
  if (*found == nullptr || (*found)->is_null()) return ok_status();
  if (!(*found)->is_object()) return Error{type_error("windows", **found, "an object")};
  // This is a deep copy, so the settings do not depend on the lifetime of the source JSON.
  out = **found;
  return ok_status();
}

}  // namespace

Result<UpdaterSettings> decode_updater_settings(const json& value) {
  if (!value.is_object()) {
    return Error{std::string("invalid type: ") + value.type_name() + ", expected an object"};
  }
  UpdaterSettings s;
  // The initialisers run in the order written, and all of them run before any result is looked at.
  // The order decides which error is reported: with a bad endpoint and no `pubkey`, the caller
  // sees the endpoint error.
  Status steps[] = {
      read_endpoints(value, s.endpoints),
      read_pubkey(value, s.pubkey),
      read_flag(value, "dangerousInsecureTransportProtocol",
                "dangerous-insecure-transport-protocol", s.dangerous_insecure_transport_protocol),
      read_flag(value, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                s.dangerous_accept_invalid_certs),
      read_flag(value, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                s.dangerous_accept_invalid_hostnames),
      read_windows(value, s.windows),
  };
  for (const Status& step : steps) {
    if (!step.ok()) return Error{step.error()};
  }
  return s;
}

Status validate_updater_settings(const UpdaterSettings& settings) {
  // The flag skips the scheme check for the whole list, not for single endpoints.
  if (settings.dangerous_insecure_transport_protocol) return ok_status();
  // One endpoint with another scheme, such as http, rejects all the settings; an empty list
  // passes.
  for (const url::Url& endpoint : settings.endpoints) {
    if (endpoint.scheme() != "https") return Error{std::string(kInsecureEndpointError)};
  }
  return ok_status();
}

Result<UpdaterSettings> setup_updater(const nlohmann::json* settings) {
  const std::string prefix =
      "Invalid settings in the \"updater\" entry of the built-in configuration: ";
  // Only a null pointer means a missing entry; an entry holding JSON null goes on to the decoder
  // and fails there as a wrong type.
  if (settings == nullptr) return Error{prefix + "the entry is missing"};
  auto decoded = decode_updater_settings(*settings);
  if (!decoded.ok()) return Error{prefix + decoded.error()};
  if (Status valid = validate_updater_settings(*decoded); !valid.ok()) {
    return Error{prefix + valid.error()};
  }
  return decoded;
}

}  // namespace cuspira::update
