#include "bridge/responder.h"

#include <atomic>

#include "bridge/request.h"

namespace cuspira::bridge {

struct Responder::State {
  Deliver deliver;
  Executor post_to_main;
  OnMainThread on_main_thread;
  std::atomic<bool> done{false};

  bool answer(InvokeReply reply) {
    if (done.exchange(true)) return false;
    // Only the thread that won the exchange gets here, so moving `deliver` is safe.
    auto task = [d = std::move(deliver), r = std::move(reply)]() mutable {
      if (d) d(std::move(r));
    };
    if (post_to_main && !(on_main_thread && on_main_thread())) {
      post_to_main(std::move(task));
    } else {
      task();
    }
    return true;
  }

  // A request dropped unanswered is answered with an error; one already answered (nearly
  // every one) builds no reply here.
  ~State() {
    if (!done.load()) answer(InvokeReply::error(kNoAnswerMessage));
  }
};

Responder::Responder(Deliver deliver, Executor post_to_main, OnMainThread on_main_thread)
    : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
  state_->post_to_main = std::move(post_to_main);
  state_->on_main_thread = std::move(on_main_thread);
}

bool Responder::respond(InvokeReply reply) const {
  // `later()` says an answer is still to come; it is none itself.
  if (reply.kind() == InvokeReply::Kind::kLater) return false;
  return state_ != nullptr && state_->answer(std::move(reply));
}

void Responder::discard() const {
  if (state_ != nullptr) state_->done.store(true);
}

bool Responder::answered() const { return state_ == nullptr || state_->done.load(); }

Responder scheme_responder(std::function<void(HttpResponse)> finish, Executor post_to_main,
                           OnMainThread on_main_thread) {
  return Responder(
      [finish = std::move(finish)](InvokeReply reply) {
        // The reply's bytes move into the response: a large raw result is not copied.
        if (finish) finish(scheme_reply_response(std::move(reply)));
      },
      std::move(post_to_main), std::move(on_main_thread));
}

Responder message_responder(ScriptSink& sink, DocumentRef document, std::uint32_t success_id,
                            std::uint32_t error_id, Executor post_to_main,
                            OnMainThread on_main_thread) {
  return Responder(
      [&sink, document = std::move(document), success_id, error_id](InvokeReply reply) {
        sink.evaluate(document, reply_script(reply, success_id, error_id));
      },
      std::move(post_to_main), std::move(on_main_thread));
}

}  // namespace cuspira::bridge
