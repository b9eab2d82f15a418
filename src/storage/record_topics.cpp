#include "storage/record_topics.h"

#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {
namespace {

// Empty when the text is a valid map; a later duplicate key replaces the earlier one.
std::optional<RecordTopics> parse_record_topics(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  auto map = json::decode<RecordTopics>(json::Value(doc->value, &doc->pos));
  if (!map) return std::nullopt;
  return std::move(*map);
}

// Moves a damaged file aside before it is replaced, so its entries can be recovered.
void set_aside(const std::filesystem::path& root) {
  const auto path = record_topics_path(root);
  auto aside = path;
  aside += ".bad-" + std::to_string(clock::unix_secs(clock::now()));
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  log::get("tesselog_lib::storage::store")
      ->warn("[storage] record_topics.json could not be parsed; moved aside to {}{}", text::path_to_text(aside),
             ec ? " (failed: " + ec.message() + ")" : "");
}

// A JSON string as the data-file writer writes it.
std::string quoted(const std::string& s) { return json::Json(s).dump(-1, ' ', false, json::Json::error_handler_t::strict); }

Status write_checked(const std::filesystem::path& root, const RecordTopics& map, bool damaged) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  auto text = record_topics_text(map);
  if (!text) return fail("写入 record_topics.json 失败: " + StorageError::serialize(text.error()).text());
  if (damaged) set_aside(root);
  if (auto w = write_file_atomic(record_topics_path(root), *text); !w) {
    return fail("写入 record_topics.json 失败: " + w.error().text());
  }
  return {};
}

}  // namespace

RecordTopicsFile read_record_topics_file(const std::filesystem::path& root) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text) return {{}, true};
  if (!text->has_value()) return {};
  auto map = parse_record_topics(**text);
  if (!map) return {{}, true};
  return {std::move(*map), false};
}

RecordTopics read_record_topics(const std::filesystem::path& root) { return read_record_topics_file(root).map; }

Result<std::string> record_topics_text(const RecordTopics& map) {
  if (map.empty()) return std::string("{}");
  std::string out = "{";
  try {
    bool first = true;
    for (const auto& [name, topics] : map) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      out += quoted(name);
      out += ": ";
      if (topics.empty()) {
        out += "[]";
        continue;
      }
      out += '[';
      for (std::size_t i = 0; i < topics.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += quoted(topics[i]);
      }
      out += "\n  ]";
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  out += "\n}";
  return out;
}

Status write_record_topics(const std::filesystem::path& root, const RecordTopics& map) {
  return write_checked(root, map, read_record_topics_file(root).damaged);
}

Status write_record_topics_file(const std::filesystem::path& root, const RecordTopicsFile& file) {
  return write_checked(root, file.map, file.damaged);
}

Result<bool> update_record_topics(const std::filesystem::path& root, const std::string& filename,
                                  const std::vector<std::string>& topics) {
  auto file = read_record_topics_file(root);
  auto& map = file.map;
  if (topics.empty()) {
    if (map.erase(filename) == 0) return false;
  } else {
    auto it = map.find(filename);
    if (it != map.end() && it->second == topics) return false;
    map[filename] = topics;
  }
  if (auto w = write_record_topics_file(root, file); !w) return fail(w.error());
  return true;
}

}  // namespace tesselog::storage

