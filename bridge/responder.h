// Answers one bridge request exactly once, from any thread.
#pragma once

#include <functional>
#include <memory>

#include "bridge/types.h"

namespace cuspira::bridge {

// The error a request gets when every copy of its responder is destroyed without an
// answer, so that the page's promise never hangs.
inline constexpr std::string_view kNoAnswerMessage = "command finished without an answer";

// Handle to the answer of one request, and the one place that decides it is answered
// exactly once. Copies share one answer: the first `respond` on any copy wins and later
// calls do nothing (they return false). When the last copy goes away unanswered, it
// answers the error `kNoAnswerMessage`.
//
// The answer is delivered on the main thread: at once when the winning `respond` runs
// there (as `on_main_thread` tells), otherwise handed to `post_to_main` and delivered
// when the loop runs it, so that a reply takes at most one hop. `deliver` then writes the
// scheme response or evaluates the callback script. Without a `post_to_main` the answer
// is delivered on the answering thread. A moved-from responder counts as answered.
class Responder {
 public:
  using Deliver = std::function<void(InvokeReply)>;

  // Called by the transport adapter (main thread) for each parsed request.
  // `on_main_thread` may be empty: every answer then goes through `post_to_main`.
  Responder(Deliver deliver, Executor post_to_main, OnMainThread on_main_thread = {});

  // Answers the request; true for the first answer, false (ignored) afterwards and for
  // `InvokeReply::later()`, which is no answer.
  bool respond(InvokeReply reply) const;
  bool answered() const;
  // Closes the request without any answer; later `respond` calls are ignored. Only for
  // requests the bridge drops on purpose (a wrong invoke key).
  void discard() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The responder of the scheme transport: `finish` receives the complete response.
Responder scheme_responder(std::function<void(HttpResponse)> finish, Executor post_to_main,
                           OnMainThread on_main_thread = {});

// The responder of the message transport: evaluates runCallback with the success id
// for a result and the error id for an error in `document`, the page that asked (the
// answer is dropped when another document has replaced it). `sink` must outlive every
// copy of the responder.
Responder message_responder(ScriptSink& sink, DocumentRef document, std::uint32_t success_id,
                            std::uint32_t error_id, Executor post_to_main,
                            OnMainThread on_main_thread = {});

}  // namespace cuspira::bridge
