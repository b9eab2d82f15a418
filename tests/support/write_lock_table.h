// Every way a command of the table changes a workspace: each command that writes a
// workspace, in each mode its arguments (and the workspace before it) select. The
// write-lock checks run every mode of this one table through each of their runners
// (tests/write_lock_table_test.cpp in this process and on the in-memory disk,
// tests/data_safety_test.cpp across processes).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_provider.h"
#include "support/test_support.h"
#include "util/json.h"

namespace tesselog::testing {

namespace fs = std::filesystem;

// A workspace a mode is prepared on, on whichever disk a runner keeps it.
class ModeWorkspace {
 public:
  virtual ~ModeWorkspace() = default;
  virtual fs::path root() const = 0;
  // Files by their path relative to the root, bytes as they are (set-up only).
  virtual void put(const std::string& rel, const std::string& bytes) = 0;
  virtual std::optional<std::string> read(const std::string& rel) = 0;
  virtual void remove(const std::string& rel) = 0;
  // Every file of the workspace with its bytes, but the lock's own file and the
  // model call log (every model call adds its line, under no lock).
  virtual std::map<std::string, std::string> files() = 0;

  // Runs a command in this program on this workspace (its root added under the key
  // its entry takes); the set-up must succeed, so a failure fails the test.
  json::Json ok(const std::string& command, json::Json args);
  // Points the workspace's model at `url` (a fake DeepSeek provider).
  void connect_model(const std::string& url);
};

// A mode's workspace in a temporary folder on the real disk.
class FolderModeWorkspace final : public ModeWorkspace {
 public:
  fs::path root() const override { return dir_.path(); }
  void put(const std::string& rel, const std::string& bytes) override;
  std::optional<std::string> read(const std::string& rel) override;
  void remove(const std::string& rel) override;
  std::map<std::string, std::string> files() override;

 private:
  TempDir dir_;
};

// The files added, changed or removed between two looks ("+a", "~b", "-c").
std::vector<std::string> changed_files(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after);

// One mode of a writing command: `prepare` brings a fresh workspace to where the
// mode runs and answers the command's arguments (without the root); a command that
// asks the model gets `model_answers` in turn.
struct WriteMode {
  std::string command;
  std::string mode;
  std::function<json::Json(ModeWorkspace&)> prepare;
  std::vector<json::Json> model_answers = {};
  // "save_record (edit in place)", for messages.
  std::string name() const { return command + " (" + mode + ")"; }
};

const std::vector<WriteMode>& write_modes();

// Prepares the mode on `ws` and answers the command's arguments, root included; a
// mode that asks the model gets a fake provider of its own with its answers queued.
json::Json prepare_mode(const WriteMode& m, ModeWorkspace& ws, std::optional<FakeProvider>& provider);

// The commands of the program's table that write a workspace.
std::vector<std::string> workspace_writers();

// `args` with the workspace's root under the key the command's entry takes ("root"
// or "path").
json::Json with_root(const std::string& command, json::Json args, const fs::path& root);

inline const std::string kModelCallLog = ".system/llm_calls.jsonl";

}  // namespace tesselog::testing
