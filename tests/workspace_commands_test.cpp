// Opening workspaces and the recent list through the command table.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>
#include <cstdlib>

#include "config/toml_format.h"
#include "storage/faults.h"
#include "support/test_support.h"
#include "util/clock.h"

namespace tesselog::testing {
namespace {

using json::Json;
using ::testing::StartsWith;

// The exact bytes an open writes to .system/graph.json when none exists: two-space indentation,
// keys in alphabetical order, an empty timestamp and version, and no trailing newline, so
// OpenEmptyFolderCreatesWorkspaceAndListsItFirst can compare the file byte for byte.
constexpr std::string_view kInitialGraph =
    "{\n"
    "  \"edges\": [],\n"
    "  \"layout\": {\n"
    "    \"algorithm\": \"simple\",\n"
    "    \"timestamp\": \"\"\n"
    "  },\n"
    "  \"nodes\": [],\n"
    "  \"version\": \"\"\n"
    "}";

// gtest builds a new fixture for each test, so every test gets its own TempHome, which holds the
// recent list, and its own TempDir for workspace folders; each test therefore starts with no
// recent list of its own.
class WorkspaceCommands : public ::testing::Test {
 protected:
  // Makes the folder and any missing parents under the test's temporary directory; a folder that
  // already exists is left as it is.
  fs::path make_workspace(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p;
  }
  // Where the commands keep the recent list under the temporary data home; tests read its raw
  // bytes to check the written format and that a failed change leaves it untouched.
  fs::path recent_file() const {
    return home_.data_home() / "com.fenwright.tesselog" / "tesselog" / "recent_workspaces.json";
  }

  // Opens through the command table in-process and checks with EXPECT, not ASSERT, so a failed
  // open is reported and the test goes on with an empty Json.
  Json open(const fs::path& p) {
    auto r = call("open_workspace", Json{{"path", p.string()}});
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
  }
  // Returns each entry's root in list order, which ListKeepsTenNewestFirstAndMovesReopenedToFront
  // shows to be newest first.
  std::vector<std::string> recent_roots() {
    auto r = call("read_recent_workspaces", Json::object());
    EXPECT_TRUE(r) << r.error();
    std::vector<std::string> roots;
    for (const auto& e : *r) roots.push_back(e["root"].get<std::string>());
    return roots;
  }

