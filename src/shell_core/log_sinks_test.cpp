/*
 * Tests for the log sinks. They check the file sink's standard line format and owner-only mode,
 * that the file never passes its cap and leaves no old copy, and that the callback sink forwards
 * each line with its level name.
 */
#include "shell_core/log_sinks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "util/log.h"

namespace tesselog::shell {
namespace {

namespace fs = std::filesystem;

struct TempLogDir {
  // The process id in the name keeps test processes running at the same time from sharing a
  // folder.
  fs::path dir = fs::temp_directory_path() / ("tesselog-log-test-" + std::to_string(::getpid()));
  TempLogDir() { fs::create_directories(dir); }
  ~TempLogDir() { fs::remove_all(dir); }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CappedFileSink, StandardLineAndOwnerOnlyFile) {
  TempLogDir tmp;
  auto sink = std::make_shared<CappedFileSink>(tmp.dir / "t.log", 40000);
  log::apply_standard_format(sink);
  log::add_sink(sink);
  log::get("tesselog_lib")->warn("[llm-cancel] malformed payload, ignored");
  log::get("tesselog_lib::commands::update")->debug("x");
  // The sink is removed before the folder is deleted, so later log lines do not reach its file.
  log::remove_sink(sink);
  auto text = slurp(tmp.dir / "t.log");
  // Both lines must match the standard format exactly: date, time, target, upper-case level and
  // message, each ending in a newline.
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[tesselog_lib\]\[WARN\] )"
                                                R"(\[llm-cancel\] malformed payload, ignored\n)"
                                                R"(\[[-\d]+\]\[[:\d]+\]\[tesselog_lib::commands::update\]\[DEBUG\] x\n)")))
      << text;
  struct stat st {};
  ASSERT_EQ(::stat((tmp.dir / "t.log").c_str(), &st), 0);
  // Only the permission bits are compared: owner read and write, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(CappedFileSink, NeverPassesTheLimitAndKeepsNoOldFile) {
  TempLogDir tmp;
  const auto path = tmp.dir / "t.log";
  {
    // 39990 bytes, so the 17-byte line gives 40007 > 40000 and the file is restarted with only
    // that line.
    std::ofstream(path) << std::string(39990, 'o');  // a previous run's file, nearly full
  }
  auto sink = std::make_shared<CappedFileSink>(path, 40000);
  // With the %v pattern a line is just the message plus a newline, which makes the byte arithmetic
  // exact.
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("cap", sink);
  logger->info("0123456789abcdef");  // 17 bytes with the newline: crosses the limit
  EXPECT_EQ(slurp(path), "0123456789abcdef\n");
  for (int i = 0; i < 5000; ++i) {
    logger->info("line {:05}", i);
    ASSERT_LE(fs::file_size(path), 40000u);
  }
  auto text = slurp(path);
  EXPECT_TRUE(text.ends_with("line 04999\n"));
  // Only one file exists in the folder: restarts keep no old file.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.dir), fs::directory_iterator()), 1);

  // One line longer than the whole file is cut at a character boundary.
  logger->info("{}", std::string(39999, 'x') + "中文");
  text = slurp(path);
  EXPECT_EQ(text.size(), 40000u);
  // "中文" is 6 bytes, so the line is 40006 bytes with its newline. Its start is kept up to a
  // character boundary, and the file becomes exactly that 40000-byte line.
  EXPECT_EQ(text, std::string(39999, 'x') + "\n");
}

TEST(CallbackSink, ForwardsEachLineWithItsLevel) {
  std::vector<std::pair<std::string, std::string>> got;
  auto sink = std::make_shared<CallbackSink>([&](std::string_view level, std::string line) {
    got.emplace_back(std::string(level), std::move(line));
  });
  sink->set_pattern("[%n] %v");
  spdlog::logger logger("page", sink);
  // The logger's level is lowered to trace so that the trace line reaches the sink. The level
  // names arrive in upper case.
  logger.set_level(spdlog::level::trace);
  logger.error("boom");
  logger.trace("t");
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"ERROR", "[page] boom"}, {"TRACE", "[page] t"}}));
}

}  // namespace
}  // namespace tesselog::shell
