// The navigation lock of the web view: the page stays the app's own page. Links
// meant for a new window, or clicked with Ctrl or Shift, go to the system's
// default handler when the opener's scope allows them; every other way to another
// origin (a dropped file, a plain link, a script) is refused.
#pragma once

#include <string_view>

namespace tesselog::shell {

struct NavigationRequest {
  std::string_view uri;
  bool new_window = false;  // target=_blank or window.open
  bool link_click = false;
  bool main_button = false;
  bool ctrl_or_shift = false;
  bool user_gesture = false;
};

enum class NavigationVerdict { Allow, Refuse, OpenExternally };

NavigationVerdict decide_navigation(const NavigationRequest& r, bool dev_server);

}  // namespace tesselog::shell