  TempHome home_;
  TempDir dir_;
};

TEST_F(WorkspaceCommands, OpenEmptyFolderCreatesWorkspaceAndListsItFirst) {
  const fs::path demo = make_workspace("demo");
  // Goes through run_invoke rather than call, so the exit code and the meta printed on standard
  // output are checked as well.
  auto r = run_invoke({"open_workspace", Json{{"path", demo.string()}}.dump()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json meta = *json::parse(r.out);
  const std::string config_path = (demo / ".system" / "config.toml").string();
  EXPECT_EQ(meta["root"], demo.string());
  EXPECT_EQ(meta["configPath"], config_path);
  EXPECT_EQ(meta["name"], "demo");
  // Compares the whole default config in key order; the agent table keeps snake_case keys while
  // the ai table uses camelCase, and the reply's api_key is null.
  EXPECT_EQ(json::dump_compact(meta["config"]),
            R"({"workspace":{"name":"demo"},"agent":{"use_global":false,"model":null,"provider":null,"api_key":null,)"
            R"("api_base":null},"ai":{"useGlobal":false,"temperatureOrganize":0.2,"temperatureReport":0.5,)"
            R"("maxTokens":4096,"requestTimeoutSecs":60,"reportTone":"concise","enableOrganize":true,)"
            R"("enableReportAi":true,"enableRecommend":true},"diary":{"defaultRatingsSource":"ai",)"
            R"("autoStatAfterSave":true},"debug":{"enable":false,"port":9881}})");
  EXPECT_TRUE(meta["openedAt"].is_string());

  // The config file written equals the serialized form of a default WorkspaceConfig with only the
  // workspace name set.
  config::WorkspaceConfig expected;
  expected.workspace.name = "demo";
  EXPECT_EQ(read_file(demo / ".system" / "config.toml"), *config::serialize_workspace_config(expected));
  EXPECT_EQ(read_file(demo / ".system" / "graph.json"), kInitialGraph);
  for (auto sub : {"goals", "topics", "stats"}) EXPECT_TRUE(fs::is_directory(demo / ".system" / sub)) << sub;

  // The list file is pretty-printed with two-space indentation, keys ordered root, name,
  // configPath, lastOpenedAt, and no trailing newline; lastOpenedAt is the very value the open
  // returned as openedAt.
  EXPECT_EQ(read_file(recent_file()), "[\n  {\n    \"root\": \"" + demo.string() + "\",\n    \"name\": \"demo\",\n" +
                                          "    \"configPath\": \"" + config_path +
                                          "\",\n    \"lastOpenedAt\": " + meta["openedAt"].dump() + "\n  }\n]");
  auto listed = call("read_recent_workspaces", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(json::dump_compact(*listed), R"([{"root":")" + demo.string() + R"(","name":"demo","configPath":")" +
                                             config_path + R"(","lastOpenedAt":)" + meta["openedAt"].dump() + "}]");
}

TEST_F(WorkspaceCommands, MetaNameConfigAndApiKey) {
  const fs::path ws = make_workspace("folder");
  // A name made only of a space and an ideographic space counts as blank, so meta["name"] falls
  // back to the folder name while the config keeps the raw text; the api key is blanked in the
  // reply and its text appears nowhere in it.
  write_file(ws / ".system" / "config.toml",
             "[workspace]\nname = \" \u3000\"\n[agent]\nmodel = \"m\"\napi_key = \"sk-secret\"\n");
  const Json meta = open(ws);
  EXPECT_EQ(meta["name"], "folder");
  EXPECT_EQ(meta["config"]["workspace"]["name"], " \u3000");
  EXPECT_EQ(meta["config"]["agent"]["model"], "m");
  EXPECT_TRUE(meta["config"]["agent"]["api_key"].is_null());
  EXPECT_EQ(json::dump_compact(meta).find("sk-secret"), std::string::npos);

  write_file(ws / ".system" / "config.toml", "[workspace]\nname = \"Shown\"\n");
  EXPECT_EQ(open(ws)["name"], "Shown");
  // A file stands for the folder that holds it.
  write_file(ws / "note.md", "x");
  // Opening a file path takes its parent folder as the root and reads that folder's config.
  const Json via_file = open(ws / "note.md");
  EXPECT_EQ(via_file["root"], ws.string());
  EXPECT_EQ(via_file["name"], "Shown");
}

TEST_F(WorkspaceCommands, ExistingGraphIsLeftByteIdentical) {
  // Empty, malformed and partial graph texts; their lengths 0, 7 and 15 give each case its own
  // folder. read_workspace_meta writes graph.json only when it is absent, so each text must come
  // back unchanged.
  for (std::string content : {"", "{broken", "{\"version\":\"v\"}"}) {
    const fs::path ws = make_workspace("g" + std::to_string(content.size()));
    write_file(ws / ".system" / "graph.json", content);
    auto r = call("read_workspace_meta", Json{{"path", ws.string()}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(ws / ".system" / "graph.json"), content);
  }
}

// A folder, a named pipe or a socket where a rebuilt file belongs (graph.json, an
// index, a topic page) does not lock the user out: opening and the commands that
// write the file move it aside, keep it, and go on.
TEST_F(WorkspaceCommands, AnEntryInTheWayOfARebuiltFileIsMovedAside) {
  // Three kinds of entry that are not regular files; each is placed where a rebuilt file goes.
  enum class Form { Folder, Pipe, Socket };
  const std::pair<Form, std::string> forms[] = {{Form::Folder, "folder"}, {Form::Pipe, "pipe"}, {Form::Socket, "socket"}};
  // The four files the commands rebuild, including a topic page whose name is not ASCII.
  const std::string files[] = {"graph.json", "goals/_index.md", "topics/_index.md", "topics/推进器.md"};
  // symlink_status examines the entry itself; a folder only counts if kept.txt is still inside,
  // which shows that its contents were kept when it was moved.
  const auto is_form = [](const fs::path& p, Form form) {
    const auto st = fs::symlink_status(p);
    switch (form) {
      case Form::Folder: return fs::is_directory(st) && fs::exists(p / "kept.txt");
      case Form::Pipe: return fs::is_fifo(st);
      case Form::Socket: return fs::is_socket(st);
    }
    return false;
  };
  for (const auto& [form, form_name] : forms) {
    for (const auto& file : files) {
      SCOPED_TRACE(form_name + " at " + file);
      // &file - files is the index 0 to 3, so each form and file pair gets its own workspace, for
      // example "pipe-2".
      const fs::path ws = make_workspace(form_name + "-" + std::to_string(&file - files));
      const fs::path place = ws / ".system" / file;
      fs::create_directories(place.parent_path());
      switch (form) {
        case Form::Folder:
          fs::create_directories(place);
          write_file(place / "kept.txt", "保留");
          break;
        // A named pipe at the spot; opening it for writing could block, so it must be moved rather
        // than written through.
        case Form::Pipe: ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0) << std::strerror(errno); break;
        // mknod with S_IFSOCK makes a socket entry without binding a listener.
        case Form::Socket: ASSERT_EQ(::mknod(place.c_str(), S_IFSOCK | 0600, 0), 0) << std::strerror(errno); break;
      }
      // Reused as the argument of list_todos below.
      const Json root = {{"root", ws.string()}};
      ASSERT_TRUE(call("open_workspace", Json{{"path", ws.string()}}));
      // The record saved writes both indexes; a delete_edge refreshes the topic pages.
      const auto saved = call("save_record", Json{{"root", ws.string()},
                                                  {"record", {{"date", clock::today()}, {"time", "09:00"}, {"title", "记"},
                                                              {"content", "正文"}, {"ratings", {0, 0, 0, 0, 0}},
                                                              {"goal", nullptr}, {"topics", {"推进器"}}, {"filename", ""}}}});
      ASSERT_TRUE(saved) << saved.error();
      ASSERT_TRUE(call("delete_edge", Json{{"root", ws.string()}, {"edgeId", "none"}}));
      EXPECT_TRUE(call("list_todos", root));
      // After the four commands, each rebuilt path is a regular file again.
      for (const auto& f : files) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ws / ".system" / f))) << f;
      // The graph now carries the topic node from the saved record, so it was rebuilt rather than
      // left empty.
      EXPECT_NE(read_file(ws / ".system" / "graph.json").find("t_推进器"), std::string::npos);
      std::vector<fs::path> aside;
      // The moved entry is named after the original plus ".not-a-file-" and a suffix; exactly one
      // must exist, of the same form that was placed.
      for (const auto& e : fs::directory_iterator(place.parent_path())) {
        if (e.path().filename().string().starts_with(place.filename().string() + ".not-a-file-")) aside.push_back(e.path());
      }
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_TRUE(is_form(aside[0], form));
    }
  }
}

