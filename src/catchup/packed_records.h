// The run's records held packed: each record's texts one after the other in large
// blocks, read back as views. A large archive's records take a fraction of the room
// a list of records takes (a record's fixed part alone is some 230 bytes, its name
// and topics apart); the steps after the scan read them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/record.h"

namespace tesselog::catchup {

// A record's topics as views, in order.
class TopicList {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;
    iterator() = default;
    iterator(const char* at, std::uint32_t left) : at_(at), left_(left) { read(); }
    std::string_view operator*() const { return current_; }
    iterator& operator++() {
      --left_;
      read();
      return *this;
    }
    bool operator==(const iterator& o) const { return left_ == o.left_; }

   private:
    void read();
    const char* at_ = nullptr;
    std::uint32_t left_ = 0;
    std::string_view current_;
  };

  TopicList() = default;
  TopicList(const char* at, std::uint32_t count) : at_(at), count_(count) {}
  iterator begin() const { return {at_, count_}; }
  iterator end() const { return {nullptr, 0}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // The topics as owned texts.
  std::vector<std::string> copy() const;
  bool operator==(const std::vector<std::string>& list) const;

 private:
  const char* at_ = nullptr;
  std::uint32_t count_ = 0;
};

// What a record of the run holds but its body, as views into the packed blocks.
struct RecordView {
  std::string_view date;
  std::string_view time;
  std::string_view title;
  std::string_view filename;
  std::optional<std::string_view> goal;
  TopicList topics;
  journal::Ratings ratings;

  // The record itself (with no body, as the scan keeps it).
  journal::Record record() const;
};

class PackedRecords {
 public:
  void push_back(const journal::Record& r);
  void reserve(std::size_t n) { starts_.reserve(n); }
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  RecordView operator[](std::size_t i) const;
  // A record's file name alone, without reading the rest of it.
  std::string_view filename(std::size_t i) const;
  RecordView front() const { return (*this)[0]; }

  // The records in order, each read as it is reached.
  class iterator {
   public:
    iterator(const PackedRecords* list, std::size_t at) : list_(list), at_(at) {}
    RecordView operator*() const { return (*list_)[at_]; }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const PackedRecords* list_;
    std::size_t at_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  char* room(std::size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;   // in the last block
  std::size_t block_ = 0;  // the last block's size
  std::vector<const char*> starts_;
};

// Packs the records in order; each record's own room is given back once it is packed.
PackedRecords pack_records(std::vector<journal::Record>&& records);
// The records again, in the order of `order` (places in `records`).
PackedRecords reorder(const PackedRecords& records, const std::vector<std::uint32_t>& order);

}  // namespace tesselog::catchup
