/*
 * Tests the asset table and the serving rules against a fixture compressed with the real Brotli
 * encoder. It covers normalised lookup, fresh decompression, the fallback chain with its exact
 * debug lines, bytes that do not decode, a missing index page, MIME lookup and the policy text.
 */
#include "shell_core/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell_core/mime.h"
#include "util/log.h"

namespace tesselog::shell {
namespace {

using Level = spdlog::level::level_enum;

// Compresses at quality 5 into a buffer of the encoder's worst-case size plus slack, then trims
// the buffer to the bytes written.
std::string brotli(std::string_view s) {
  std::string out(BrotliEncoderMaxCompressedSize(s.size()) + 16, '\0');
  std::size_t n = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const std::uint8_t*>(s.data()), &n, reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(n);
  return out;
}

// A small table built the way the generator builds one.
struct Fixture {
  // Listed in the byte order of their keys, as find's binary search requires; index 3 is
  // /broken.js and index 5 is /index.html, which the tests below rely on.
  std::vector<std::pair<std::string, std::string>> files = {
      {"/about.html", "<p>about</p>"},
      {"/assets/x.js", "console.log(1)"},
      {"/assets/y.css", "p{}"},
      {"/broken.js", ""},
      {"/docs/index.html", "<p>docs</p>"},
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/tesselog.svg", "<svg/>"},
  };
  // Owns the compressed bytes that entries point into, so the fixture must outlive every table it
  // hands out.
  std::vector<std::string> blobs;
  std::vector<AssetEntry> entries;
  Fixture() {
    // All blobs are built before any entry takes a data pointer, so growth of the vector cannot
    // move bytes out from under an entry.
    for (auto& [k, v] : files) blobs.push_back(brotli(v));
    // The recorded size stays 0, yet these bytes fail to decode, so get reports nothing.
    blobs[3] = "not brotli";  // /broken.js: bytes that do not decompress
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto mime = mime_for_path(files[i].first);
      entries.push_back({files[i].first, blobs[i].data(), blobs[i].size(), files[i].second.size(), mime,
                         mime == "text/javascript"});
    }
  }
  EmbeddedAssetTable table() const { return EmbeddedAssetTable(entries, {}); }
};

TEST(AssetTable, GetNormalisesAndDecompressesAnew) {
  Fixture f;
  auto t = f.table();
  EXPECT_EQ(t.get("/assets/x.js"), "console.log(1)");
  EXPECT_EQ(t.get("assets/x.js"), "console.log(1)");
  EXPECT_EQ(t.get("assets\\x.js"), "console.log(1)");
  EXPECT_EQ(t.get("\\assets\\x.js"), "console.log(1)");
  EXPECT_EQ(t.get("/assets/x.js"), t.get("/assets/x.js"));
  EXPECT_EQ(t.get("/ASSETS/x.js"), std::nullopt);
  EXPECT_EQ(t.get("/missing.js"), std::nullopt);
  EXPECT_EQ(t.get("/broken.js"), std::nullopt);
  EXPECT_EQ(t.iterate().size(), f.files.size());
}

TEST(AssetServing, FallbackChain) {
  Fixture f;
  auto t = f.table();
  log::Capture capture;
  // Each case gives the request, the key and MIME type it must be served as, and every debug line
  // it must log, in order; "/" walks the whole chain because "//index.html" is not a key.
  struct Case {
    const char* request;
    const char* served;
    const char* mime;
    std::vector<std::string> debug_lines;
  } cases[] = {
      {"", "/index.html", "text/html", {}},
      {"/index.html", "/index.html", "text/html", {}},
      {"/", "/index.html", "text/html",
       {"Asset `/` not found; fallback to /.html", "Asset `/.html` not found; fallback to //index.html",
        "Asset `//index.html` not found; fallback to index.html"}},
      {"/no/such.js", "/index.html", "text/html",
       {"Asset `/no/such.js` not found; fallback to /no/such.js.html",
        "Asset `/no/such.js.html` not found; fallback to /no/such.js/index.html",
        "Asset `/no/such.js/index.html` not found; fallback to index.html"}},
      {"/about", "/about.html", "text/html", {"Asset `/about` not found; fallback to /about.html"}},
      {"/docs", "/docs/index.html", "text/html",
       {"Asset `/docs` not found; fallback to /docs.html", "Asset `/docs.html` not found; fallback to /docs/index.html"}},
      {"/tesselog.svg", "/tesselog.svg", "image/svg+xml", {}},
      {"/assets/x.js?v=1#top", "/assets/x.js", "text/javascript", {}},
      {"/assets/y%2Ecss", "/assets/y.css", "text/css", {}},
      {"tesselog://localhost/assets/x.js", "/assets/x.js", "text/javascript", {}},
      {"tesselog://localhost", "/index.html", "text/html", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // Cleared for each case, so that each case sees only its own log lines.
    capture.clear();
    auto served = serve_asset(t, c.request);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, c.served);
    EXPECT_EQ(served->mime, c.mime);
    EXPECT_EQ(served->bytes, t.get(c.served));
    std::vector<std::string> lines;
    for (auto& l : capture.lines()) {
      EXPECT_EQ(l.level, Level::debug);
      lines.push_back(l.message);
    }
    EXPECT_EQ(lines, c.debug_lines);
  }
}

TEST(AssetServing, BadBytesFallBackAndNoIndexMeansNothing) {
  Fixture f;
  // /broken.js is found but does not decompress, so serving moves on down the chain and ends at
  // the index page.
  auto broken = serve_asset(f.table(), "/broken.js");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->key, "/index.html");

  f.entries.erase(f.entries.begin() + 5);  // drop /index.html
  // Without the index, a miss has no last resort and yields nothing, while "/about" still resolves
  // through "/about.html".
  EXPECT_FALSE(serve_asset(f.table(), "/nothing"));
  EXPECT_TRUE(serve_asset(f.table(), "/about"));
}

TEST(AssetServing, MimeAndPolicy) {
  // Extensions match without regard to case, and a dot in a directory name does not count as an
  // extension.
  EXPECT_EQ(mime_for_path("/a/b.WOFF2"), "font/woff2");
  EXPECT_EQ(mime_for_path("/x.mjs"), "text/javascript");
  EXPECT_EQ(mime_for_path("/noext"), "application/octet-stream");
  EXPECT_EQ(mime_for_path("/dir.d/noext"), "application/octet-stream");
  EXPECT_EQ(content_security_policy(false),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
  EXPECT_NE(content_security_policy(true).find("http://localhost:1449"), std::string::npos);
}

}  // namespace
}  // namespace tesselog::shell