// A config that does not parse rejects the open with the file named in the message, creates no
// graph.json and adds nothing to the recent list.
TEST_F(WorkspaceCommands, ConfigErrorsRejectTheOpenAndTouchNothing) {
  const fs::path ws = make_workspace("bad");
  write_file(ws / ".system" / "config.toml", "[ai\n");
  auto r = call("open_workspace", Json{{"path", ws.string()}});
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().text(), StartsWith("解析 .system/config.toml 失败: "));
  EXPECT_FALSE(fs::exists(ws / ".system" / "graph.json"));
  EXPECT_TRUE(recent_roots().empty());

  // A missing path gives exactly this message, naming the path.
  auto missing = call("open_workspace", Json{{"path", (dir_.path() / "gone").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "路径不存在: " + (dir_.path() / "gone").string());

  // An empty config.toml parses, so the open gets as far as writing the graph; step 1 of the
  // injected write failure returns ENOSPC there.
  const fs::path blocked = make_workspace("blocked");
  write_file(blocked / ".system" / "config.toml", "");
  storage::faults::Scope faults;
  faults.open(blocked);
  faults->fail_nth_step(1, ENOSPC);  // the graph's first write step
  auto cannot_write = call("read_workspace_meta", Json{{"path", blocked.string()}});
  ASSERT_FALSE(cannot_write);
  EXPECT_THAT(cannot_write.error().text(), StartsWith("写入 graph.json 失败: "));
}

// Eleven opens with a cap of ten: w0 drops off, w10 is first and w1 last.
TEST_F(WorkspaceCommands, ListKeepsTenNewestFirstAndMovesReopenedToFront) {
  std::vector<fs::path> ws;
  for (int i = 0; i < 11; ++i) {
    ws.push_back(make_workspace("w" + std::to_string(i)));
    open(ws.back());
  }
  auto roots = recent_roots();
  ASSERT_EQ(roots.size(), 10u);
  EXPECT_EQ(roots.front(), ws[10].string());
  EXPECT_EQ(roots.back(), ws[1].string());

  // With the clock fixed at 2000000000 seconds, openedAt is that count as a decimal string.
  // Reopening w5 moves it to the front with no second entry, and w10 becomes second.
  clock::ScopedFixedClock later(clock::TimePoint(std::chrono::seconds(2000000000)));
  const Json again = open(ws[5]);
  auto list = *call("read_recent_workspaces", Json::object());
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0]["root"], ws[5].string());
  EXPECT_EQ(list[0]["lastOpenedAt"], again["openedAt"]);
  EXPECT_EQ(again["openedAt"], "2000000000");
  EXPECT_EQ(list[1]["root"], ws[10].string());
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_NE(list[i]["root"], ws[5].string());

  // read_workspace_meta leaves the list alone.
  const std::string before = read_file(recent_file());
  // read_workspace_meta reads or creates the workspace files but leaves the recent list
  // byte-identical.
  ASSERT_TRUE(call("read_workspace_meta", Json{{"path", ws[0].string()}}));
  EXPECT_EQ(read_file(recent_file()), before);
}

