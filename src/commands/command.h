// The command layer: how a command takes its arguments, the shared context the
// shell hands to commands, and the table entry type.
//
// A command is a plain function `Result<Json>(const Args&, Context&)`. It takes all
// of its arguments first (each failure rejects the call with
// "invalid args `{key}` for command `{name}`: {error}" before the body runs), then
// runs its body and answers a JSON value or an error text.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/workers.h"
#include "usecases/use_case.h"
#include "usecases/workspace.h"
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
  // `keys` are the keys the command's table entry lists; asking for another one is
  // a fault of the handler (it throws std::logic_error), so the table cannot omit
  // a key the command takes.
  Args(std::string_view command, const Json& args, const std::vector<std::string>* keys = nullptr)
      : command_(command), args_(args), keys_(keys) {}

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
    if (!r) throw ArgError(invalid(key, r.error().text()));
    return std::move(*r);
  }

  std::string command_;
  const Json& args_;
  const std::vector<std::string>* keys_;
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
  // The disk the commands work on: a command's workspace is opened on it, and the
  // files it reaches outside any workspace go through it. The machine's own by
  // default; a test hands its in-memory or fault disk here.
  storage::Disk* disk = &storage::real_disk();
  // What the program keeps between its commands (usecases::ProgramState): each
  // command's workspace is opened with it. One for each context unless the shell
  // hands it another (the debug bridge's routes share the commands' one).
  std::shared_ptr<usecases::ProgramState> state = std::make_shared<usecases::ProgramState>();
};

using Handler = std::function<Result<Json>(const Args&, Context&)>;

// Sync: answered on the calling thread. Async: a call on the workers' quick lane.
// Remote: asynchronous too, for a command that waits on a remote service (the
// model, the update manifest): on the workers' lane of its own (commands/workers.h).
enum class Mode { Sync, Async, Remote };

// Whether a command may change a file, and whose. A command that writes the
// workspace holds the workspace write lock while it changes files, and checks its
// arguments before it takes the lock, so a refused call leaves the folder as it
// was; one that writes settings changes only the program's own files outside any
// workspace (the global configuration, the recent-workspace list). Nobody states
// it by hand: it is read from the type of the use case the entry is built from.
enum class Writes : std::uint8_t { No, Workspace, Settings };

struct Command;

// The contract's word for what a command writes: "none", "completes" (it writes
// only through use cases that complete what they read, usecases::Completing and
// CompletingSettings), "workspace" or "settings". The page reads it: it sends ahead only commands that
// write nothing or only complete.
std::string_view writes_name(const Command& c);

struct Command {
  // A command that calls no use case (a test's probe): it reads and never changes
  // a file. Every entry of the program's table is built from its use case instead
  // (commands/entry.h). `keys` are the argument keys it takes, the only ones its
  // handler may ask for.
  Command(std::string name_, Mode mode_, std::vector<std::string> keys_, Handler handler_)
      : name(std::move(name_)), mode(mode_), keys(std::move(keys_)), handler(std::move(handler_)), writes(Writes::No) {}

  // A command that is use case U (made by commands::entry, whose handler calls U):
  // it writes what U's type says it writes.
  template <usecases::UseCase U>
  Command(std::string name_, Mode mode_, std::vector<std::string> keys_, Handler handler_, std::type_identity<U>)
      : name(std::move(name_)),
        mode(mode_),
        keys(std::move(keys_)),
        handler(std::move(handler_)),
        writes(U::access == usecases::Access::Writes           ? Writes::Workspace
               : U::access == usecases::Access::WritesSettings ? Writes::Settings
                                                               : Writes::No),
        completes(writes != Writes::No && usecases::CompletingUseCase<U>),
        from_use_case(true) {}

  std::string name;
  Mode mode;
  std::vector<std::string> keys;
  Handler handler;
  Writes writes;
  // Writes only to complete what it reads (usecases::Completing, CompletingSettings).
  bool completes = false;
  // Built from its use case (commands/entry.h).
  bool from_use_case = false;
};

// Runs one command on the calling thread: takes its arguments, runs its body, and
// turns every exception into a rejection. Never throws.
Result<Json> run_command(const Command& command, const Json& args, Context& ctx);

}  // namespace tesselog::commands
