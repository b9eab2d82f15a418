// Helpers for integration tests: temporary workspaces with their own HOME,
// XDG_DATA_HOME and TZ, and running commands through the table or tesselog_invoke.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "storage/inside.h"
#include "storage/lock.h"
#include "util/json.h"

// Declared, not included: util/log.h brings spdlog and fmt from their headers, whose
// code every file including them compiles again (about 15 CPU seconds each), and
// most tests never log. A test that reads the log includes util/log.h itself.
namespace tesselog::log {
class Capture;
}  // namespace tesselog::log

namespace tesselog::testing {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it when the object goes.
// It is opened as a workspace (storage/inside.h) and kept in scope on the thread
// that made it while it lives, as a command would: a test may call the steps below
// the commands on it directly. (A command run on it opens it afresh.)
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  storage::WorkspaceScope held_;
};

// The workspace at `root` as a command would hold it: the one with that root in this
// thread's scope, else the folder at `root` opened now (through the disk that path
// is reached through); one that cannot be opened refuses every write with the reason.
std::shared_ptr<const storage::OpenedWorkspace> opened_at(const fs::path& root);
// Its write lock, as a step of that command takes it.
[[nodiscard]] storage::WriteLock lock_at(const fs::path& root);

// The copies a load set aside of a damaged graph.json ("graph.json.corrupt-…") in
// the workspace at `root`.
std::vector<fs::path> corrupt_graph_copies(const fs::path& root);

// A temporary home: HOME and XDG_DATA_HOME point inside it for the object's lifetime.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const fs::path& home() const { return dir_.path(); }
  fs::path data_home() const { return dir_.path() / "xdg-data"; }

 private:
  TempDir dir_;
  std::string old_home_, old_xdg_;
  bool had_home_, had_xdg_;
};

// Runs a command through the dispatcher and waits for its answer.
Result<json::Json> call(const std::string& name, const json::Json& args);
// The same in a context whose disk is `disk` (an in-memory or fault disk).
Result<json::Json> call(const std::string& name, const json::Json& args, storage::Disk& disk);

// A test with one temporary workspace; ok() and err() run a command with its root.
class WorkspaceTest : public ::testing::Test {
 protected:
  std::string root() const { return ws_.path().string(); }
  // The answer of a command that must succeed.
  json::Json ok(const std::string& name, json::Json args);
  // The rejection text of a command that must fail.
  std::string err(const std::string& name, json::Json args);

  TempDir ws_;
};

// Runs tesselog_invoke; answers its exit code, stdout and stderr.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};
// Runs `exe` with the arguments (in `cwd` when given); answers exit code, stdout, stderr.
ProcessResult run_program(const std::string& exe, const std::vector<std::string>& argv, const fs::path& cwd = {});
ProcessResult run_invoke(const std::vector<std::string>& argv);

// The same, given up after `limit`: the process is killed and `timed_out` set.
struct BoundedResult : ProcessResult {
  bool timed_out = false;
};
BoundedResult run_invoke_within(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Starts tesselog_invoke with its output in the two files and answers its pid at once.
pid_t spawn_invoke(const std::vector<std::string>& argv, const fs::path& out = "/dev/null",
                   const fs::path& err = "/dev/null");

// Waits at most `limit` for a spawned process; its exit code (-1 when killed by a
// signal), or absent when it is still running.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit);

// The pid of a child that has already ended and been reaped: a process that is gone.
pid_t dead_pid();

// Runs `fn` on a thread of its own and waits at most `limit` for it. When it does
// not finish, the test program stops at once with a message naming `what` (the
// hung thread could outlive what it uses).
void must_finish_within(std::chrono::milliseconds limit, const std::string& what, std::function<void()> fn);

// Collects the library's log lines as "[level] target: message" while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  // How many lines contain the fragment.
  std::size_t count(std::string_view fragment) const;

 private:
  std::unique_ptr<log::Capture> capture_;
};

// Checks `ready` every millisecond until it holds (true) or `limit` has passed
// (false), so that a test waiting for a server that never comes up fails instead
// of spinning forever.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(60));

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, std::string_view bytes);

}  // namespace tesselog::testing
