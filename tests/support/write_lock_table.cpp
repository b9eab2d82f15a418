/*
 * Builds the table of write modes used to check the commands that write to a workspace: each mode
 * names a command, a label, a preparation that sets up the workspace through real commands and
 * answers the arguments, and any model answers the command is to receive. prepare_mode runs the
 * preparation, puts the workspace root under the key the command takes and, when answers are
 * listed, starts a fake provider, points the workspace's settings at it and queues the answers in
 * order. files() and changed_files() snapshot a folder's files and describe the difference between
 * two snapshots as +, ~ and - entries. The table is built once, on first use.
 */
#include "support/write_lock_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command.h"
#include "shell_core/command_table.h"
#include "support/test_support.h"

namespace tesselog::testing {

using json::Json;

Json ModeWorkspace::ok(const std::string& command, Json args) {
  // The root goes under the key this command takes, so setup commands that take a path get it
  // there too.
  auto r = call(command, with_root(command, std::move(args), root()));
  // The message begins "setting up" so a failure here reads as a failure of the preparation, not
  // of the command under test; it answers null and the preparation goes on.
  EXPECT_TRUE(r) << "setting up, " << command << ": " << (r ? std::string() : r.error().message);
  return r ? *r : Json();
}

void ModeWorkspace::connect_model(const std::string& url) {
  // Replaces the whole settings file, with the model's base address set to url so the command's
  // model calls reach the fake provider.
  put(".system/config.toml",
      "[agent]\nmodel = \"deepseek-chat\"\napi_key = \"k\"\napi_base = \"" + url + "\"\n\n[ai]\n");
}

void FolderModeWorkspace::put(const std::string& rel, const std::string& bytes) {
  // rel is relative to the folder; write_file creates any missing parent folders.
  write_file(dir_.path() / rel, bytes);
}

std::optional<std::string> FolderModeWorkspace::read(const std::string& rel) {
  // Absent for a missing path or a folder, so a caller can tell a missing file from an empty one.
  if (!fs::is_regular_file(dir_.path() / rel)) return std::nullopt;
  return read_file(dir_.path() / rel);
}

// A missing file is not an error for this overload of fs::remove.
void FolderModeWorkspace::remove(const std::string& rel) { fs::remove(dir_.path() / rel); }

std::map<std::string, std::string> FolderModeWorkspace::files() {
  std::map<std::string, std::string> out;
  // Walks the whole tree and keeps regular files only, keyed by their path relative to the folder.
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    const std::string rel = e.path().lexically_relative(dir_.path()).string();
    // The write lock and the model call log are left out, so two snapshots differ only in the
    // workspace's own files.
    if (e.is_regular_file() && rel != ".system/write.lock" && rel != kModelCallLog) out[rel] = read_file(e.path());
  }
  return out;
}

std::vector<std::string> changed_files(const std::map<std::string, std::string>& before,
                                       const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  // Example: before {a:1, b:2} and after {a:1, b:3, c:4} give ~b then +c. Additions and changes
  // come first in after's key order, then removals in before's key order.
  for (const auto& [rel, bytes] : after) {
    const auto was = before.find(rel);
    if (was == before.end())
      out.push_back("+" + rel);
    else if (was->second != bytes)
      out.push_back("~" + rel);
  }
  for (const auto& [rel, bytes] : before) {
    // A file present only before the command yields "-name".
    if (!after.contains(rel)) out.push_back("-" + rel);
  }
  return out;
}

Json prepare_mode(const WriteMode& m, ModeWorkspace& ws, std::optional<FakeProvider>& provider) {
  // The preparation runs before the provider is started, so its setup commands find no model
  // answers queued.
  Json args = with_root(m.command, m.prepare(ws), ws.root());
  if (!m.model_answers.empty()) {
    // Emplaced in the caller's optional, so the provider stays alive after this returns and
    // replaces any earlier one.
    provider.emplace();
    ws.connect_model(provider->url());
    // Each answer is queued as JSON text, first to last; the yearly mode with a month made again
    // queues two insights and then the year.
    for (const auto& a : m.model_answers) provider->push_text(llm::Provider::DeepSeek, a.dump());
  }
  return args;
}

