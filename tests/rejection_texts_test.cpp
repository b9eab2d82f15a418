// Rejection texts stay short whatever a caller sends: an argument is quoted by
// its first hundred characters at most, so a huge date or name cannot come back
// as a huge error.
#include <gtest/gtest.h>

#include <string>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "support/test_support.h"

namespace tesselog::testing {
namespace {

using json::Json;

// Commands left out: those that reach the network or a model.
bool skipped(std::string_view name) {
  return name.starts_with("ai_") || name == "extract_text_to_graph" || name == "check_for_app_update";
}

constexpr std::size_t kMaxRejectionBytes = 2000;

TEST(RejectionTexts, QuoteAtMostAHundredCharactersOfAnArgument) {
  TempHome home;
  TempDir ws;
  const std::string huge(200'000, '9');
  Json every_key = Json::object();
  for (const char* key : {"path", "name", "topicNodeId", "period", "id", "year", "oldName", "newName", "kind",
                          "filename", "date", "topicName", "title", "text", "referenceDate", "nodeId", "goalName",
                          "edgeId", "goal", "topic", "month"}) {
    every_key[key] = huge;
  }
  Json with_root = every_key;
  with_root["root"] = ws.path().string();
  Json huge_root = every_key;
  huge_root["root"] = huge;

  std::size_t rejected = 0;
  for (const auto& command : shell::command_table()) {
    if (skipped(command.name)) continue;
    for (const Json* args : {&with_root, &huge_root}) {
      auto r = call(command.name, *args);
      if (r) continue;
      ++rejected;
      EXPECT_LE(r.error().message.size(), kMaxRejectionBytes)
          << command.name << (args == &huge_root ? " (huge root)" : "") << ": " << r.error().message.substr(0, 300);
    }
  }
  EXPECT_GT(rejected, 0u);

  // A dated query with a 16 MB date.
  auto dated = call("list_records_by_date", Json{{"root", ws.path().string()}, {"date", std::string(16 << 20, '1')}});
  ASSERT_FALSE(dated);
  EXPECT_EQ(dated.error().text(), "非法日期: " + std::string(100, '1') + "…");
  // An unknown command's name is quoted the same way.
  auto unknown = call(std::string(1000, 'c'), Json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Command " + std::string(100, 'c') + "… not found");
}

}  // namespace
}  // namespace tesselog::testing
