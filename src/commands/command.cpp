/*
 * Implements the command layer's runtime parts: the contract word for what a command writes, the
 * Args key lookup with its rejection text, and run_command, which wraps a handler in argument
 * checks and exception translation.
 */
#include "commands/command.h"

#include <algorithm>
#include <stdexcept>

namespace tesselog::commands {

std::string_view writes_name(const Command& c) {
  switch (c.writes) {
    // A completing command answers "completes" whichever target it writes. Writes::No never
    // reaches it and always answers "none".
    case Writes::Workspace: return c.completes ? "completes" : "workspace";
    case Writes::Settings: return c.completes ? "completes" : "settings";
    case Writes::No: break;
  }
  return "none";
}

const Json* Args::lookup(std::string_view key) const {
  // The undeclared-key check runs before the object check, so a handler asking for an unlisted key
  // fails even when the arguments are null.
  if (keys_ && std::find(keys_->begin(), keys_->end(), key) == keys_->end()) {
    throw std::logic_error("takes `" + std::string(key) + "`, which its table entry does not list");
  }
  // Non-object arguments look like every key is missing: required rejects and optional is absent.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, const std::string& error) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + error;
}

Result<Json> run_command(const Command& command, const Json& args, Context& ctx) {
  try {
    Args a(command.name, args, &command.keys);
    // The disk scope is held for the whole handler call.
    const usecases::DiskScope disk(*ctx.disk);
    // A graph edit history whose folder is gone goes at the next command, whatever
    // it is, and lets go of the folder's handle.
    if (ctx.state) ctx.state->histories.drop_gone();
    return command.handler(a, ctx);
  } catch (const ArgError& e) {
    return fail(ErrorCode::InvalidArgument, e.what());
  } catch (const std::exception& e) {
    return fail(ErrorCode::Internal, "command " + command.name + " failed: " + e.what());
  } catch (...) {
    return fail(ErrorCode::Internal, "command " + command.name + " failed");
  }
}

}  // namespace tesselog::commands
