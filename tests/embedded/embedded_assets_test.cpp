// The generator's output for a fixture dist folder, read back through the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell_core/generated_assets.h"

namespace tesselog::shell {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so the bytes compare exactly, with no newline translation.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Walks the fixture folder and maps each file to a key of "/" plus its forward-slash relative
// path, so assets/app.js becomes "/assets/app.js". Every key must give back the file's bytes, and
// the table must list exactly these keys in sorted order.
TEST(GeneratedAssets, EveryFileRoundTripsInSortedKeyOrder) {
  const fs::path dist = TESSELOG_FIXTURE_DIST;
  auto table = generated_asset_table();
  std::vector<std::string> keys;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    keys.push_back(key);
    SCOPED_TRACE(key);
    auto bytes = table.get(key);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, slurp(e.path()));
    EXPECT_EQ(table.find(key)->size, bytes->size());
  }
  // Directory iteration order is unspecified, so the keys are sorted before they are compared with
  // the table's order.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> listed;
  for (const auto& e : table.iterate()) listed.emplace_back(e.key);
  EXPECT_EQ(listed, keys);
}

TEST(GeneratedAssets, TypesScriptHashesAndIcon) {
  auto table = generated_asset_table();
  struct Case {
    const char* key;
    const char* mime;
    bool script;
  } cases[] = {
      {"/index.html", "text/html", false},
      {"/assets/app.js", "text/javascript", true},
      {"/assets/app.css", "text/css", false},
      {"/assets/font-subset.woff2", "font/woff2", false},
      {"/tesselog.svg", "image/svg+xml", false},
      {"/assets/empty.txt", "text/plain", false},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = table.find(c.key);
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(e->mime, c.mime);
    EXPECT_EQ(e->is_script, c.script);
  }
  // base64(SHA-256) of assets/app.js, computed outside the program.
  EXPECT_EQ(table.script_hashes("index.html"),
            std::vector<std::string>{"'sha256-1ibg5KGwHgfl8uNesrS75EEnyZLPjp47hHLcHtMBmks='"});
  auto icon = generated_default_icon();
  EXPECT_EQ(std::string(icon.begin(), icon.end()), slurp(fs::path(TESSELOG_FIXTURE_DIST) / "tesselog.svg"));
}

TEST(GeneratedAssets, ServedWithTheFallbackChain) {
  auto table = generated_asset_table();
  // An empty path, the root, the page itself and an unknown file all fall back to /index.html.
  for (const char* path : {"", "/", "/index.html", "/no/such.js"}) {
    auto served = serve_asset(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, "/index.html");
    EXPECT_EQ(served->mime, "text/html");
  }
  // A folder path resolves to that folder's index.html.
  EXPECT_EQ(serve_asset(table, "/docs")->key, "/docs/index.html");
  EXPECT_EQ(serve_asset(table, "/tesselog.svg")->mime, "image/svg+xml");
}

}  // namespace
}  // namespace tesselog::shell
