// The embedded UI files: a sorted, read-only table of Brotli-compressed files that
// the build generates from ui/dist, and the serving rule of the page's scheme.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesselog::shell {

// One file. `key` is its path below dist with "/" separators and one leading "/".
struct AssetEntry {
  std::string_view key;
  const char* data;  // Brotli bytes
  std::size_t compressed_size;
  std::size_t size;  // decompressed
  std::string_view mime;
  bool is_script;
};

class EmbeddedAssetTable {
 public:
  // `entries` sorted by key (byte order); `script_hashes` as "'sha256-…'" texts.
  EmbeddedAssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}

  // The entry of a key after normalisation, or null.
  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes of a key, decompressed anew on every call; nothing when
  // the key is absent or its bytes do not decompress to the recorded size.
  std::optional<std::string> get(std::string_view key) const;
  std::span<const AssetEntry> iterate() const { return entries_; }
  // The global script hashes (the index page has no inline script of its own).
  std::vector<std::string> script_hashes(std::string_view page) const;
  void setup() const {}

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
};

// "/" separators and one leading "/": "assets\\x.js" -> "/assets/x.js".
std::string normalise_asset_key(std::string_view key);

// The key of a request path: query and fragment dropped, percent-escapes decoded.
// Accepts a whole "tesselog://localhost/..." address as well.
std::string request_key(std::string_view path_or_uri);

struct ServedAsset {
  std::string key;  // the key actually served
  std::string bytes;
  std::string_view mime;
};

// The serving rule: "" means "index.html"; a missing key falls back to key + ".html",
// key + "/index.html", then "index.html", logging each step at debug level. Nothing
// only when even the index page is missing.
std::optional<ServedAsset> serve_asset(const EmbeddedAssetTable& table, std::string_view path_or_uri);

// The policy sent with every served file. Development builds also allow the dev server.
std::string content_security_policy(bool dev_server);

}  // namespace tesselog::shell
