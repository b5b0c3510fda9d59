// The texts of the question a window asks before the desktop opens an address of a scheme
// that is not a web, mail or telephone address (Window::ask_to_launch). Toolkit-free; the
// backend lays them out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace casement::launch_question {

inline constexpr std::string_view kTitle = "Open in another application?";
// Button labels; "_" marks the mnemonic (Alt+C, Alt+O).
inline constexpr std::string_view kCancel = "_Cancel";
inline constexpr std::string_view kOpen = "_Open";
inline constexpr std::string_view kAddressLabel = "Address:";
inline constexpr std::string_view kHandlerLabel = "Opens with:";
// The handler line when the desktop has no application for the scheme.
inline constexpr std::string_view kNoHandler = "no application on this computer is set up for it";
// Addresses longer than this are shown cut, with the number of characters left out.
inline constexpr std::size_t kShownAddressBytes = 4096;

// "This page wants to open a “<scheme>:” address outside Cuspira." Pure.
inline std::string heading(std::string_view scheme, std::string_view product) {
  return "This page wants to open a \u201c" + std::string(scheme) + ":\u201d address outside " +
         std::string(product) + ".";
}

// The address as the dialog shows it: whole up to kShownAddressBytes, else its start
// (cut at a UTF-8 character boundary) and "… (N more bytes)". Pure.
inline std::string shown_address(std::string_view address) {
  if (address.size() <= kShownAddressBytes) return std::string(address);
  std::size_t cut = kShownAddressBytes;
  while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) --cut;
  return std::string(address.substr(0, cut)) + "\u2026 (" + std::to_string(address.size() - cut) +
         " more bytes)";
}

}  // namespace casement::launch_question
