// Names of the program that more than one layer needs: the window shell's name and token,
// the scheme of the pages the shell serves itself, and the commands the permission table
// treats specially. The names of the bridge's page-side protocol are in bridge/protocol.h,
// the shell's own in shell/names.h. docs/bridge-page-side.md lists what pages see.
#pragma once

#include <string_view>

namespace cuspira::names {

// The window shell's name, e.g. at the start of its diagnostic lines.
inline constexpr std::string_view kShellName = "Casement";
// Lower-case token, e.g. the `platform` field of the page's desktop flag.
inline constexpr std::string_view kToken = "casement";

// Scheme of the pages served by the shell itself; such pages count as local.
inline constexpr std::string_view kLocalScheme = "casement";

// The app group's shell-version command.
inline constexpr std::string_view kShellVersionCommand = "casement_version";

// The channel commands' group, and the key of its fetch command, which every page may call.
inline constexpr std::string_view kChannelGroup = "__CASEMENT_CHANNEL__";
inline constexpr std::string_view kChannelFetchKey = "plugin:__CASEMENT_CHANNEL__|fetch";
static_assert(kChannelFetchKey.starts_with("plugin:") && kChannelFetchKey.ends_with("|fetch") &&
                  kChannelFetchKey.substr(7, kChannelFetchKey.size() - 13) == kChannelGroup,
              "the fetch key is plugin:<channel group>|fetch");

}  // namespace cuspira::names
