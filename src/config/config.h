// The configuration document `WorkspaceConfig`: five tables with their defaults.
// The same record is the workspace's `.system/config.toml` and the global
// `~/.tesselog/config.toml`; only the global [debug] table decides anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesselog::config {

inline constexpr std::uint16_t kDefaultDebugPort = 9881;

// The default report tone and ratings source, shared with every place that builds
// a default configuration.
std::string default_report_tone();
std::string default_ratings_source();

struct WorkspaceSection {
  std::string name;

  bool operator==(const WorkspaceSection&) const = default;
};

// The model settings. A present string may be empty; absent means not set.
struct AgentSection {
  bool use_global = false;
  std::optional<std::string> model;
  std::optional<std::string> provider;
  std::optional<std::string> api_key;
  std::optional<std::string> api_base;

  bool operator==(const AgentSection&) const = default;
};

// The AI behaviour values. Nothing is clamped: what is read is what is used.
struct AiSection {
  bool use_global = false;
  double temperature_organize = 0.2;
  double temperature_report = 0.5;
  std::uint64_t max_tokens = 4096;
  std::uint64_t request_timeout_secs = 60;
  std::string report_tone = default_report_tone();
  bool enable_organize = true;
  bool enable_report_ai = true;
  bool enable_recommend = true;

  bool operator==(const AiSection&) const = default;
};

struct DiarySection {
  std::string default_ratings_source = config::default_ratings_source();
  bool auto_stat_after_save = true;

  bool operator==(const DiarySection&) const = default;
};

struct DebugSection {
  bool enable = false;
  std::uint16_t port = kDefaultDebugPort;

  bool operator==(const DebugSection&) const = default;
};

// Default-constructed, it is the default configuration (empty workspace name).
struct WorkspaceConfig {
  WorkspaceSection workspace;
  AgentSection agent;
  AiSection ai;
  DiarySection diary;
  DebugSection debug;

  bool operator==(const WorkspaceConfig&) const = default;
};

// Error prefixes; the cause follows each.
inline constexpr std::string_view kReadError = "读取 .system/config.toml 失败: ";
inline constexpr std::string_view kParseError = "解析 .system/config.toml 失败: ";
inline constexpr std::string_view kSerializeError = "序列化 .system/config.toml 失败: ";
inline constexpr std::string_view kWriteWorkspaceError = "写入 .system/config.toml 失败: ";
inline constexpr std::string_view kWriteFileError = "写入配置文件失败: ";
inline constexpr std::string_view kGlobalDirError = "创建全局配置目录失败: ";

}  // namespace tesselog::config