Json with_root(const std::string& command, Json args, const fs::path& root) {
  // A command that lists "path" among its keys gets the root there; any other, including a name
  // not in the table, gets "root". A value already under that key is replaced.
  const auto* entry = shell::find_command(command);
  const bool takes_path = entry && std::ranges::find(entry->keys, "path") != entry->keys.end();
  args[takes_path ? "path" : "root"] = root.string();
  return args;
}

std::vector<std::string> workspace_writers() {
  std::vector<std::string> out;
  // In table order, one name for each entry whose writes are marked Workspace.
  for (const auto& c : shell::command_table()) {
    if (c.writes == commands::Writes::Workspace) out.push_back(c.name);
  }
  return out;
}

namespace {

// The two days lie in different months, so moving a record from one to the other changes its
// month.
const std::string kDay = "2024-05-01";
const std::string kOtherMonth = "2024-06-03";

Json record(const std::string& title, const Json& goal = nullptr, const Json& topics = Json::array(),
            const std::string& date = kDay, const std::string& time = "09:00") {
  // A record as save_record takes it: the file name is left empty and a null goal means none.
  return Json{
      {"date", date}, {"time", time},     {"title", title}, {"content", "内容 " + title}, {"ratings", {1, 0, 2, 0, 0}},
      {"goal", goal}, {"topics", topics}, {"filename", ""}};
}

// Saves a record and answers it as stored (its file name filled in).
Json saved(ModeWorkspace& ws, const Json& rec) { return ws.ok("save_record", {{"record", rec}}); }

// Makes a topic and answers its node id.
std::string topic(ModeWorkspace& ws, const std::string& name) {
  // The topic's id is found by scanning the graph create_topic answers for a topic node with the
  // same name.
  const Json g = ws.ok("create_topic", {{"name", name}});
  for (const auto& n : g.value("nodes", Json::array())) {
    if (n.value("type", "") == "topic" && n.value("name", "") == name) return n["id"].get<std::string>();
  }
  // Records a failure and answers an empty id, so the preparation still runs to its end.
  ADD_FAILURE() << "no node for topic " << name;
  return {};
}

// Links a saved record to the topic "题" and answers the id of the edge between them.
std::string record_topic_edge(ModeWorkspace& ws) {
  const Json r = saved(ws, record("链"));
  // The link creates the topic "题" if it is not there; the first edge whose from id starts with
  // "r_" is taken as the record's edge.
  const Json g = ws.ok("link_records_to_topic", {{"topicName", "题"}, {"filenames", {r["filename"]}}});
  for (const auto& e : g.value("edges", Json::array())) {
    if (e.value("from", "").starts_with("r_")) return e["id"].get<std::string>();
  }
  ADD_FAILURE() << "no edge from the record in " << g.dump();
  return {};
}

// A saved record linked to the topic `name` (made by the link), in the graph and in
// the record-topic map.
void linked_record(ModeWorkspace& ws, const std::string& name) {
  // Saves and links in one statement; the topic comes into being through the link, not before it.
  ws.ok("link_records_to_topic", {{"topicName", name}, {"filenames", {saved(ws, record("记"))["filename"]}}});
}

std::string first_todo(ModeWorkspace& ws, const Json& list) {
  // An empty or non-array answer records a failure and gives an empty id.
  if (!list.is_array() || list.empty()) {
    ADD_FAILURE() << "no todo in " << list.dump();
    return {};
  }
  (void)ws;
  // The id of the list's last entry.
  return list.back()["id"].get<std::string>();
}

Json edge(const std::string& id, const std::string& from, const std::string& to, double weight = 0.5) {
  // Defaults to weight 0.5, with the user as source and the edge confirmed.
  return Json{{"id", id}, {"from", from}, {"to", to}, {"weight", weight}, {"source", "user"}, {"confirmed", true}};
}

// The model answers queued for report modes: kInsight for a day, week or month, kYearly for a
// year.
const Json kInsight = {{"pattern", "p"}, {"suggestion", "s"}, {"efficiencyNote", ""}, {"sections", Json::array()}};
const Json kYearly = {
    {"period", "2024"}, {"overview", "o"}, {"sections", Json::array()}, {"suggestion", "s"}, {"efficiencyNote", ""}};

// use_global picks between a workspace's own settings and the global ones; the other fields are
// fixed.
Json own_agent(bool use_global) { return Json{{"useGlobal", use_global}, {"model", "m"}}; }
Json own_ai(bool use_global) {
  return Json{{"useGlobal", use_global}, {"temperatureOrganize", 0.2}, {"temperatureReport", 0.5},
              {"maxTokens", 100},        {"requestTimeoutSecs", 60},   {"reportTone", "concise"},
              {"enableOrganize", true},  {"enableReportAi", true},     {"enableRecommend", true}};
}

std::vector<WriteMode> make_modes() {
  using P = std::function<Json(ModeWorkspace&)>;
  // Wraps fixed arguments in a preparation that does no setup and answers them each time.
  const auto nothing = [](Json args) -> P { return [args](ModeWorkspace&) { return args; }; };
  std::vector<WriteMode> m;

  // ---- records and the draft ----
  m.push_back({"save_record", "new", [](ModeWorkspace& ws) {
                 // The goal exists before the save, so the record refers to one that is there,
                 // while its topic is new.
                 ws.ok("create_goal", {{"name", "G"}});
                 return Json{{"record", record("新", "G", {"主题"})}};
               }});
  m.push_back({"save_record", "new, its file name taken", [](ModeWorkspace& ws) {
                 // A record with the same title is already saved on the same day, and the new one
                 // differs only in its time.
                 saved(ws, record("同名"));
                 return Json{{"record", record("同名", nullptr, Json::array(), kDay, "10:00")}};
               }});
  m.push_back({"save_record", "edit in place", [](ModeWorkspace& ws) {
                 // Only the content changes, so the record keeps its title, day and file name.
                 Json r = saved(ws, record("旧", nullptr, {"主题"}));
                 r["content"] = "改过的内容";
                 return Json{{"record", r}};
               }});
  m.push_back({"save_record", "title, goal and topics changed", [](ModeWorkspace& ws) {
                 // Both goals exist, so the record moves from G to H, and from one topic to
                 // another.
                 ws.ok("create_goal", {{"name", "G"}});
                 ws.ok("create_goal", {{"name", "H"}});
                 Json r = saved(ws, record("旧", "G", {"主题"}));
                 r["title"] = "新标题";
                 r["goal"] = "H";
                 r["topics"] = {"另一个"};
                 return Json{{"record", r}};
               }});
  m.push_back({"save_record", "date moved", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "G"}});
                 // Moving the date from kDay to kOtherMonth changes the record's month while its
                 // goal and topic stay.
                 Json r = saved(ws, record("旧", "G", {"主题"}));
                 r["date"] = kOtherMonth;
                 return Json{{"record", r}};
               }});
  m.push_back({"save_record", "date moved onto a taken file name", [](ModeWorkspace& ws) {
                 // A record with the same title already lives on kOtherMonth, so the moved one
                 // lands on the name it took.
                 saved(ws, record("旧", nullptr, Json::array(), kOtherMonth));
                 Json r = saved(ws, record("旧", nullptr, {"主题"}));
                 r["date"] = kOtherMonth;
                 return Json{{"record", r}};
               }});
  m.push_back({"save_record", "saved again unchanged", [](ModeWorkspace& ws) {
                 // The record answered by the first save is passed back unchanged.
                 return Json{{"record", saved(ws, record("旧", nullptr, {"主题"}))}};
               }});
  m.push_back({"save_record", "draft kept", [](ModeWorkspace& ws) {
                 // A draft is written first, and skipClearDraft asks the save to leave it.
                 ws.ok("write_draft", {{"content", "草稿"}});
                 return Json{{"record", record("新")}, {"skipClearDraft", true}};
               }});
  m.push_back({"delete_record", "with its goal and topic", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "G"}});
                 // The record is saved with a goal and a topic, so the delete has both to deal
                 // with.
                 return Json{{"filename", saved(ws, record("删", "G", {"主题"}))["filename"]}};
               }});
  m.push_back({"write_draft", "new", nothing({{"content", "草稿"}})});
  m.push_back({"clear_draft", "a draft", [](ModeWorkspace& ws) {
                 // A draft must exist for the clear to have something to remove.
                 ws.ok("write_draft", {{"content", "草稿"}});
                 return Json::object();
               }});

  // ---- goals ----
  m.push_back({"create_goal", "new", nothing({{"name", "新目标"}})});
  m.push_back({"update_goal_progress", "new progress", [](ModeWorkspace& ws) {
                 // Progress moves from the new goal's own value to 40.
                 ws.ok("create_goal", {{"name", "G"}});
                 return Json{{"name", "G"}, {"progress", 40}};
               }});
  m.push_back({"rename_goal", "to a new name", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "旧目标"}});
                 // A record refers to the goal, so the rename reaches it as well.
                 saved(ws, record("记", "旧目标"));
                 return Json{{"oldName", "旧目标"}, {"newName", "新目标"}};
               }});
  m.push_back({"rename_goal", "to its own name", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "G"}});
                 // The goal's file is replaced with a single line of text before the rename to its
                 // own name.
                 ws.put(".system/goals/G.md", "无标题的目标\n");
                 return Json{{"oldName", "G"}, {"newName", "G"}};
               }});
  m.push_back({"delete_goal", "without records", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "空目标"}});
                 return Json{{"name", "空目标"}};
               }});

  // ---- todos ----
  m.push_back({"add_todo", "a title", nothing({{"title", "买菜"}})});
  m.push_back({"add_todo", "with content", nothing({{"title", "买菜"}, {"content", "两斤"}})});
  m.push_back({"update_todo", "its title", [](ModeWorkspace& ws) {
                 return Json{{"id", first_todo(ws, ws.ok("add_todo", {{"title", "a"}}))}, {"patch", {{"title", "b"}}}};
               }});
  m.push_back(
      {"update_todo", "its content", [](ModeWorkspace& ws) {
         return Json{{"id", first_todo(ws, ws.ok("add_todo", {{"title", "a"}}))}, {"patch", {{"content", "c"}}}};
       }});
  m.push_back({"toggle_todo", "open to done", [](ModeWorkspace& ws) {
                 return Json{{"id", first_todo(ws, ws.ok("add_todo", {{"title", "a"}}))}};
               }});
  m.push_back({"toggle_todo", "done to open", [](ModeWorkspace& ws) {
                 // Toggled once in setup, so the mode's own toggle goes from done back to open.
                 const std::string id = first_todo(ws, ws.ok("add_todo", {{"title", "a"}}));
                 ws.ok("toggle_todo", {{"id", id}});
                 return Json{{"id", id}};
               }});
  m.push_back({"remove_todo", "one there", [](ModeWorkspace& ws) {
                 return Json{{"id", first_todo(ws, ws.ok("add_todo", {{"title", "a"}}))}};
               }});
  m.push_back({"clear_completed_todos", "one done", [](ModeWorkspace& ws) {
                 ws.ok("add_todo", {{"title", "open"}});
                 ws.ok("toggle_todo", {{"id", first_todo(ws, ws.ok("add_todo", {{"title", "done"}}))}});
                 return Json::object();
               }});

  // ---- settings and opening ----
  for (const bool global : {false, true}) {
    // Two passes, own settings then global, each adding an agent mode and an AI behaviour mode.
    const std::string mode = global ? "use the global settings" : "own settings";
    m.push_back({"write_agent_config", mode, nothing({{"patch", own_agent(global)}})});
    m.push_back({"write_ai_behavior", mode, nothing({{"patch", own_ai(global)}})});
  }
  // Opening writes only what the workspace lacks.
  m.push_back({"read_workspace_meta", "no settings file yet", [](ModeWorkspace& ws) {
                 // A goal is made so the folder is a used workspace, then its config.toml is
                 // removed.
                 ws.ok("create_goal", {{"name", "G"}});
                 ws.remove(".system/config.toml");
                 return Json::object();
               }});
  m.push_back({"open_workspace", "no settings file yet", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "G"}});
                 ws.remove(".system/config.toml");
                 return Json::object();
               }});
  // The TempDir just as it was made, nothing inside.
  m.push_back({"open_workspace", "a bare folder", nothing(Json::object())});

  // ---- reports ----
  for (const auto& [kind, period] :
       std::vector<std::pair<std::string, std::string>>{{"daily", kDay}, {"weekly", kDay}, {"monthly", "2024-05"}}) {
    m.push_back({"ai_generate_report",
                 kind,
                 [kind, period](ModeWorkspace& ws) {
                   // One record on kDay is saved first, and one insight answer is queued for the
                   // report.
                   saved(ws, record("周报"));
                   return Json{{"kind", kind}, {"period", period}};
                 },
                 {kInsight}});
  }
  // The year 2020 has no records, so a single yearly answer is queued.
  m.push_back(
      {"ai_generate_report", "yearly, no records", nothing({{"kind", "yearly"}, {"period", "2020"}}), {kYearly}});
  // A month with records is made again first, with its representative week.
  m.push_back({"ai_generate_report",
               "yearly, a month made again",
               [](ModeWorkspace& ws) {
                 // A record in May 2024 means that month is made again first, so two insights are
                 // queued before the year's answer.
                 saved(ws, record("周报"));
                 return Json{{"kind", "yearly"}, {"period", "2024"}};
               },
               {kInsight, kInsight, kYearly}});
  for (const auto& [kind, period] : std::vector<std::pair<std::string, std::string>>{
           {"daily", kDay}, {"weekly", "2024-w18"}, {"monthly", "2024-05"}, {"yearly", "2024"}}) {
    m.push_back({"clear_report_cache", kind, [kind, period](ModeWorkspace& ws) {
                   // A cached report is written at summary/<kind>/<period>.md, e.g.
                   // summary/weekly/2024-w18.md, so the clear has a file to remove.
                   ws.put("summary/" + kind + "/" + period + ".md", "# 报告\n\n- **本期工作**：x\n");
                   return Json{{"kind", kind}, {"period", period}};
                 }});
  }
  // No setup: the insight for 2024 is written into a workspace that has none.
  m.push_back({"save_yearly_insight", "new", nothing({{"year", "2024"}, {"body", "- **本期工作**：总述\n"}})});

  // ---- the model's other writers ----
  m.push_back({"ai_organize",
               "a title",
               nothing({{"draft", "x"}, {"userRatings", {1, 0, 2, 0, 0}}}),
               {Json{{"title", "t"}, {"content", "c"}}}});
  // Same draft and ratings as the mode above; the model answers with an empty title.
  m.push_back({"ai_organize",
               "no title",
               nothing({{"draft", "x"}, {"userRatings", {1, 0, 2, 0, 0}}}),
               {Json{{"title", ""}, {"content", "c"}}}});
  // The model answers with one project entity and no relationships.
  m.push_back({"extract_text_to_graph",
               "a new entity",
               nothing({{"text", "x"}}),
               {Json{{"entities", Json::array({Json{{"name", "抽"}, {"type", "project"}}})},
                     {"relationships", Json::array()}}}});

  // ---- the graph ----
  m.push_back({"get_graph", "a node to place", [](ModeWorkspace& ws) {
                 // Every node in graph.json is put at (0, 0) so get_graph finds a node to place;
                 // an unreadable or unparsable file becomes an empty object.
                 topic(ws, "题");
                 Json g = json::parse(ws.read(".system/graph.json").value_or("{}")).value_or(Json::object());
                 for (auto& n : g["nodes"]) {
                   n["x"] = 0;
                   n["y"] = 0;
                 }
                 ws.put(".system/graph.json", g.dump(2));
                 return Json::object();
               }});
  m.push_back({"move_node", "a topic", [](ModeWorkspace& ws) {
                 // A fresh topic is moved to (10, 20).
                 return Json{{"nodeId", topic(ws, "题")}, {"x", 10}, {"y", 20}};
               }});
  m.push_back({"undo_graph", "a move", [](ModeWorkspace& ws) {
                 // The move is made in setup so the mode's undo has it to reverse.
                 ws.ok("move_node", {{"nodeId", topic(ws, "题")}, {"x", 10}, {"y", 20}});
                 return Json::object();
               }});
  m.push_back({"undo_graph", "a record's topic link deleted", [](ModeWorkspace& ws) {
                 // The link is deleted in setup, so the undo brings back an edge between a record
                 // and a topic.
                 ws.ok("delete_edge", {{"edgeId", record_topic_edge(ws)}});
                 return Json::object();
               }});
  m.push_back({"redo_graph", "an undone move", [](ModeWorkspace& ws) {
                 // A move and its undo in setup leave one step for redo.
                 ws.ok("move_node", {{"nodeId", topic(ws, "题")}, {"x", 10}, {"y", 20}});
                 ws.ok("undo_graph", Json::object());
                 return Json::object();
               }});
  m.push_back({"update_edge", "a new edge", [](ModeWorkspace& ws) {
                 // Edge e1 joins two new topics at the default weight.
                 return Json{{"edge", edge("e1", topic(ws, "甲"), topic(ws, "乙"))}};
               }});
  m.push_back({"update_edge", "an edge reweighted", [](ModeWorkspace& ws) {
                 // e1 is saved once at 0.5, then sent again with the same ends at 0.9.
                 const Json e = edge("e1", topic(ws, "甲"), topic(ws, "乙"));
                 ws.ok("update_edge", {{"edge", e}});
                 return Json{{"edge", edge("e1", e["from"], e["to"], 0.9)}};
               }});
  m.push_back({"delete_edge", "between topics", [](ModeWorkspace& ws) {
                 // e1 must exist before it can be deleted.
                 ws.ok("update_edge", {{"edge", edge("e1", topic(ws, "甲"), topic(ws, "乙"))}});
                 return Json{{"edgeId", "e1"}};
               }});
  m.push_back({"delete_edge", "a record's topic link", [](ModeWorkspace& ws) {
                 // The edge between a record and the topic it was linked to.
                 return Json{{"edgeId", record_topic_edge(ws)}};
               }});

  // ---- topics ----
  m.push_back({"create_topic", "new", nothing({{"name", "新题"}})});
  m.push_back({"rename_topic", "to a new name", [](ModeWorkspace& ws) {
                 // The old topic is made by linking a saved record, so the rename reaches the
                 // record too.
                 linked_record(ws, "旧题");
                 return Json{{"oldName", "旧题"}, {"newName", "新题"}};
               }});
  m.push_back({"rename_topic", "respelt, the same id", [](ModeWorkspace& ws) {
                 // The two names differ only by a space against a hyphen.
                 linked_record(ws, "甲 乙");
                 return Json{{"oldName", "甲 乙"}, {"newName", "甲-乙"}};
               }});
  m.push_back({"rename_topic", "merged into another", [](ModeWorkspace& ws) {
                 linked_record(ws, "旧题");
                 // Both topics exist, so renaming one onto the other merges them.
                 topic(ws, "新题");
                 return Json{{"oldName", "旧题"}, {"newName", "新题"}};
               }});
  m.push_back({"delete_topic", "without records", [](ModeWorkspace& ws) {
                 // The topic has no records linked.
                 return Json{{"topicNodeId", topic(ws, "孤")}};
               }});
  m.push_back({"delete_empty_topics", "two", [](ModeWorkspace& ws) {
                 // Two topics with no records, deleted in one call.
                 return Json{{"topicNodeIds", {topic(ws, "空一"), topic(ws, "空二")}}};
               }});
  m.push_back({"link_records_to_topic", "an existing topic", [](ModeWorkspace& ws) {
                 const Json r = saved(ws, record("链"));
                 // The topic exists before the link, while the record is new.
                 topic(ws, "题");
                 return Json{{"topicName", "题"}, {"filenames", {r["filename"]}}};
               }});
  m.push_back({"link_records_to_topic", "a new topic", [](ModeWorkspace& ws) {
                 // No topic named "新题" exists, so the link creates it.
                 return Json{{"topicName", "新题"}, {"filenames", {saved(ws, record("链"))["filename"]}}};
               }});
  m.push_back({"link_topic_to_goal", "an existing goal", [](ModeWorkspace& ws) {
                 // The goal exists before the link.
                 ws.ok("create_goal", {{"name", "G"}});
                 return Json{{"topicNodeId", topic(ws, "题")}, {"goalName", "G"}};
               }});
  m.push_back({"link_topic_to_goal", "a new goal", [](ModeWorkspace& ws) {
                 // No goal named "新目标" exists before the link.
                 return Json{{"topicNodeId", topic(ws, "题")}, {"goalName", "新目标"}};
               }});
  m.push_back({"unlink_topic_from_goal", "a linked topic", [](ModeWorkspace& ws) {
                 ws.ok("create_goal", {{"name", "G"}});
                 const std::string t = topic(ws, "题");
                 // The topic is linked in setup so the unlink has a link to remove.
                 ws.ok("link_topic_to_goal", {{"topicNodeId", t}, {"goalName", "G"}});
                 return Json{{"topicNodeId", t}};
               }});
  return m;
}

}  // namespace

const std::vector<WriteMode>& write_modes() {
  // Built on the first call and kept; a function-local static is initialised once, even when
  // several threads call at the same time.
  static const std::vector<WriteMode> modes = make_modes();
  return modes;
}

}  // namespace tesselog::testing
