// What a launch does when another process already runs the application but does not
// answer on the session bus (stopped, or stuck in a long task). Pure decision code, no
// toolkit: the GTK side (shell/gtk/instance_gtk.cpp) asks the bus, shows the dialog and
// reports what happened.
//
// A launch normally registers the application id and, when another process owns it,
// hands its URLs over and ends. Registering with an owner that never answers blocks for
// the bus's whole call timeout and then fails, and the URLs are lost. So before it
// registers, the launch pings the owner; when no answer comes within kPingTimeout it asks
// the user whether to wait or to close the running instance and start afresh, and keeps
// pinging meanwhile. Either way it then registers, so its URLs reach whichever instance
// ends up running.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace casement::instance {

// How long the running instance has to answer a ping.
inline constexpr std::chrono::milliseconds kPingTimeout{3000};
// While the dialog shows (or after the user chose to wait), the owner is pinged again
// this often.
inline constexpr std::chrono::milliseconds kPingInterval{1000};
// After the user chose to wait, the dialog comes back when the owner still has not
// answered after this long.
inline constexpr std::chrono::milliseconds kWaitBeforeAskingAgain{15000};
// How long a closed instance has to give up the application id.
inline constexpr std::chrono::milliseconds kEndTimeout{5000};

// What happened, as the GTK side reports it.
enum class Event {
  kNoOwner,     // nobody owns the application id (or there is no session bus)
  kAnswered,    // the owner answered a ping
  kNoAnswer,    // a ping got no answer within kPingTimeout
  kAskedAgain,  // kWaitBeforeAskingAgain passed after the user chose to wait
  kUserWaits,   // the user chose Wait (or closed the dialog)
  kUserCloses,  // the user chose to close the running instance
  kOwnerGone,   // the owner gave up the application id
  kEndFailed,   // the owner could not be signalled, or kept the id for kEndTimeout
};

// What the launch does next.
enum class Step {
  kRegister,     // go on: register the application id (forwarding or becoming primary)
  kAsk,          // show the dialog (pinging on meanwhile)
  kKeepPinging,  // hide the dialog; ping on; ask again after kWaitBeforeAskingAgain
  kEndOwner,     // signal the owner's process (by the id the bus reports) to end, and
                 // wait up to kEndTimeout for the id to be free
  kGiveUp,       // end this launch with its one line on standard error
};

// The step after `event`. Pure.
Step next_step(Event event);

// The dialog's texts for the program named `product_name`. Pure.
std::string dialog_heading(std::string_view product_name);
std::string dialog_body(std::string_view product_name);
inline constexpr std::string_view kWaitLabel = "Wait";
inline constexpr std::string_view kCloseLabel = "Close It and Start Afresh";
// The line a launch that gives up writes to standard error.
std::string give_up_line(std::string_view product_name);

}  // namespace casement::instance
