#include "storage/record_topics.h"

#include <functional>

#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {
namespace {

// Reads the map straight from the text in one pass of the strict parser (the same
// grammar as json::parse_document: strict JSON, nothing after the value), without
// building a tree: an object whose values are arrays of strings. Anything else
// stops the parse. With `keep`, only the names it accepts are kept.
class TopicsReader {
 public:
  using number_integer_t = json::Json::number_integer_t;
  using number_unsigned_t = json::Json::number_unsigned_t;
  using number_float_t = json::Json::number_float_t;
  using string_t = json::Json::string_t;
  using binary_t = json::Json::binary_t;

  TopicsReader(RecordTopics& out, const std::function<bool(const std::string&)>* keep) : out_(out), keep_name_(keep) {}

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(number_integer_t) { return false; }
  bool number_unsigned(number_unsigned_t) { return false; }
  bool number_float(number_float_t, const string_t&) { return false; }
  bool binary(binary_t&) { return false; }
  bool string(string_t& v) {
    if (depth_ != 2) return false;
    if (keep_) topics_.push_back(std::move(v));
    return true;
  }
  bool start_object(std::size_t) { return depth_++ == 0; }
  bool end_object() {
    --depth_;
    return true;
  }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_++ != 1) return false;
    keep_ = !keep_name_ || (*keep_name_)(key_);
    topics_.clear();
    return true;
  }
  bool end_array() {
    --depth_;
    // A later duplicate name replaces the earlier one.
    if (keep_) out_.insert_or_assign(std::move(key_), std::move(topics_));
    topics_ = {};
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  RecordTopics& out_;
  const std::function<bool(const std::string&)>* keep_name_;
  int depth_ = 0;
  bool keep_ = false;
  std::string key_;
  std::vector<std::string> topics_;
};

// Absent unless the text is a valid map.
std::optional<RecordTopics> parse_record_topics(std::string_view text,
                                               const std::function<bool(const std::string&)>* keep = nullptr) {
  RecordTopics map;
  TopicsReader reader(map, keep);
  bool ok = false;
  try {
    ok = json::Json::sax_parse(text.begin(), text.end(), &reader, json::Json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return map;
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

std::vector<std::string> read_topics_of_record(const std::filesystem::path& root, const std::string& filename) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return {};
  const std::function<bool(const std::string&)> keep = [&](const std::string& name) { return name == filename; };
  auto map = parse_record_topics(**text, &keep);
  if (!map || map->empty()) return {};
  return std::move(map->begin()->second);
}

RecordTopics read_record_topics_of(const std::filesystem::path& root,
                                   const std::function<bool(const std::string&)>& keep) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return {};
  return parse_record_topics(**text, &keep).value_or(RecordTopics{});
}

Result<std::string> record_topics_text(const RecordTopics& map) {
  if (map.empty()) return std::string("{}");
  std::string out = "{";
  try {
    bool first = true;
    for (const auto& [name, topics] : map) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      json::append_quoted(out, name);
      out += ": ";
      if (topics.empty()) {
        out += "[]";
        continue;
      }
      out += '[';
      for (std::size_t i = 0; i < topics.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        json::append_quoted(out, topics[i]);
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

