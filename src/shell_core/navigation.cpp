#include "shell_core/navigation.h"

#include "shell_core/bridge.h"
#include "shell_core/opener.h"

namespace tesselog::shell {

NavigationVerdict decide_navigation(const NavigationRequest& r, bool dev_server) {
  const bool openable = static_cast<bool>(check_openable_url(r.uri));
  if (r.new_window) {
    // Never a second web view; only what the user asked for reaches the system.
    const bool asked = r.user_gesture && (!r.link_click || r.main_button);
    return asked && openable ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
  }
  const bool app_page = is_app_origin(r.uri, dev_server);
  if (r.link_click && r.main_button && r.ctrl_or_shift && !app_page) {
    return openable ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
  }
  return app_page ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
}

}  // namespace tesselog::shell
