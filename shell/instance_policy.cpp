/*
 * Maps what a launch has found out about the running instance to its next step, and words the
 * dialog and the line it gives up with. Nothing is remembered between calls.
 */
#include "shell/instance_policy.h"

namespace casement::instance {

Step next_step(Event event) {
  switch (event) {
    case Event::kNoOwner:
    case Event::kAnswered:
    case Event::kOwnerGone:
      return Step::kRegister;
    case Event::kNoAnswer:
    case Event::kAskedAgain:
      return Step::kAsk;
    case Event::kUserWaits:
      return Step::kKeepPinging;
    case Event::kUserCloses:
      return Step::kEndOwner;
    case Event::kEndFailed:
      return Step::kGiveUp;
  }
  // Reached when the value matches no enumerator, which an enum class can hold after a cast.
  return Step::kGiveUp;
}

std::string dialog_heading(std::string_view product_name) {
  return std::string(product_name) + " is not responding";
}

std::string dialog_body(std::string_view product_name) {
  return "The " + std::string(product_name) +
         " window that is already open does not answer. You can wait for it, or close it "
         "and start afresh.";
}

std::string give_up_line(std::string_view product_name) {
  return "the running " + std::string(product_name) +
         " does not answer and could not be closed; nothing was started";
}

}  // namespace casement::instance
