/*
 * Turns command replies into text that a script can embed: JSON results and errors are held as
 * text from construction on, while raw bytes stay binary until a script value is asked for.
 */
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
  std::string out;
  append_script_value(out);
  return out;
}

void InvokeReply::append_script_value(std::string& out) const {
  // A kLater reply takes this path too and appends nothing, since its text is empty.
  if (kind_ != Kind::kRaw) {
    out.append(text_);
    return;
  }
  // At most three digits and a comma per byte, so the text is written in place at once.
  out.reserve(out.size() + 2 + 4 * bytes_.size());
  out.push_back('[');
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i != 0) out.push_back(',');
    const unsigned value = bytes_[i];
    // JSON numbers may not start with a zero, so 7 gives "7"; 105 keeps its middle zero because
    // the tens test looks at the whole value, not the digit.
    if (value >= 100) out.push_back(static_cast<char>('0' + value / 100));
    if (value >= 10) out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
  }
  out.push_back(']');
}

}  // namespace cuspira::bridge