TEST_F(WorkspaceCommands, DamagedListReadsEmptyAndVanishedFoldersAreHidden) {
  // Not JSON, a root that is not text, trailing text after the array, an object instead of an
  // array, and a duplicated name key: each reads as an empty list.
  for (const char* damaged : {"not json", "[{\"root\":1}]", "[] x", "{}",
                              "[{\"root\":\"/a\",\"name\":\"a\",\"name\":\"b\",\"lastOpenedAt\":\"1\"}]"}) {
    write_file(recent_file(), damaged);
    EXPECT_TRUE(recent_roots().empty()) << damaged;
  }
  const fs::path a = make_workspace("a");
  {
    // A damaged list that cannot be kept aside is not overwritten.
    storage::faults::Scope faults;
    // The first step of the change, keeping a copy of the damaged file, fails with EACCES, so the
    // update is refused and the duplicated-key text written last stays exactly as it was.
    faults.open(a);
    faults->fail_nth_step(1, EACCES);
    const std::string damaged = read_file(recent_file());
    auto refused = call("update_recent_workspace", Json{{"path", a.string()}, {"name", "a"}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().text(), StartsWith("写入最近工作区失败: 现有列表无法读取且未能留存副本，不予覆盖: "));
    EXPECT_EQ(read_file(recent_file()), damaged);
  }
  // Without the injected failure, the open keeps the damaged text in one file named
  // recent_workspaces.json.bad-… and writes a list holding only a.
  open(a);
  EXPECT_EQ(recent_roots(), std::vector<std::string>{a.string()});
  // The change kept the damaged file aside before replacing it.
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(recent_file().parent_path())) {
    if (e.path().filename().string().starts_with("recent_workspaces.json.bad-")) kept.push_back(read_file(e.path()));
  }
  EXPECT_EQ(kept, std::vector<std::string>{"[{\"root\":\"/a\",\"name\":\"a\",\"name\":\"b\",\"lastOpenedAt\":\"1\"}]"});

  const fs::path b = make_workspace("b");
  // Array form with a null configPath, and an entry whose folder is gone.
  write_file(recent_file(), "[[\"" + b.string() + "\",\"B\",null,\"5\"],{\"root\":\"" +
                                (dir_.path() / "gone").string() +
                                "\",\"name\":\"g\",\"lastOpenedAt\":\"4\",\"extra\":true}]");
  auto list = call("read_recent_workspaces", Json::object());
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(json::dump_compact(*list),
            R"([{"root":")" + b.string() + R"(","name":"B","configPath":null,"lastOpenedAt":"5"}])");
  EXPECT_NE(read_file(recent_file()).find("gone"), std::string::npos);  // reading never rewrites
}

