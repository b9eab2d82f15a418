/*
 * Implements the JSON forms and the store methods declared for the debug bridge. Each store method
 * takes that store's own mutex for exactly one copy, replace, append or drain, and returns values
 * by copy so no caller holds a reference into locked data. make_stores builds the shared Stores
 * handle that the free read and push functions reach through.
 */
#include "debug_server/stores.h"

namespace tesselog::debug_server {

// Absent fields other than detail come out as null, while detail's key appears only when set; an
// empty entry therefore gives five keys, all null.
json::Json to_json(const DebugLogEntry& e) {
  json::Json out = json::Json::object();
  out["action"] = json::or_null(e.action);
  if (e.detail) out["detail"] = *e.detail;
  out["level"] = json::or_null(e.level);
  out["source"] = json::or_null(e.source);
  out["status"] = json::or_null(e.status);
  out["timestamp"] = json::or_null(e.timestamp);
  return out;
}

json::Json to_json(const PendingCommand& c) {
  json::Json out = json::Json::object();
  out["command"] = c.command;
  out["payload"] = c.payload;
  return out;
}

void DebugStateStore::replace(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::string DebugStateStore::read() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void DebugLogStore::push(DebugLogEntry entry) {
  std::lock_guard lock(mutex_);
  while (entries_.size() >= kCapacity) entries_.pop_front();
  entries_.push_back(std::move(entry));
}

std::vector<DebugLogEntry> DebugLogStore::read() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void AppReadyStore::set(bool ready) {
  std::lock_guard lock(mutex_);
  ready_ = ready;
}

bool AppReadyStore::read() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

bool PendingCommandStore::push(std::string command, std::string payload) {
  std::lock_guard lock(mutex_);
  // Unlike the log, a full queue keeps its old entries and refuses the new one, so the caller
  // learns from the false result that nothing was queued.
  if (queue_.size() >= kCapacity) return false;
  queue_.push_back({std::move(command), std::move(payload)});
  return true;
}

std::vector<PendingCommand> PendingCommandStore::drain() {
  std::deque<PendingCommand> taken;
  {
    std::lock_guard lock(mutex_);
    // The whole queue is swapped out under the lock and moved into the vector only after release,
    // so pushes wait just for the swap and land in the emptied queue.
    taken.swap(queue_);
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

std::size_t PendingCommandStore::count() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::shared_ptr<Stores> make_stores() {
  auto s = std::make_shared<Stores>();
  s->state = std::make_shared<DebugStateStore>();
  s->log = std::make_shared<DebugLogStore>();
  s->ready = std::make_shared<AppReadyStore>();
  // The program member is not set here and keeps the ProgramState its default member initializer
  // creates.
  s->pending = std::make_shared<PendingCommandStore>();
  return s;
}

std::string read_debug_state(const Stores& s) { return s.state->read(); }
std::vector<DebugLogEntry> read_debug_logs(const Stores& s) { return s.log->read(); }
bool read_app_ready(const Stores& s) { return s.ready->read(); }
bool push_pending_command(const Stores& s, std::string name, std::string payload) {
  return s.pending->push(std::move(name), std::move(payload));
}
std::size_t pending_command_count(const Stores& s) { return s.pending->count(); }

}  // namespace tesselog::debug_server

namespace tesselog::json {
debug_server::DebugLogEntry Codec<debug_server::DebugLogEntry>::read(const Value& v) {
  // The key list names the six fields in their declared order, which is also the position order
  // the array form is read in.
  Fields f(v, "DebugLogEntry", {"timestamp", "level", "source", "action", "status", "detail"});
  debug_server::DebugLogEntry e;
  e.timestamp = f.opt<std::string>("timestamp");
  e.level = f.opt<std::string>("level");
  e.source = f.opt<std::string>("source");
  e.action = f.opt<std::string>("action");
  e.status = f.opt<std::string>("status");
  e.detail = f.opt<std::string>("detail");
  return e;
}
}  // namespace tesselog::json
