// Helpers for the one-pass readers of large JSON files (graph.json, todos.json).
// simdjson validates the whole text; a reader decodes its values straight from the
// parsed document and throws `NotFast` wherever the text needs the strict reader's
// verdict (another form, a key given twice, a value of another kind), so every
// answer and every refusal's text stay the strict reader's.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include <simdjson.h>

#include "util/big_memory.h"

namespace tesselog::json::fast {

namespace dom = simdjson::dom;

// Thrown inside a fast decoder when the text needs the strict reader's verdict.
struct NotFast {};

inline std::string_view view_of(dom::element e) {
  std::string_view s;
  if (e.get_string().get(s)) throw NotFast{};
  return s;
}

inline bool bool_of(dom::element e) {
  bool b = false;
  if (e.get_bool().get(b)) throw NotFast{};
  return b;
}

// An object's members by field, each there or not. Made without clearing room for
// every field (only the marks of those found): a large file has many small objects.
template <std::size_t N>
class Members {
  static_assert(N <= 32);

 public:
  std::optional<dom::element> operator[](std::size_t i) const {
    if (!has(i)) return std::nullopt;
    return slots_[i].e;
  }
  bool has(std::size_t i) const { return (found_ >> i) & 1u; }
  void set(std::size_t i, dom::element e) {
    ::new (&slots_[i].e) dom::element(e);
    found_ |= std::uint32_t{1} << i;
  }

 private:
  union Slot {
    Slot() {}
    dom::element e;
  };
  std::array<Slot, N> slots_;
  std::uint32_t found_ = 0;
};

// Whether two keys are the same (short ones: compared here, not through a call).
inline bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The members of an object by index into `names`; a name given twice is left to the
// strict reader (it decides whether the repeat matters). The writers put the keys
// in the order of `names`, so each key is first looked for just after the one before
// (then through the rest, round the end): in order, one comparison finds it.
template <std::size_t N>
Members<N> members(dom::object o, const std::array<std::string_view, N>& names) {
  Members<N> out;
  std::size_t next = 0;
  for (auto [k, v] : o) {
    std::size_t i = next;
    std::size_t tried = 0;
    for (; tried < N && !same_key(k, names[i]); ++tried) i = i + 1 == N ? 0 : i + 1;
    if (tried == N) continue;  // a member no field takes
    if (out.has(i)) throw NotFast{};
    out.set(i, v);
    next = i + 1 == N ? 0 : i + 1;
  }
  return out;
}

// The same for an element that must be an object.
template <std::size_t N>
Members<N> members(dom::element e, const std::array<std::string_view, N>& names) {
  dom::object o;
  if (e.get_object().get(o)) throw NotFast{};
  return members(o, names);
}

inline dom::element required(const std::optional<dom::element>& e) {
  if (!e) throw NotFast{};
  return *e;
}

// Buffers a parser keeps for smaller texts: up to four times the text's size, and
// any below this size.
inline constexpr std::size_t kKeptParserBytes = std::size_t{8} << 20;

// Whether a parser ready for `capacity` bytes keeps its buffers for a text of
// `size` bytes: they are large enough, and not far larger, so a parser kept after a
// large text does not hold that text's buffers while smaller ones are read.
inline bool keeps_buffers(std::size_t capacity, std::size_t size) {
  return capacity >= size && (capacity <= kKeptParserBytes || capacity / 4 <= size);
}

// Makes the parser ready for a text of `size` bytes, nested at most `max_depth`
// deep; false when it cannot be. A parser used before keeps the buffers it has when
// they fit the text (`keeps_buffers`: they are then in memory already). Its buffers
// (the tape, the strings, the structural indexes) run to several times the text
// and are filled once per parse: a large text's are asked for in 2 MB pages.
inline bool allocate(dom::parser& parser, std::size_t size, std::size_t max_depth) {
  size = std::max(size, std::size_t{dom::MINIMAL_DOCUMENT_CAPACITY});
  const bool keep_parser = keeps_buffers(parser.capacity(), size) && parser.max_depth() == max_depth;
  const bool keep_doc = keeps_buffers(parser.doc.capacity(), size);
  if (keep_parser && keep_doc) return true;
  if (!keep_parser) {
    if (parser.allocate(size, max_depth)) return false;
    if (parser.implementation) {
      memory::prefer_large_pages(parser.implementation->structural_indexes.get(),
                                 parser.capacity() * sizeof(std::uint32_t));
    }
  }
  if (!keep_doc) {
    if (parser.doc.allocate(size)) return false;
    memory::prefer_large_pages(parser.doc.tape.get(), parser.doc.capacity() * sizeof(std::uint64_t));
    memory::prefer_large_pages(parser.doc.string_buf.get(), parser.doc.capacity());
  }
  return true;
}

}  // namespace tesselog::json::fast
