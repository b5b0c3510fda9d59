#include "js_page.h"

#include "bridge/js/page_scripts.h"

namespace cuspira::pagejs_test {

JsPage::JsPage() : context_(jsc_context_new()) { Eval(fakes_js()); }

JsPage::~JsPage() { g_object_unref(context_); }

std::string JsPage::Eval(std::string_view code) {
  JSCValue* value = jsc_context_evaluate(context_, code.data(), static_cast<gssize>(code.size()));
  std::string out;
  if (JSCException* exception = jsc_context_get_exception(context_)) {
    out = std::string("throws: ") + jsc_exception_get_message(exception);
    // An exception stays set on the context until cleared; left there, the next Eval would report
    // it as its own.
    jsc_context_clear_exception(context_);
  } else if (value != nullptr && !jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    out = json != nullptr ? json : "undefined";
    g_free(json);
    if (jsc_context_get_exception(context_) != nullptr) {
      out = "(no JSON form)";  // e.g. a cyclic value; the script itself ran fine
      jsc_context_clear_exception(context_);
    }
  } else {
    out = "undefined";
  }
  if (value != nullptr) g_object_unref(value);
  return out;
}

std::string JsPage::Load(const std::vector<std::string>& scripts) {
  for (const std::string& script : scripts) {
    std::string result = Eval(script);
    // A string value comes back as quoted JSON, so a script that merely returns "throws: x" isn't
    // taken for a failure.
    if (result.rfind("throws: ", 0) == 0) return result;
  }
  return "";
}

std::string JsPage::LoadAll() {
  std::vector<std::string> scripts = bridge::bridge_init_scripts(kTestKey, "main", "main");
  scripts.emplace_back(bridge::outside_link_click_script());
  return Load(scripts);
}

}  // namespace cuspira::pagejs_test
