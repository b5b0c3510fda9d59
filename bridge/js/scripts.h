// The page-side script templates, compiled in byte for byte from the .js files beside this
// header. Words between double at-signs are placeholders; use page_scripts.h for the
// finished scripts.
#pragma once

#include <string_view>

namespace cuspira::bridge::js {

std::string_view message_handler_js();
std::string_view message_relay_js();
std::string_view bootstrap_js();
std::string_view metadata_js();
std::string_view transport_js();
std::string_view bridge_js();
std::string_view event_internals_js();
std::string_view path_constants_js();
std::string_view drag_region_js();
std::string_view print_js();
std::string_view inspector_hot_key_js();
std::string_view outside_link_click_js();

}  // namespace cuspira::bridge::js
