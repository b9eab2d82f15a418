#include "shell_core/navigation.h"

#include <gtest/gtest.h>

namespace tesselog::shell {
namespace {

using V = NavigationVerdict;

TEST(Navigation, LockTable) {
  struct Case {
    NavigationRequest r;
    bool dev;
    V want;
  } cases[] = {
      {{.uri = "tesselog://localhost/index.html"}, false, V::Allow},
      {{.uri = "tesselog://localhost/", .link_click = true, .main_button = true}, false, V::Allow},
      {{.uri = "file:///home/u/dropped.md"}, false, V::Refuse},  // a file dropped on the window
      {{.uri = "https://example.com/", .link_click = true, .main_button = true}, false, V::Refuse},
      {{.uri = "https://example.com/", .link_click = true, .main_button = true, .ctrl_or_shift = true}, false,
       V::OpenExternally},
      {{.uri = "file:///etc/passwd", .link_click = true, .main_button = true, .ctrl_or_shift = true}, false,
       V::Refuse},
      {{.uri = "https://example.com/", .link_click = true, .main_button = false, .ctrl_or_shift = true}, false,
       V::Refuse},
      {{.uri = "https://example.com/d.zip", .new_window = true, .link_click = true, .main_button = true,
        .user_gesture = true},
       false, V::OpenExternally},
      {{.uri = "mailto:a@b.c", .new_window = true, .link_click = true, .main_button = true, .user_gesture = true},
       false, V::OpenExternally},
      {{.uri = "https://example.com/", .new_window = true}, false, V::Refuse},  // script without a gesture
      {{.uri = "javascript:alert(1)", .new_window = true, .user_gesture = true}, false, V::Refuse},
      {{.uri = "tesselog://localhost/x", .new_window = true, .user_gesture = true}, false, V::Refuse},
      {{.uri = "http://localhost:1449/"}, false, V::Refuse},
      {{.uri = "http://localhost:1449/"}, true, V::Allow},
      {{.uri = "about:blank"}, false, V::Refuse},
  };
  // Every row is checked even after a failure. The message names the uri and new_window so the
  // failing row can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.r, c.dev), c.want) << c.r.uri << " new_window=" << c.r.new_window;
  }
}

}  // namespace
}  // namespace tesselog::shell
