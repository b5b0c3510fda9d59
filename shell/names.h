// Names of our window shell, Casement, as the page and the operating system see them.
// The names that lower layers need too are defined there (common/names.h, and the
// bridge's page-side protocol in bridge/protocol.h) and only brought in here; the rest
// belong to the shell alone. docs/bridge-page-side.md lists what pages see.
#pragma once

#include <string_view>

#include "bridge/protocol.h"
#include "common/names.h"

namespace casement::names {

using cuspira::bridge::protocol::kIpcScheme;
using cuspira::bridge::protocol::kMessageHandler;
using cuspira::names::kShellName;
using cuspira::names::kShellVersionCommand;

// The shell's version, answered by the app group's shell-version command.
inline constexpr std::string_view kShellVersion = "1.0.0";

// Fixed ids of the default menu's Window and Help submenus; the backend recognises them.
inline constexpr std::string_view kWindowMenuId = "__CASEMENT_WINDOW_MENU__";
inline constexpr std::string_view kHelpMenuId = "__CASEMENT_HELP_MENU__";

}  // namespace casement::names
