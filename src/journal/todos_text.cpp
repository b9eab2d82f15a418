// todos.json read in one validated pass, and the list's compact answer written
// without a tree. A large list (tens of thousands of todos) would spend most of a
// read building the strict reader's tree with its positions; simdjson validates
// the whole text and the list is decoded straight from it. The strict reader
// stays the reference: every text the fast decoder does not take as it stands
// (another form, a key given twice, a value of another kind, damage) goes to it,
// so the answer, and every refusal's text, are the strict reader's.
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include <simdjson.h>

#include "journal/todos.h"
#include "util/fast_json.h"

namespace tesselog::journal {
namespace {

using namespace json::fast;

std::string string_of(dom::element e) { return std::string(view_of(e)); }

// A JSON integer within [min, max]; a fraction or an exponent (2.0, 1e3) is left
// to the strict reader, which refuses it.
std::int64_t integer_of(dom::element e, std::int64_t min, std::uint64_t max) {
  switch (e.type()) {
    case dom::element_type::INT64: {
      const std::int64_t v = std::int64_t(e);
      if (v < min || (v > 0 && static_cast<std::uint64_t>(v) > max)) throw NotFast{};
      return v;
    }
    case dom::element_type::UINT64: {
      const std::uint64_t v = std::uint64_t(e);
      if (v > max || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw NotFast{};
      return static_cast<std::int64_t>(v);
    }
    default: throw NotFast{};
  }
}

// Missing or null: absent.
std::optional<std::string> optional_string(const std::optional<dom::element>& e) {
  if (!e || e->is_null()) return std::nullopt;
  return string_of(*e);
}

constexpr std::array<std::string_view, 8> kTodoKeys = {"id",          "title", "done",   "createdAt", "updatedAt",
                                                       "completedAt", "order", "content"};

Todo todo_of(dom::element e) {
  const auto f = members(e, kTodoKeys);
  Todo t;
  t.id = string_of(required(f[0]));
  t.title = string_of(required(f[1]));
  t.done = bool_of(required(f[2]));
  t.created_at = string_of(required(f[3]));
  t.updated_at = string_of(required(f[4]));
  t.completed_at = optional_string(f[5]);
  t.order = integer_of(required(f[6]), std::numeric_limits<std::int64_t>::min(),
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  t.content = optional_string(f[7]);
  return t;
}

constexpr std::array<std::string_view, 2> kFileKeys = {"version", "todos"};

}  // namespace

std::optional<TodoFile> read_todo_file_fast(const std::string& text) {
  // simdjson stops at a NUL byte where the strict reader may not: leave such text to it.
  if (std::memchr(text.data(), '\0', text.size())) return std::nullopt;
  dom::parser parser;
  // The strict reader's depth limit: a document nested deeper is refused.
  if (!json::fast::allocate(parser, text.size(), json::kMaxDepth)) return std::nullopt;
  // A text read from disk has room past its end, so it is parsed where it is.
  const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
  dom::element root;
  if (parser.parse(text.data(), text.size(), !padded).get(root)) return std::nullopt;
  try {
    const auto f = members(root, kFileKeys);
    TodoFile file;
    if (f[0] && !f[0]->is_null()) {
      file.version = static_cast<std::uint32_t>(integer_of(*f[0], 0, std::numeric_limits<std::uint32_t>::max()));
    }
    if (f[1] && !f[1]->is_null()) {
      dom::array todos;
      if (f[1]->get_array().get(todos)) throw NotFast{};
      file.todos.reserve(todos.size());
      for (dom::element t : todos) file.todos.push_back(todo_of(t));
    }
    return file;
  } catch (const NotFast&) {
    return std::nullopt;
  }
}

Result<TodoFile> read_todo_file_text(const std::string& text) {
  if (auto file = read_todo_file_fast(text)) return std::move(*file);
  return json::decode_text<TodoFile>(text);
}

std::string todos_compact_text(const std::vector<Todo>& todos) {
  // The answer's size when no text needs an escape: its texts and, per todo, the
  // keys, quotes and punctuation (and room for the longest order).
  std::size_t size = 2;
  for (const auto& t : todos) {
    size += 160 + t.id.size() + t.title.size() + t.created_at.size() + t.updated_at.size() +
            (t.completed_at ? t.completed_at->size() : 0) + (t.content ? t.content->size() : 0);
  }
  std::string out;
  out.reserve(size);
  json::TextWriter w(out, false);
  w.begin_array();
  for (const auto& t : todos) {
    w.begin_object();
    w.field("id", t.id);
    w.field("title", t.title);
    w.key("done");
    w.boolean(t.done);
    w.field("createdAt", t.created_at);
    w.field("updatedAt", t.updated_at);
    w.key("completedAt");
    t.completed_at ? w.string(*t.completed_at) : w.null();
    w.key("order");
    w.signed_number(t.order);
    w.key("content");
    t.content ? w.string(*t.content) : w.null();
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace tesselog::journal
