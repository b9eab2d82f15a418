#include "commands/command.h"

namespace tesselog::commands {

const Json* Args::lookup(std::string_view key) const {
  if (keys_read_) keys_read_->emplace_back(key);
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::invalid(std::string_view key, const std::string& error) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + error;
}

Result<Json> run_command(const Command& command, const Json& args, Context& ctx, std::vector<std::string>* keys_read) {
  try {
    Args a(command.name, args, keys_read);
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
