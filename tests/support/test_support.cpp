/*
 * Builds the test helpers: temporary folders that are opened as workspaces and held in this
 * thread's scope while they live, a temporary HOME, a way to run a command through the shell's
 * dispatcher and get its answer back directly, and fork/exec wrappers around the invoke program.
 * call() turns the dispatcher's callback into a return value through a promise, so a test reads a
 * command's answer as if it were a plain function. The process helpers share one pattern: the
 * child's stdout and stderr go to files in a TempDir, and both files are read back after the child
 * is reaped. Waits that could hang poll or wait against a deadline.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "shell_core/command_table.h"
#include "storage/disk.h"
#include "storage/store.h"
#include "util/log.h"

namespace tesselog::testing {

namespace {

// mkdtemp replaces the trailing XXXXXX in place, so the template has to be a writable buffer; when
// it fails the test program aborts, because no test can run without its folder.
fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "tesselog-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// The machine's folder, whatever disk a test puts in place.
std::shared_ptr<const storage::OpenedWorkspace> opened_on_machine(const fs::path& dir) {
  // Opened on the real disk rather than disk_at(dir), so a fault disk a test later puts in place
  // for this path does not change what the TempDir holds; a failed open answers null.
  auto opened = storage::OpenedWorkspace::open(dir, storage::real_disk());
  return opened ? *opened : nullptr;
}

}  // namespace

// path_ is declared before held_, so the folder already exists when it is opened; this initialiser
// list depends on that member order.
TempDir::TempDir() : path_(make_temp_dir()), held_(opened_on_machine(path_)) {}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back on the root first, so that a test which made the folder
  // read-only does not stop remove_all; errors go to ec, so the destructor never throws.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// The workspace already in this thread's scope under the same root comes first, so a test sees the
// object a TempDir or a running command holds. Otherwise the folder is opened through the disk its
// path is reached through, and a failed open still answers an object, unopened and carrying the
// error text, never null.
std::shared_ptr<const storage::OpenedWorkspace> opened_at(const fs::path& root) {
  if (auto held = storage::workspace_in_scope(root)) return held;
  storage::Disk& d = storage::disk_at(root);
  auto opened = storage::OpenedWorkspace::open(root, d);
  if (opened) return *opened;
  return storage::OpenedWorkspace::unopened(root, d, opened.error().text());
}

storage::WriteLock lock_at(const fs::path& root) { return storage::lock_workspace(opened_at(root)); }

std::vector<fs::path> corrupt_graph_copies(const fs::path& root) {
  std::vector<fs::path> out;
  // Non-recursive and in the directory iterator's order, which is unspecified; the throwing
  // overload is used, so a missing system folder raises an exception.
  for (const auto& e : fs::directory_iterator(storage::system_dir(root))) {
    if (e.path().filename().string().starts_with("graph.json.corrupt-")) out.push_back(e.path());
  }
  return out;
}

json::Json WorkspaceTest::ok(const std::string& name, json::Json args) {
  // Set after the caller's arguments are copied in, so it replaces any root the caller passed.
  args["root"] = root();
  auto r = call(name, args);
  // A failure records a non-fatal expectation and answers a null Json, so the test goes on and
  // later checks see the empty value.
  EXPECT_TRUE(r) << name << ": " << (r ? std::string() : r.error().message);
  return r ? *r : json::Json();
}

std::string WorkspaceTest::err(const std::string& name, json::Json args) {
  args["root"] = root();
  auto r = call(name, args);
  // The mirror of ok(): a success records the failed expectation and answers an empty string.
  EXPECT_FALSE(r) << name;
  return r ? std::string() : r.error().message;
}

namespace {
// Restores a variable to its earlier state, so an empty value and an absent one stay distinct.
void set_or_unset(const char* name, bool had, const std::string& value) {
  if (had) {
    ::setenv(name, value.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}
}  // namespace

TempHome::TempHome() {
  const char* h = std::getenv("HOME");
  const char* x = std::getenv("XDG_DATA_HOME");
  // Presence is kept apart from the text because getenv answers null for an unset variable; dir_
  // is already built here, so home() names a real folder.
  had_home_ = h != nullptr;
  had_xdg_ = x != nullptr;
  old_home_ = h ? h : "";
  old_xdg_ = x ? x : "";
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  ::unsetenv("USERPROFILE");
}

TempHome::~TempHome() {
  set_or_unset("HOME", had_home_, old_home_);
  set_or_unset("XDG_DATA_HOME", had_xdg_, old_xdg_);
}

Result<json::Json> call(const std::string& name, const json::Json& args) {
  // The disk this thread reaches the named workspace through (a fault disk a test
  // opened it on, say), as a command started here would.
  for (const char* key : {"root", "path"}) {
    // The first of root and path holding a string picks the disk, in that order: {root: a, path:
    // b} uses the disk of a. Without either, or with non-string values, the real disk is used.
    if (args.is_object() && args.contains(key) && args.at(key).is_string()) {
      return call(name, args, storage::disk_at(args.at(key).get<std::string>()));
    }
  }
  return call(name, args, storage::real_disk());
}

Result<json::Json> call(const std::string& name, const json::Json& args, storage::Disk& disk) {
  // The promise carries the answer from the dispatcher's callback to f.get(), which blocks until
  // that callback runs, on whatever thread the dispatcher uses.
  std::promise<Result<json::Json>> p;
  auto f = p.get_future();
  auto ctx = std::make_shared<commands::Context>();
  ctx->disk = &disk;
  // Every command of the test program keeps its state in one value, as the
  // program's commands do in its own.
  static const auto state = std::make_shared<usecases::ProgramState>();
  ctx->state = state;
  if (!shell::dispatch_command(name, args, [&p](Result<json::Json> r) { p.set_value(std::move(r)); }, ctx)) {
    // When dispatch_command answers false the callback never runs, so this returns without waiting
    // on the future.
    return fail(ErrorCode::NotFound, commands::not_found_text(name));
  }
  auto r = f.get();
  if (r) json::expand_raw(*r);  // answers written as text, as a tree for the checks
  return r;
}

ProcessResult run_program(const std::string& exe, const std::vector<std::string>& argv, const fs::path& cwd) {
  // Output goes to files rather than pipes, so the parent can wait for the exit before reading,
  // and a child writing much output cannot fill a pipe nobody reads yet.
  TempDir io;
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* o = std::freopen(out_path.c_str(), "w", stdout);
    FILE* e = std::freopen(err_path.c_str(), "w", stderr);
    // Status 127 marks a failed redirect, chdir or exec; _Exit skips the atexit handlers and stdio
    // flushing the child inherited from the parent.
    if (!o || !e || (!cwd.empty() && ::chdir(cwd.c_str()) != 0)) std::_Exit(127);
    // execv takes mutable char*, so the path and arguments are copied into strings the child owns,
    // with a null pointer at the end.
    std::vector<char*> args;
    std::string path = exe;
    args.push_back(path.data());
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(path.c_str(), args.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProcessResult r;
  // A child ended by a signal reports -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

ProcessResult run_invoke(const std::vector<std::string>& argv) { return run_program(TESSELOG_INVOKE_PATH, argv); }

namespace {
// Forks and execs tesselog_invoke with its output sent to the two files (or /dev/null).
pid_t start_invoke(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  // The argument array is built before fork, so the child only redirects and execs.
  std::string exe = TESSELOG_INVOKE_PATH;
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  args.push_back(exe.data());
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* o = std::freopen(out.c_str(), "w", stdout);
    FILE* e = std::freopen(err.c_str(), "w", stderr);
    if (!o || !e) std::_Exit(127);
    ::execv(exe.c_str(), args.data());
    std::_Exit(127);
  }
  return pid;
}
}  // namespace

BoundedResult run_invoke_within(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  TempDir io;
  const auto out_path = io.path() / "out";
  const auto err_path = io.path() / "err";
  const pid_t pid = spawn_invoke(argv, out_path, err_path);
  BoundedResult r;
  if (auto code = wait_exit(pid, limit)) {
    r.exit_code = *code;
  } else {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.timed_out = true;
  }
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

pid_t spawn_invoke(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  return start_invoke(argv, out, err);
}

std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG answers 0 while the child runs, its pid once ended, and a negative value on error,
    // such as a pid that is not this process's child, reported as -1. With a 10 ms limit this
    // polls about five times before answering absent.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling, not ordering
  }
}

void must_finish_within(std::chrono::milliseconds limit, const std::string& what, std::function<void()> fn) {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  // The state is shared by pointer so it outlives this function while a hung thread still holds
  // it.
  auto state = std::make_shared<State>();
  std::thread([state, fn = std::move(fn)] {
    fn();
    std::lock_guard g(state->mutex);
    state->done = true;
    state->cv.notify_all();
  }).detach();
  std::unique_lock l(state->mutex);
  // The predicate covers spurious wakeups and a function that finished before the wait began.
  if (state->cv.wait_for(l, limit, [&] { return state->done; })) return;
  std::fprintf(stderr, "did not finish within %lld ms: %s\n", static_cast<long long>(limit.count()), what.c_str());
  // Flushed by hand because _Exit does not flush stdio; _Exit also runs no destructors, so nothing
  // is torn down under the hung thread.
  std::fflush(stderr);
  std::_Exit(1);
}

LogCapture::LogCapture() : capture_(std::make_unique<log::Capture>()) {}
LogCapture::~LogCapture() = default;
std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  for (const auto& l : capture_->lines()) {
    // Each line reads as "[level] target: message".
    out.push_back("[" + std::string(spdlog::level::to_string_view(l.level).data()) + "] " + l.target + ": " + l.message);
  }
  return out;
}
std::size_t LogCapture::count(std::string_view fragment) const {
  std::size_t n = 0;
  // Counts lines, not occurrences: a line holding the fragment twice adds one.
  for (const auto& l : lines()) n += l.find(fragment) != std::string::npos;
  return n;
}

std::string read_file(const fs::path& p) {
  // A missing or unreadable file gives an empty string rather than an error.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  // Parent folders are created first and the file truncated, so it holds exactly these bytes, null
  // bytes included.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  // ready is tested before the deadline, so a condition already true answers true even with a zero
  // limit.
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace tesselog::testing
