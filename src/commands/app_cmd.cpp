#include "commands/table.h"
#include "util/version.h"

namespace tesselog::commands {

Json cmd_get_app_info() {
  // Keys in ascending order, as a value built in memory.
  return Json{{"description", "AI 赋能的工作完成日志与效能笔记系统"}, {"name", "Tesselog"}, {"version", std::string(version::kText)}};
}

std::vector<Command> app_commands() {
  return {
      {"cmd_get_app_info", Mode::Sync, [](const Args&, Context&) -> Result<Json> { return cmd_get_app_info(); }, {}},
  };
}

}  // namespace tesselog::commands
