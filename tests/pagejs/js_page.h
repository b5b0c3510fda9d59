// A JavaScript context with the browser stand-in of fakes.js, for running page scripts.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <string_view>
#include <vector>

namespace cuspira::pagejs_test {

std::string_view fakes_js();

// The invoke key the tests compose the scripts with.
inline constexpr std::string_view kTestKey = "0aZ.-:+=^!/*?&<>()[]";

class JsPage {
 public:
  JsPage();
  ~JsPage();
  JsPage(const JsPage&) = delete;
  JsPage& operator=(const JsPage&) = delete;

  // Evaluates `code`; returns its value as JSON ("undefined" when it has none), or
  // "throws: <message>" when it throws.
  std::string Eval(std::string_view code);

  // Runs each script; returns the first failure, or "" when all ran.
  std::string Load(const std::vector<std::string>& scripts);

  // Runs the composed bridge scripts (main window, test key) and the click script.
  std::string LoadAll();

 private:
  JSCContext* context_;
};

}  // namespace cuspira::pagejs_test
