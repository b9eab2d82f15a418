#include "commands/dispatch.h"

#include <atomic>
#include <exception>
#include <mutex>

#include "util/json.h"

namespace tesselog::commands {
namespace {

// The state shared by every copy of one call's reply.
class OnceReply {
 public:
  explicit OnceReply(Reply reply) : reply_(std::move(reply)) {}
  ~OnceReply() { answer(fail(ErrorCode::Internal, std::string(kUnansweredText))); }
  OnceReply(const OnceReply&) = delete;
  OnceReply& operator=(const OnceReply&) = delete;

  void answer(Result<Json> r) noexcept {
    if (answered_.exchange(true)) return;
    try {
      reply_(std::move(r));
    } catch (...) {
      // The reply carries the answer away; a failure there has no one left to tell.
    }
  }

 private:
  Reply reply_;
  std::atomic<bool> answered_{false};
};

std::string failure_text(const std::string& name, std::string_view what) {
  return "command " + name + " failed: " + std::string(what);
}

}  // namespace

Reply answer_once(Reply reply) {
  auto state = std::make_shared<OnceReply>(std::move(reply));
  return [state](Result<Json> r) { state->answer(std::move(r)); };
}

std::string not_found_text(std::string_view name) { return "Command " + json::excerpt(name) + " not found"; }

void start_command(const Command& command, Json args, Reply reply, std::shared_ptr<Context> ctx) noexcept {
  Reply answer;
  try {
    answer = answer_once(std::move(reply));
  } catch (...) {
    // Not even the wrapper could be made: answer directly, once.
    try {
      reply(fail(ErrorCode::Internal, failure_text(command.name, "out of memory")));
    } catch (...) {
    }
    return;
  }
  try {
    if (command.mode == Mode::Sync) {
      answer(run_command(command, args, *ctx));
      return;
    }
    // A call that waits on a remote service runs on a lane of its own: a long AI
    // run must never hold up other commands.
    auto workers = ctx->workers;
    const Lane lane = command.mode == Mode::Remote ? Lane::Remote : Lane::Quick;
    auto started = workers->spawn([&command, args = std::move(args), answer, ctx = std::move(ctx)]() mutable {
      answer(run_command(command, args, *ctx));
    }, lane);
    if (!started) answer(fail(started.error().code, failure_text(command.name, started.error().message)));
  } catch (const std::exception& e) {
    answer(fail(ErrorCode::Internal, failure_text(command.name, e.what())));
  } catch (...) {
    answer(fail(ErrorCode::Internal, failure_text(command.name, "unknown error")));
  }
}

}  // namespace tesselog::commands
