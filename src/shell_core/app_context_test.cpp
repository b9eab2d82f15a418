/*
 * Checks that build_app_context_on_thread returns a context whose single main window, package
 * data, icon bytes and granted plugin commands match the header's defaults and the arguments
 * given.
 */
#include "shell_core/app_context.h"

#include <gtest/gtest.h>

#include <array>

#include <pthread.h>

#include "shell_core/plugin_router.h"

namespace tesselog::shell {
namespace {

TEST(AppContext, BuiltOnItsOwnThreadWithTheMainWindow) {
  static const unsigned char icon[] = {1, 2, 3};
  // An empty asset table and a three-byte icon are enough; the context keeps only a span over the
  // icon, so its size reads back as 3.
  auto ctx = build_app_context_on_thread(EmbeddedAssetTable({}, {}), icon);
  ASSERT_TRUE(ctx) << ctx.error();
  ASSERT_EQ(ctx->config.windows.size(), 1u);
  const auto& w = ctx->main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tesselog");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 918);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
  EXPECT_EQ(ctx->package.description, "Tesselog - AI 赋能的工作完成日志与效能笔记系统");
  EXPECT_EQ(ctx->config.version, "0.1.5");
  EXPECT_EQ((std::array{ctx->package.version.major, ctx->package.version.minor, ctx->package.version.patch}),
            (std::array<std::uint64_t, 3>{0, 1, 5}));
  EXPECT_EQ(ctx->default_icon_png.size(), 3u);
  EXPECT_EQ(ctx->granted_plugin_commands.size(), granted_plugin_commands().size());
}

}  // namespace
}  // namespace tesselog::shell
