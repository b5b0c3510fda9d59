// Which languages the web views check spelling in: those of the user's locale. Pure
// decision code, no toolkit: the GTK side (shell/gtk/spelling_gtk.cpp) hands the engine
// these candidates, keeps those it has a dictionary for, and turns checking off when none
// is left.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace casement::spelling {

// The spelling languages of the user's locale names in order of preference (as the
// toolkit lists them from LANGUAGE, LC_ALL, LC_MESSAGES and LANG: "de_AT.UTF-8", "de_AT",
// "de", "C"): each name without its codeset and modifier, then its bare language, once
// each; "C" and "POSIX" and names that are not language codes are left out. Pure.
std::vector<std::string> candidate_languages(std::span<const std::string_view> locale_names);

}  // namespace casement::spelling
