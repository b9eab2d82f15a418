/*
 * Serves the embedded UI files. Keys are normalised to one leading slash with forward slashes,
 * found by binary search in the sorted entry table, and decompressed with Brotli on every read.
 * request_key reduces a request path or a whole address to a key. serve_asset then tries a fixed
 * fallback chain through find and get, logging each miss at debug level. content_security_policy
 * builds the policy text sent with served files.
 */
#include "shell_core/assets.h"

#include <brotli/decode.h>

#include <algorithm>

#include "util/log.h"

namespace tesselog::shell {
namespace {

// Returns the value of one hex digit in either case, or -1 so that the caller keeps a malformed
// escape as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string normalise_asset_key(std::string_view key) {
  std::string out(key);
  std::replace(out.begin(), out.end(), '\\', '/');
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

const AssetEntry* EmbeddedAssetTable::find(std::string_view key) const {
  const std::string k = normalise_asset_key(key);
  // Binary search needs entries sorted by the byte order of their keys; the comparison is
  // case-sensitive, so "/ASSETS/x.js" misses.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), k,
                             [](const AssetEntry& e, const std::string& want) { return e.key < want; });
  if (it == entries_.end() || it->key != k) return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
  const AssetEntry* e = find(key);
  if (!e) return std::nullopt;
  // The output buffer is exactly the recorded size, so a stream that decodes to more bytes fails
  // just as one that decodes to fewer does.
  std::string out(e->size, '\0');
  std::size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(e->compressed_size, reinterpret_cast<const std::uint8_t*>(e->data), &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != e->size) return std::nullopt;
  return out;
}

std::vector<std::string> EmbeddedAssetTable::script_hashes(std::string_view) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

std::string request_key(std::string_view path) {
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    auto rest = path.substr(scheme + 3);
    auto slash = rest.find('/');
    path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape needs two characters after the percent sign: "/assets/y%2Ecss" becomes
    // "/assets/y.css", while "%zz" or a trailing "%2" is copied unchanged.
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  return out;
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssetTable& table, std::string_view path_or_uri) {
  std::string key = request_key(path_or_uri);
  if (key.empty()) key = "index.html";
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "index.html"};
  auto log = log::get("tesselog_lib");
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (const AssetEntry* e = table.find(candidates[i])) {
      if (auto bytes = table.get(candidates[i])) return ServedAsset{std::string(e->key), std::move(*bytes), e->mime};
    }
    // No message follows the last candidate; if even "index.html" misses, the function returns
    // nothing without logging it.
    if (i + 1 < std::size(candidates)) {
      log->debug("Asset `{}` not found; fallback to {}", candidates[i], candidates[i + 1]);
    }
  }
  return std::nullopt;
}

std::string content_security_policy(bool dev_server) {
  std::string dev = dev_server ? " http://localhost:1449 ws://localhost:1449" : "";
  return "default-src 'self'" + dev + "; script-src 'self'" + dev +
         "; style-src 'self' 'unsafe-inline'" + dev + "; img-src 'self' data: blob:; font-src 'self'" + dev +
         "; connect-src 'self'" + dev + "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
}

}  // namespace tesselog::shell
