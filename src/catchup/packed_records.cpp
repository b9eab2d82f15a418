/*
 * Packs records into large byte blocks, each record laid out as length-prefixed texts (lengths in
 * 7-bit groups), a goal marker, its topics and five rating bytes, with `starts_` holding every
 * record's first byte. `push_back` measures a record first, so that `room` can give it one
 * unbroken span, and then writes it. `operator[]` and `filename` walk the same layout back as
 * views into the blocks. `pack_records` and `reorder` both build their packs through `push_back`.
 */
#include "catchup/packed_records.h"

#include <algorithm>
#include <cstring>

namespace tesselog::catchup {
namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// A length one past the longest, standing for a goal the record does not have.
constexpr std::size_t kNoGoal = 0;

// One byte for each 7-bit group of n. For example, 300 needs 2 bytes, since 300 ≥ 128 and 300 >> 7
// = 2 < 128.
std::size_t number_size(std::size_t n) {
  std::size_t size = 1;
  for (; n >= 0x80; n >>= 7) ++size;
  return size;
}

char* put_number(char* at, std::size_t n) {
  // Low group first, with the high bit set on every byte but the last: 300 becomes 0xAC, then
  // 0x02.
  for (; n >= 0x80; n >>= 7) *at++ = static_cast<char>(0x80 | (n & 0x7f));
  *at++ = static_cast<char>(n);
  return at;
}

std::size_t take_number(const char*& at) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    n |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return n;
  }
}

char* put_text(char* at, std::string_view t) {
  at = put_number(at, t.size());
  std::memcpy(at, t.data(), t.size());
  return at + t.size();
}

// The view points into the block itself, and the cursor moves past the text.
std::string_view take_text(const char*& at) {
  const std::size_t size = take_number(at);
  const std::string_view t(at, size);
  at += size;
  return t;
}

}  // namespace

void TopicList::iterator::read() {
  // Past the last topic nothing is read, so an exhausted iterator equals end(), which is compared
  // by `left_` alone.
  if (left_ > 0) current_ = take_text(at_);
}

std::vector<std::string> TopicList::copy() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (const auto t : *this) out.emplace_back(t);
  return out;
}

bool TopicList::operator==(const std::vector<std::string>& list) const {
  return list.size() == count_ && std::equal(begin(), end(), list.begin());
}

journal::Record RecordView::record() const {
  journal::Record r;
  r.date = date;
  r.time = time;
  r.title = title;
  r.ratings = ratings;
  if (goal) r.goal.emplace(*goal);
  r.topics = topics.copy();
  r.filename = filename;
  return r;
}

char* PackedRecords::room(std::size_t bytes) {
  // A record never spans two blocks. When the last block's rest is too small, a new block is
  // started (larger than the usual size if the record needs it), and the old tail stays unused.
  if (blocks_.empty() || block_ - used_ < bytes) {
    block_ = std::max(kBlockBytes, bytes);
    blocks_.push_back(std::make_unique<char[]>(block_));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  used_ += bytes;
  return at;
}

void PackedRecords::push_back(const journal::Record& r) {
  // date, time, title, file name, goal (its length + 1, or 0 for none), the topics'
  // count and each topic, the five ratings.
  std::size_t bytes = 0;
  for (const std::string_view t : {std::string_view(r.date), std::string_view(r.time), std::string_view(r.title),
                                   std::string_view(r.filename)}) {
    bytes += number_size(t.size()) + t.size();
  }
  // The goal's length is stored plus one, so 0 means no goal and an empty goal is stored as 1.
  bytes += r.goal ? number_size(r.goal->size() + 1) + r.goal->size() : 1;
  bytes += number_size(r.topics.size());
  for (const auto& t : r.topics) bytes += number_size(t.size()) + t.size();
  // The five ratings, one byte each.
  bytes += 5;
  char* const start = room(bytes);
  char* at = start;
  at = put_text(at, r.date);
  at = put_text(at, r.time);
  at = put_text(at, r.title);
  at = put_text(at, r.filename);
  if (r.goal) {
    at = put_number(at, r.goal->size() + 1);
    std::memcpy(at, r.goal->data(), r.goal->size());
    at += r.goal->size();
  } else {
    at = put_number(at, kNoGoal);
  }
  at = put_number(at, r.topics.size());
  for (const auto& t : r.topics) at = put_text(at, t);
  for (const auto v : journal::rating_values(r.ratings)) *at++ = static_cast<char>(v);
  starts_.push_back(start);
}

RecordView PackedRecords::operator[](std::size_t i) const {
  const char* at = starts_[i];
  RecordView v;
  v.date = take_text(at);
  v.time = take_text(at);
  v.title = take_text(at);
  v.filename = take_text(at);
  if (const std::size_t goal = take_number(at); goal != kNoGoal) {
    v.goal.emplace(at, goal - 1);
    at += goal - 1;
  }
  const auto count = static_cast<std::uint32_t>(take_number(at));
  const char* const topics = at;
  // The topics are stepped over only to reach the ratings; TopicList reads them again as it is
  // iterated.
  for (std::uint32_t k = 0; k < count; ++k) take_text(at);
  v.topics = TopicList(topics, count);
  for (std::size_t k = 0; k < 5; ++k) journal::set_rating(v.ratings, k, static_cast<std::uint8_t>(*at++));
  return v;
}

std::string_view PackedRecords::filename(std::size_t i) const {
  const char* at = starts_[i];
  // Past the date, the time and the title.
  for (int k = 0; k < 3; ++k) take_text(at);
  return take_text(at);
}

PackedRecords pack_records(std::vector<journal::Record>&& records) {
  PackedRecords packed;
  packed.reserve(records.size());
  for (auto& r : records) {
    packed.push_back(r);
    // Each record is emptied right after it is packed, so its own strings are given back one by
    // one rather than all at the end.
    r = journal::Record();
  }
  std::vector<journal::Record>().swap(records);
  return packed;
}

PackedRecords reorder(const PackedRecords& records, const std::vector<std::uint32_t>& order) {
  PackedRecords out;
  out.reserve(order.size());
  // Each record is unpacked and packed again, so `out` has blocks of its own and outlives
  // `records`.
  for (const std::uint32_t i : order) out.push_back(records[i].record());
  return out;
}

}  // namespace tesselog::catchup
