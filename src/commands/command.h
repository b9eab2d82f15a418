// The command layer: how a command takes its arguments, the shared context the
// shell hands to commands, and the table entry type.
//
// A command is a plain function `Result<Json>(const Args&, Context&)`. It takes all
// of its arguments first (each failure rejects the call with
// "invalid args `{key}` for command `{name}`: {error}" before the body runs), then
// runs its body and answers a JSON value or an error text.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/workers.h"
#include "usecases/use_case.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::commands {

using json::Json;

// Thrown by Args when an argument cannot be taken; turned into the rejection text
// by `run_command`, so it never leaves the command layer.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  // `keys_read`, when given, collects every key the command looks up, in order.
  Args(std::string_view command, const Json& args, std::vector<std::string>* keys_read = nullptr)
      : command_(command), args_(args), keys_read_(keys_read) {}

  const std::string& command() const { return command_; }

  // A required argument: missing (or arguments not an object) and wrong shape reject.
  template <class T>
  T required(std::string_view key) const {
    const Json* v = lookup(key);
    if (!v) throw ArgError(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
    return convert<T>(key, *v);
  }

  // An optional argument: missing, null, or arguments not an object are absent.
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const Json* v = lookup(key);
    if (!v || v->is_null()) return std::nullopt;
    return convert<T>(key, *v);
  }

 private:
  const Json* lookup(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& error) const;

  template <class T>
  T convert(std::string_view key, const Json& v) const {
    auto r = json::decode<T>(v);
    if (!r) throw ArgError(invalid(key, r.error()));
    return std::move(*r);
  }

  std::string command_;
  const Json& args_;
  std::vector<std::string>* keys_read_;
};

// What the shell supplies to commands: the event emitter, the managed stores and
// the workers that run asynchronous commands.
struct Context {
  // Emits an event to the page; may be called from any thread. Empty when headless.
  std::function<void(std::string_view event, const Json& payload)> emit;
  // The debug bridge's stores, set by the shell that runs the bridge and read by the
  // debug commands (debug_server/debug_cmd.h), which sit in a layer above this one:
  // held here without naming their type. Empty when there is no bridge.
  std::any debug;
  std::shared_ptr<Workers> workers = Workers::create();
};

using Handler = std::function<Result<Json>(const Args&, Context&)>;

enum class Mode { Sync, Async };

// Whether a command may change a file of the workspace it is given. Such a command
// holds the workspace write lock while it changes files, and checks its arguments
// before it takes the lock, so a refused call leaves the folder as it was. Nobody
// states it by hand: it is read from the use cases the entry names.
enum class Writes : bool { No = false, Workspace = true };

// The argument keys a command takes, as its entry names them (`tesselog_invoke
// --list` prints them): those it requires and those it may be given. A test holds
// each entry to the keys its handler looks up.
struct ArgKeys {
  std::vector<std::string> required;
  std::vector<std::string> optional;
};

struct Command {
  // A command that calls no use case: it reads the workspace and never changes it.
  Command(std::string name_, Mode mode_, Handler handler_, ArgKeys keys_)
      : name(std::move(name_)), mode(mode_), handler(std::move(handler_)), writes(Writes::No), keys(std::move(keys_)) {}

  // A command built on the use cases it names (those its handler calls): it writes
  // when one of them does.
  template <usecases::UseCase... U>
  requires(sizeof...(U) > 0) Command(std::string name_, Mode mode_, Handler handler_, ArgKeys keys_, const U&...)
      : name(std::move(name_)),
        mode(mode_),
        handler(std::move(handler_)),
        writes(((U::access == usecases::Access::Writes) || ...) ? Writes::Workspace : Writes::No),
        keys(std::move(keys_)) {}

  std::string name;
  Mode mode;
  Handler handler;
  Writes writes;
  ArgKeys keys;
};

// Runs one command on the calling thread: takes its arguments, runs its body, and
// turns every exception into a rejection. Never throws. `keys_read`, when given,
// collects the keys the command looked up.
Result<Json> run_command(const Command& command, const Json& args, Context& ctx,
                         std::vector<std::string>* keys_read = nullptr);

}  // namespace tesselog::commands
