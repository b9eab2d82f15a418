// The four shared stores of the debug bridge. Start-up creates each once, empty;
// the debug commands (on the dispatching thread) and the debug server (on its
// connection threads) share them by reference counting. Each store has its own
// lock, held only while its value is copied, replaced, appended to or drained.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usecases/workspace.h"
#include "util/json.h"

namespace tesselog::debug_server {

// One event of the page's own log. Every field is optional.
struct DebugLogEntry {
  std::optional<std::string> timestamp;
  std::optional<std::string> level;
  std::optional<std::string> source;
  std::optional<std::string> action;
  std::optional<std::string> status;
  std::optional<std::string> detail;

  bool operator==(const DebugLogEntry&) const = default;
};

// The written form: keys in ascending byte order; absent fields are null, except
// `detail`, whose key is left out when absent.
json::Json to_json(const DebugLogEntry& e);

// One queued instruction for the page; `payload` is compact JSON text.
struct PendingCommand {
  std::string command;
  std::string payload;

  bool operator==(const PendingCommand&) const = default;
};

// {"command": …, "payload": …}, keys in this order.
json::Json to_json(const PendingCommand& c);

// The last state snapshot the page pushed, kept as sent (not validated).
class DebugStateStore {
 public:
  void replace(std::string text);
  std::string read() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The page's rolling log: oldest first, at most kCapacity entries.
class DebugLogStore {
 public:
  static constexpr std::size_t kCapacity = 200;
  // Drops the oldest entry when full, then appends.
  void push(DebugLogEntry entry);
  std::vector<DebugLogEntry> read() const;

 private:
  mutable std::mutex mutex_;
  std::deque<DebugLogEntry> entries_;
};

// The page says it is ready.
class AppReadyStore {
 public:
  void set(bool ready);
  bool read() const;

 private:
  mutable std::mutex mutex_;
  bool ready_ = false;
};

// Instructions for the page, oldest first, drained by the page. Bounded: without a
// page that drains it, any client of the debug server could grow it for ever.
class PendingCommandStore {
 public:
  static constexpr std::size_t kCapacity = 1000;
  // False, and nothing queued, when the queue is full.
  bool push(std::string command, std::string payload);
  // Takes every entry out, oldest first.
  std::vector<PendingCommand> drain();
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::deque<PendingCommand> queue_;
};

// The handles that start-up puts into the shell's managed state.
struct Stores {
  std::shared_ptr<DebugStateStore> state;
  std::shared_ptr<DebugLogStore> log;
  std::shared_ptr<AppReadyStore> ready;
  std::shared_ptr<PendingCommandStore> pending;
  // What the program keeps between commands (the graph edit histories, ...): the data
  // routes open their workspaces with it. The shell hands the commands' own here.
  std::shared_ptr<usecases::ProgramState> program = std::make_shared<usecases::ProgramState>();
};

// Four new, empty stores, created in the order state, log, ready, pending.
std::shared_ptr<Stores> make_stores();

// The store operations the debug server uses.
std::string read_debug_state(const Stores& s);
std::vector<DebugLogEntry> read_debug_logs(const Stores& s);
bool read_app_ready(const Stores& s);
// False when the queue is full.
bool push_pending_command(const Stores& s, std::string name, std::string payload);
std::size_t pending_command_count(const Stores& s);

}  // namespace tesselog::debug_server

namespace tesselog::json {
// Read form: an object with any of the six keys (string or null; other keys
// ignored), or an array of the six values in field order.
template <>
struct Codec<debug_server::DebugLogEntry> {
  static debug_server::DebugLogEntry read(const Value& v);
};
}  // namespace tesselog::json