TEST_F(WorkspaceCommands, UpdateRemoveAndClear) {
  const fs::path a = make_workspace("a");
  const fs::path b = make_workspace("b");
  // update_recent_workspace writes only the list: an empty name stays empty, surrounding spaces
  // are kept, and configPath is filled in for a config file that does not exist.
  ASSERT_TRUE(call("update_recent_workspace", Json{{"path", a.string()}, {"name", ""}}));
  ASSERT_TRUE(call("update_recent_workspace", Json{{"path", b.string()}, {"name", " B "}}));
  EXPECT_FALSE(fs::exists(a / ".system"));  // nothing in the workspace is created
  auto list = *call("read_recent_workspaces", Json::object());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], " B ");
  EXPECT_EQ(list[0]["configPath"], (b / ".system" / "config.toml").string());
  EXPECT_EQ(list[1]["name"], "");

  const std::string before = read_file(recent_file());
  // A path that does not exist is refused with the same message as the open, and the list file
  // keeps its bytes.
  auto missing = call("update_recent_workspace", Json{{"path", (dir_.path() / "nope").string()}, {"name", "x"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "路径不存在: " + (dir_.path() / "nope").string());
  EXPECT_EQ(read_file(recent_file()), before);

  // A trailing separator matches nothing, but the file is rewritten (dropping a vanished folder).
  fs::remove_all(a);
  // "b/" matches no stored root, yet the rewrite drops a, whose folder was removed; the command
  // answers null.
  auto removed = call("remove_recent_workspace", Json{{"path", b.string() + "/"}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->is_null());
  EXPECT_EQ(recent_roots(), std::vector<std::string>{b.string()});
  EXPECT_EQ(read_file(recent_file()).find(a.string() + "\""), std::string::npos);

  // Removing the last entry leaves the two-character file "[]".
  ASSERT_TRUE(call("remove_recent_workspace", Json{{"path", b.string()}}));
  EXPECT_EQ(read_file(recent_file()), "[]");

  ASSERT_TRUE(call("update_recent_workspace", Json{{"path", b.string()}, {"name", "b"}}));
  // Clearing also answers null and writes "[]".
  auto cleared = call("clear_recent_workspaces", Json::object());
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_TRUE(cleared->is_null());
  EXPECT_EQ(read_file(recent_file()), "[]");
}

// Adds at the same moment, from threads of one process and from separate
// processes, each read-change-write the list whole: none of them is lost.
TEST_F(WorkspaceCommands, ConcurrentAddsLoseNothing) {
  // Eight adders per round, under a cap of ten, so only the current round's eight are checked;
  // earlier rounds' entries may be pushed out.
  constexpr int kAdders = 8;
  auto expect_all_listed = [&](const std::vector<fs::path>& added, const std::string& round) {
    const auto roots = recent_roots();
    for (const auto& p : added) {
      EXPECT_NE(std::find(roots.begin(), roots.end(), p.string()), roots.end()) << round << ": " << p;
    }
  };
  for (int round = 0; round < 4; ++round) {
    std::vector<fs::path> added;
    std::vector<std::thread> threads;
    for (int i = 0; i < kAdders; ++i) added.push_back(make_workspace("t" + std::to_string(round) + "-" + std::to_string(i)));
    for (const auto& p : added) {
      // p is captured by value, so each thread keeps its own path after the loop moves on.
      threads.emplace_back([p] { EXPECT_TRUE(call("update_recent_workspace", Json{{"path", p.string()}, {"name", "n"}})); });
    }
    for (auto& t : threads) t.join();
    expect_all_listed(added, "threads, round " + std::to_string(round));
  }
  for (int round = 0; round < 6; ++round) {
    std::vector<fs::path> added;
    std::vector<pid_t> pids;
    for (int i = 0; i < kAdders; ++i) added.push_back(make_workspace("p" + std::to_string(round) + "-" + std::to_string(i)));
    for (const auto& p : added) {
      // Each add runs in a separate process; every one must exit with 0 within sixty seconds.
      pids.push_back(spawn_invoke({"update_recent_workspace", Json{{"path", p.string()}, {"name", "n"}}.dump()}));
    }
    for (pid_t pid : pids) EXPECT_EQ(wait_exit(pid, std::chrono::seconds(60)), 0);
    expect_all_listed(added, "processes, round " + std::to_string(round));
  }
}

TEST_F(WorkspaceCommands, NoDataFolderFailsListChangesButNotTheOpen) {
  // With both HOME and XDG_DATA_HOME unset, the data folder cannot be located: each list-changing
  // command fails with that message, reading gives an empty list, and opening a workspace still
  // succeeds.
  const fs::path ws = make_workspace("ws");
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  for (const char* name : {"update_recent_workspace", "remove_recent_workspace", "clear_recent_workspaces"}) {
    auto r = call(name, Json{{"path", ws.string()}, {"name", "n"}});
    ASSERT_FALSE(r) << name;
    EXPECT_THAT(r.error().text(), StartsWith("无法定位 app_data_dir: ")) << name;
  }
  EXPECT_EQ(json::dump_compact(*call("read_recent_workspaces", Json::object())), "[]");
  EXPECT_EQ(open(ws)["name"], "ws");

  // The data folder exists but `tesselog` cannot be made in it.
  ::setenv("XDG_DATA_HOME", home_.data_home().c_str(), 1);
  // A regular file where the tesselog folder belongs makes its creation fail, which fails
  // clear_recent_workspaces but still not the open.
  write_file(home_.data_home() / "com.fenwright.tesselog" / "tesselog", "a file in the way");
  auto blocked = call("clear_recent_workspaces", Json::object());
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().text(), StartsWith("创建 app_data 目录失败: "));
  EXPECT_EQ(open(ws)["name"], "ws");
}

}  // namespace
}  // namespace tesselog::testing
