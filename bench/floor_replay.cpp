// floor_replay: replays a command's own file system calls, as tesselog_bench learnt
// them from one run under strace, in a process of its own: the floor beside which
// the bench times the command. It does nothing but the calls, in their order, each
// write from memory it fills first (the command has to make its bytes).
// Linked statically and kept free of the C++ run-time's start-up work, so that its
// own start is below the command's.
//
// Reads, listings and writes share one buffer of the process's own, as large as the
// largest of them: the least memory a program making the same calls must touch.
//
//   floor_replay SCRIPT
//
// The script (written by tesselog_bench), one call a line, numbers in decimal;
// SLOT is the descriptor number the command's call had, PATH runs to the line's end:
//   o SLOT FLAGS PATH     open (FLAGS as open(2) takes them; files are created 0644)
//   r SLOT COUNT          read            p SLOT COUNT OFFSET  pread
//   w SLOT COUNT          write           g SLOT COUNT         getdents64
//   s SLOT                fsync           y SLOT               fdatasync
//   t SLOT LENGTH         ftruncate       l SLOT OPERATION     flock
//   f SLOT                fstat           c SLOT               close
//   a PATH                stat            u PATH               unlink
//   m PATH                mkdir           x PATH               rmdir
//   n OLD\tNEW            rename
// Slot 1 is the process's standard output. A first line "M BYTES" gives the size of
// the largest read, listing or write. Exit status 0, or 2 when the script
// cannot be read; a call that fails is passed over, as a replay must go on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSlots = 1 << 16;
// Each slot's descriptor plus one (zero: none), so that the table's pages are
// touched only where a slot is used.
int fds[kSlots];

struct Cursor {
  const char* at;
  const char* end;

  std::uint64_t number() {
    while (at < end && *at == ' ') ++at;
    std::uint64_t n = 0;
    while (at < end && *at >= '0' && *at <= '9') n = n * 10 + static_cast<std::uint64_t>(*at++ - '0');
    return n;
  }
  // The rest of the line, NUL-terminated in `buf`.
  const char* rest(char* buf, std::size_t size, char stop = '\n') {
    while (at < end && *at == ' ') ++at;
    std::size_t n = 0;
    while (at < end && *at != '\n' && *at != stop && n + 1 < size) buf[n++] = *at++;
    buf[n] = '\0';
    if (at < end && *at == stop && stop != '\n') ++at;
    return buf;
  }
  void next_line() {
    while (at < end && *at != '\n') ++at;
    if (at < end) ++at;
  }
};

int slot_fd(std::uint64_t slot) { return slot < kSlots ? fds[slot] - 1 : -1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int script_fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (script_fd < 0) return 2;
  struct stat st {};
  if (::fstat(script_fd, &st) != 0 || st.st_size == 0) return 2;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, script_fd, 0);
  ::close(script_fd);
  if (mapped == MAP_FAILED) return 2;
  Cursor c{static_cast<const char*>(mapped), static_cast<const char*>(mapped) + size};
  fds[1] = 1 + 1;

  // One buffer for every read, listing and write, as large as the largest: memory of
  // its own, untouched before, used again as a program that keeps nothing would.
  char* memory = nullptr;
  std::size_t room = 0;
  if (c.at < c.end && *c.at == 'M') {
    ++c.at;
    room = c.number() + 1;
    void* m = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return 2;
    memory = static_cast<char*>(m);
    c.next_line();
  }
  const auto take = [&](std::size_t n) { return n <= room ? memory : nullptr; };

  char path[8192];
  char other[8192];
  while (c.at < c.end) {
    const char op = *c.at++;
    switch (op) {
      case 'o': {
        const auto slot = c.number();
        const auto flags = static_cast<int>(c.number());
        const int fd = ::open(c.rest(path, sizeof path), flags | O_CLOEXEC, 0644);
        if (slot < kSlots) fds[slot] = fd + 1;
        break;
      }
      case 'r': {
        const int fd = slot_fd(c.number());
        const auto n = c.number();
        if (char* p = take(n)) (void)!::read(fd, p, n);
        break;
      }
      case 'p': {
        const int fd = slot_fd(c.number());
        const auto n = c.number();
        const auto offset = c.number();
        if (char* p = take(n)) (void)!::pread(fd, p, n, static_cast<off_t>(offset));
        break;
      }
      case 'w': {
        const int fd = slot_fd(c.number());
        const auto n = c.number();
        if (char* p = take(n)) {
          std::memset(p, 'x', n);
          (void)!::write(fd, p, n);
        }
        break;
      }
      case 'g': {
        const int fd = slot_fd(c.number());
        const auto n = c.number();
        if (char* p = take(n)) (void)::syscall(SYS_getdents64, fd, p, n);
        break;
      }
      case 's': (void)::fsync(slot_fd(c.number())); break;
      case 'y': (void)::fdatasync(slot_fd(c.number())); break;
      case 't': {
        const int fd = slot_fd(c.number());
        (void)!::ftruncate(fd, static_cast<off_t>(c.number()));
        break;
      }
      case 'l': {
        const int fd = slot_fd(c.number());
        (void)::flock(fd, static_cast<int>(c.number()));
        break;
      }
      case 'f': {
        struct stat s {};
        (void)::fstat(slot_fd(c.number()), &s);
        break;
      }
      case 'c': {
        const auto slot = c.number();
        if (slot < kSlots && slot != 1 && fds[slot] > 0) {
          ::close(fds[slot] - 1);
          fds[slot] = 0;
        }
        break;
      }
      case 'a': {
        struct stat s {};
        (void)::stat(c.rest(path, sizeof path), &s);
        break;
      }
      case 'u': (void)::unlink(c.rest(path, sizeof path)); break;
      case 'm': (void)::mkdir(c.rest(path, sizeof path), 0755); break;
      case 'x': (void)::rmdir(c.rest(path, sizeof path)); break;
      case 'n': {
        c.rest(path, sizeof path, '\t');
        (void)::rename(path, c.rest(other, sizeof other));
        break;
      }
      default: break;
    }
    c.next_line();
  }
  return 0;
}
