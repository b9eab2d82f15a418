// A workspace folder opened once, and every name below it opened from there.
//
// A check of a path followed by a use of the same path is two steps: a folder
// swapped for a link between them (a sync tool, an archive tool or another program
// can do it atomically) leads the use elsewhere. So the workspace's own places are
// never reached by path: the root is opened once (`RootHandle`), and each file or
// folder below it is opened from that handle in one step that cannot leave it
// (`openat2` with `RESOLVE_BENEATH`). A link that stays inside keeps working; one
// that leads out fails with `EXDEV`, which the layers above report as a refusal.
//
// Kernels without `openat2` (before 5.6) get a walk one component at a time from
// the root handle, each opened without following links; any link then is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tesselog::storage {

class RootHandle {
 public:
  // The folder at `root` opened as a handle; null when it cannot be opened.
  static std::shared_ptr<const RootHandle> open(const std::filesystem::path& root);
  ~RootHandle();
  RootHandle(const RootHandle&) = delete;
  RootHandle& operator=(const RootHandle&) = delete;

  int fd() const { return fd_; }
  // The root as registered (absolute, normalised) and where it really is: a link
  // written with either as its start stays inside.
  const std::string& spelt() const { return spelt_; }
  const std::string& real() const { return real_; }
  // The open folder's device and inode (0 and 0 when it cannot be looked at). While
  // the handle is open the folder's number is not given to another folder.
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }
  // Whether the open folder has been removed (one moved elsewhere has not).
  bool removed() const;

 private:
  RootHandle(int fd, std::string spelt, std::string real);
  int fd_;
  std::string spelt_;
  std::string real_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// Opens `rel` (a relative path, "" for the root itself) below `root` with the
// `open` flags given (O_CLOEXEC is added; O_NOFOLLOW applies to the last component
// only); answers the descriptor or -errno. A resolution that would leave the root
// answers -EXDEV.
int open_beneath(const RootHandle& root, std::string_view rel, int flags, unsigned mode = 0);

// What the last `open_beneath` on this thread saw when it answered -EXDEV for
// `root`: the link that led out (its path below the root) and where that link led
// as it read it (absolute; links outside the root followed). The refusal names
// this, not what a second look finds, which a folder swapped back meanwhile would
// make the workspace's own. None when that open was not refused so, or met no link.
struct LedOut {
  std::string link;
  std::filesystem::path target;
};
std::optional<LedOut> last_led_out(const RootHandle& root);

// Whether this kernel resolves beneath a handle itself (else the walk is used).
bool kernel_resolves_beneath();
// Forces the component walk (tests of older kernels' behaviour).
void use_component_walk_for_testing(bool on);

}  // namespace tesselog::storage
