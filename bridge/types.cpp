#include "bridge/types.h"

namespace cuspira::bridge {

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

InvokeReply InvokeReply::json(const nlohmann::json& value) {
  return InvokeReply(Kind::kJson, dump_json(value), {});
}

InvokeReply InvokeReply::json_text(std::string json_text) {
  return InvokeReply(Kind::kJson, std::move(json_text), {});
}

InvokeReply InvokeReply::raw(Bytes bytes) { return InvokeReply(Kind::kRaw, "", std::move(bytes)); }

InvokeReply InvokeReply::error_value(const nlohmann::json& value) {
  return InvokeReply(Kind::kError, dump_json(value), {});
}

std::string InvokeReply::as_script_value() const {
  if (kind_ != Kind::kRaw) return text_;
  std::string out = "[";
  for (size_t i = 0; i < bytes_.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += std::to_string(bytes_[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace cuspira::bridge
