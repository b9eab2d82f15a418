// The machine's own disk, through system calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "storage/beneath.h"
#include "storage/disk.h"
#include "storage/inside.h"
#include "storage/lock.h"
#include "util/big_memory.h"
#include "util/log.h"
#include "util/number.h"
#include "util/text.h"

namespace tesselog::storage {

namespace {

// Spare bytes after a file read whole (simdjson reads up to 64 bytes past the end).
constexpr std::size_t kReadPadding = 64;

std::error_code last_error() { return {errno, std::generic_category()}; }

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISFIFO(mode)) return EntryKind::Pipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::Device;
  if (S_ISSOCK(mode)) return EntryKind::Socket;
  return EntryKind::Other;
}

void fill(const struct stat& st, FileInfo& out) {
  out.kind = kind_of_mode(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.change_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  out.modify_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  out.mode = static_cast<unsigned>(st.st_mode & 07777);
}

StorageError refused(const fs::path& path, const std::string& why, std::error_code ec = {}) {
  StorageError e = StorageError::io(text::path_to_text(path) + ": " + why, ec);
  e.path = text::path_to_text(path);
  return e;
}

std::shared_ptr<spdlog::logger> disk_logger() { return log::get("tesselog_lib::storage::store"); }

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// A descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  Fd(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where a path is opened from. A path in a workspace's own places is opened from
// the root handle of the workspace in scope that holds it and cannot leave it
// (`open_beneath`); one in a `.system` folder that no opened workspace holds is
// refused (EBADFD), never opened by path; any other path is opened as spelt.
struct Place {
  std::optional<Beneath> beneath;
  fs::path path;
};
Place place_of(const fs::path& path) { return Place{beneath_of(path), path}; }

// The root handle a place is opened from; null when it is refused.
const RootHandle* handle_of(const Place& p) { return p.beneath->ws ? p.beneath->ws->handle() : nullptr; }

std::string parent_rel(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

// Opens the place itself; the descriptor or -errno.
int open_place(const Place& p, int flags, unsigned mode = 0) {
  if (p.beneath) {
    const RootHandle* root = handle_of(p);
    return root ? open_beneath(*root, p.beneath->rel, flags, mode) : -EBADFD;
  }
  const fs::path at = p.path.empty() ? fs::path(".") : p.path;
  const int fd = ::open(at.c_str(), flags | O_CLOEXEC, mode);
  return fd < 0 ? -errno : fd;
}

// Opens the folder holding the place (a handle for *at calls); -errno on failure.
int open_parent(const Place& p) {
  if (p.beneath) {
    const RootHandle* root = handle_of(p);
    return root ? open_beneath(*root, parent_rel(p.beneath->rel), O_PATH | O_DIRECTORY) : -EBADFD;
  }
  const fs::path dir = p.path.parent_path().empty() ? fs::path(".") : p.path.parent_path();
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

std::string last_name(const fs::path& path) { return path.filename().native(); }

// Makes the folder below `root` at `rel` and its missing parents, each made in its
// parent's handle.
std::error_code make_beneath(const RootHandle& root, const std::string& rel) {
  const int fd = open_beneath(root, rel, O_PATH | O_DIRECTORY);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (fd != -ENOENT || rel.empty()) return errno_code(-fd);
  const std::string up = parent_rel(rel);
  if (auto ec = make_beneath(root, up)) return ec;
  Fd parent(open_beneath(root, up, O_PATH | O_DIRECTORY));
  if (parent.get() < 0) return errno_code(-parent.get());
  const std::string name = rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1);
  if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
  return {};
}

class RealFile : public WritableFile {
 public:
  explicit RealFile(int fd) : fd_(fd) {}
  ~RealFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::error_code append(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) return std::make_error_code(std::errc::io_error);
      done += static_cast<std::size_t>(n);
    }
    return {};
  }
  std::error_code sync() override { return ::fsync(fd_) == 0 ? std::error_code{} : last_error(); }
  std::error_code close() override {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : last_error();
  }

 protected:
  int fd_;
};

// A log opened for appending: each append is one write, a short one an error.
class AppendFile final : public RealFile {
 public:
  using RealFile::RealFile;
  std::error_code append(std::string_view bytes) override {
    ssize_t n;
    do {
      n = ::write(fd_, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return last_error();
    if (static_cast<std::size_t>(n) != bytes.size()) return std::make_error_code(std::errc::io_error);
    return {};
  }
};

class RealLock final : public HeldLock {
 public:
  explicit RealLock(int fd) : fd_(fd) {}
  ~RealLock() override {
    // An empty lock file tells the next holder this one finished cleanly.
    (void)::ftruncate(fd_, 0);
    // Unlocked explicitly: a child forked before its exec shares the descriptor.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  std::optional<long> mark() override {
    char mark[32];
    const ssize_t n = ::pread(fd_, mark, sizeof mark - 1, 0);
    if (n <= 0) return std::nullopt;
    // The digits before the line's end; anything longer than a pid is none.
    std::string_view text(mark, static_cast<std::size_t>(n));
    text = text.substr(0, text.find_first_not_of("0123456789"));
    const auto pid = number::parse_at_most<long>(text, 100'000'000);
    if (!pid || *pid <= 0) return std::nullopt;
    return pid;
  }
  void set_mark(long pid) override {
    const std::string text = std::to_string(pid) + "\n";
    (void)::ftruncate(fd_, 0);
    (void)::pwrite(fd_, text.data(), text.size(), 0);
  }

 private:
  int fd_;
};

// Clears the place of the lock file (`name` in the open `.system` folder `dir`) of
// whatever is there that is not a regular file (a link, even one that leads
// nowhere, a named pipe, a folder, a socket), so a fresh regular file can be made:
// a folder with content is moved aside. Answers whether the place is now clear.
bool clear_odd_entry(int dir, const char* name, const fs::path& file) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISREG(st.st_mode)) return true;
  disk_logger()->warn("[storage] the write lock {} is not a regular file; replacing it", text::path_to_text(file));
  if (S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) return true;
    if (errno != ENOTEMPTY && errno != EEXIST) return false;
    return static_cast<bool>(set_aside(file, "not-a-lock"));
  }
  return ::unlinkat(dir, name, 0) == 0 || errno == ENOENT;
}

// Replacers take turns under a lock on the `.system` folder and look again there,
// so none removes a fresh lock file that another has just made and holds.
bool clear_lock_place(int dir, const char* name, const fs::path& file) {
  const int turn = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (turn < 0) return false;
  while (::flock(turn, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(turn);
      return false;
    }
  }
  const bool clear = clear_odd_entry(dir, name, file);
  ::close(turn);
  return clear;
}

// A regular file of at most kMaxDataFileBytes opened for reading (fd -1 when it
// does not exist). Non-blocking, so a named pipe in the file's place cannot hold the caller.
struct OpenedFile {
  int fd = -1;
  std::uint64_t size = 0;
};

StorageError too_large(const fs::path& path, std::uint64_t n) {
  return refused(path, "文件过大（" + std::to_string(n) + " 字节，上限 " + std::to_string(kMaxDataFileBytes) + " 字节）",
                 std::make_error_code(std::errc::file_too_large));
}

StorageResult<OpenedFile> open_checked(const fs::path& path) {
  const Place place = place_of(path);
  const int fd = open_place(place, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (fd == -ENOENT) return OpenedFile{};
    if (fd == -EXDEV && place.beneath) return std::unexpected(read_refusal(*place.beneath->ws, path));
    if (fd == -EBADFD && place.beneath) return std::unexpected(unopened_refusal(path));
    return std::unexpected(StorageError::io(errno_code(-fd)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto err = StorageError::io(last_error());
    ::close(fd);
    return std::unexpected(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(refused(path, kind_text(kind_of_mode(st.st_mode))));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxDataFileBytes) {
    ::close(fd);
    return std::unexpected(too_large(path, size));
  }
  return OpenedFile{fd, size};
}

class RealReadableFile final : public ReadableFile {
 public:
  RealReadableFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~RealReadableFile() override { ::close(fd_); }
  RealReadableFile(const RealReadableFile&) = delete;
  RealReadableFile& operator=(const RealReadableFile&) = delete;
  std::uint64_t size() const override { return size_; }
  std::error_code read_at(std::uint64_t offset, std::size_t length, std::string& out) override {
    const std::size_t start = out.size();
    out.resize(start + length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        const auto err = last_error();
        out.resize(start + done);
        return err;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(start + done);
    return {};
  }

 private:
  int fd_;
  std::uint64_t size_;
};

std::expected<std::unique_ptr<WritableFile>, std::error_code> create_in(int dir, const std::string& name,
                                                                          FileMode mode) {
  const mode_t perms = mode == FileMode::OwnerOnly ? 0600 : 0666;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
  if (fd < 0) return std::unexpected(last_error());
  if (mode == FileMode::OwnerOnly && ::fchmod(fd, 0600) != 0) {
    const auto err = last_error();
    ::close(fd);
    ::unlinkat(dir, name.c_str(), 0);
    return std::unexpected(err);
  }
  return std::make_unique<RealFile>(fd);
}

std::error_code sync_fd(int fd) {
  // Some file systems cannot flush a folder; that is no failure of the write.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return last_error();
  return {};
}

class RealFolder final : public Folder {
 public:
  explicit RealFolder(int fd) : fd_(fd) {}
  ~RealFolder() override { ::close(fd_); }
  RealFolder(const RealFolder&) = delete;
  RealFolder& operator=(const RealFolder&) = delete;

  std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new(std::string_view name,
                                                                            FileMode mode) override {
    return create_in(fd_, std::string(name), mode);
  }
  std::error_code rename(std::string_view from, std::string_view to, bool replace) override {
    const std::string f(from), t(to);
    if (::renameat2(fd_, f.c_str(), fd_, t.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return {};
    // A file system without the no-replace flag: a new name by a hard link, which
    // never replaces either, then the old name goes.
    if (!replace && (errno == EINVAL || errno == ENOSYS)) {
      if (::linkat(fd_, f.c_str(), fd_, t.c_str(), 0) != 0) return last_error();
      ::unlinkat(fd_, f.c_str(), 0);
      return {};
    }
    return last_error();
  }
  std::error_code unlink(std::string_view name) override {
    const std::string n(name);
    return ::unlinkat(fd_, n.c_str(), 0) == 0 ? std::error_code{} : last_error();
  }
  std::error_code sync() override { return sync_fd(fd_); }
  std::error_code stat(std::string_view name, FileInfo& out) override {
    const std::string n(name);
    struct stat st {};
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    fill(st, out);
    return {};
  }

 private:
  int fd_;
};

class RealDisk final : public Disk {
 public:
  std::error_code stat(const fs::path& path, FileInfo& out, bool follow) override {
    struct stat st {};
    const Place place = place_of(path);
    if (place.beneath) {
      Fd fd(open_place(place, O_PATH | (follow ? 0 : O_NOFOLLOW)));
      if (fd.get() < 0) return errno_code(-fd.get());
      if (::fstat(fd.get(), &st) != 0) return last_error();
    } else if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      return last_error();
    }
    fill(st, out);
    return {};
  }

  std::error_code list(const fs::path& dir, std::vector<DirEntry>& out) override {
    return for_each_entry(dir, [&](std::string_view name, EntryKind kind) { out.push_back({std::string(name), kind}); });
  }

  std::error_code for_each_entry(const fs::path& dir,
                                 const std::function<void(std::string_view, EntryKind)>& visit) override {
    const int fd = open_place(place_of(dir), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno_code(-fd);
    DIR* d = ::fdopendir(fd);
    if (!d) {
      const auto err = last_error();
      ::close(fd);
      return err;
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind = EntryKind::Other;
      switch (e->d_type) {
        case DT_REG: kind = EntryKind::File; break;
        case DT_DIR: kind = EntryKind::Folder; break;
        case DT_LNK: kind = EntryKind::Link; break;
        case DT_FIFO: kind = EntryKind::Pipe; break;
        case DT_CHR:
        case DT_BLK: kind = EntryKind::Device; break;
        case DT_SOCK: kind = EntryKind::Socket; break;
        case DT_UNKNOWN: {  // a file system that does not say
          struct stat st {};
          if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) kind = kind_of_mode(st.st_mode);
          break;
        }
        default: break;
      }
      visit(name, kind);
    }
    ::closedir(d);
    return {};
  }

  fs::path real_path(const fs::path& path, bool whole) override {
    std::error_code ec;
    fs::path real = whole ? fs::canonical(path, ec) : fs::weakly_canonical(path, ec);
    return ec ? fs::path() : real;
  }

  StorageResult<std::optional<std::string>> read(const fs::path& path) override {
    std::string data;
    auto read = read_into(path, data);
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<std::string>{};
    return std::optional<std::string>(std::move(data));
  }

  StorageResult<bool> read_into(const fs::path& path, std::string& data) override {
    auto opened = open_checked(path);
    if (!opened) return std::unexpected(opened.error());
    const int fd = opened->fd;
    if (fd < 0) return false;
    data.clear();
    // Read straight into the text, no copy through a buffer of the stack. One byte of
    // room past the size shows a file that grew while it was read (it is then read on
    // into more room). Room past the end lets a parser that reads whole blocks
    // (simdjson) use the text where it is instead of copying it first.
    std::size_t want = static_cast<std::size_t>(opened->size) + 1;
    std::size_t have = 0;
    int error = 0;
    bool at_end = false;
    while (!at_end && error == 0) {
      if (data.capacity() < want + kReadPadding) {
        data.reserve(want + kReadPadding);
        memory::prefer_large_pages(data.data(), data.capacity());
      }
      data.resize_and_overwrite(want, [&](char* p, std::size_t n) {
        while (have < n) {
          const ssize_t got = ::read(fd, p + have, n - have);
          if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
          }
          if (got == 0) {
            at_end = true;
            break;
          }
          have += static_cast<std::size_t>(got);
        }
        return have;
      });
      if (have > kMaxDataFileBytes) {  // it grew while being read
        ::close(fd);
        return std::unexpected(too_large(path, have));
      }
      want = have + have / 2 + 65536;
    }
    if (error != 0) {
      ::close(fd);
      return std::unexpected(StorageError::io(std::error_code(error, std::generic_category())));
    }
    ::close(fd);
    return true;
  }

  StorageResult<std::unique_ptr<ReadableFile>> open_read(const fs::path& path) override {
    auto opened = open_checked(path);
    if (!opened) return std::unexpected(opened.error());
    if (opened->fd < 0) return std::unique_ptr<ReadableFile>();
    return std::make_unique<RealReadableFile>(opened->fd, opened->size);
  }

  std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new(const fs::path& path,
                                                                            FileMode mode) override {
    Fd dir(open_parent(place_of(path)));
    if (dir.get() < 0) return std::unexpected(errno_code(-dir.get()));
    return create_in(dir.get(), last_name(path), mode);
  }

  std::expected<std::unique_ptr<WritableFile>, std::error_code> open_for_append(const fs::path& path) override {
    const Place place = place_of(path);
    int dir_fd = -1;
    if (place.beneath) {
      dir_fd = open_parent(place);
    } else {
      // The log's folder itself must be no link either.
      const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
      dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (dir_fd < 0) dir_fd = -errno;
    }
    if (dir_fd < 0) return std::unexpected(errno_code(-dir_fd));
    const int fd = ::openat(dir_fd, path.filename().c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    const auto open_error = last_error();
    ::close(dir_fd);
    if (fd < 0) return std::unexpected(open_error);
    auto file = std::make_unique<AppendFile>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return file;
  }

  std::error_code rename(const fs::path& from, const fs::path& to) override {
    const Place f = place_of(from), t = place_of(to);
    if (!f.beneath && !t.beneath) {
      return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : last_error();
    }
    Fd from_dir(open_parent(f));
    if (from_dir.get() < 0) return errno_code(-from_dir.get());
    Fd to_dir(open_parent(t));
    if (to_dir.get() < 0) return errno_code(-to_dir.get());
    return ::renameat(from_dir.get(), last_name(from).c_str(), to_dir.get(), last_name(to).c_str()) == 0
               ? std::error_code{}
               : last_error();
  }

  std::error_code unlink(const fs::path& path) override {
    const Place place = place_of(path);
    if (!place.beneath) return ::unlink(path.c_str()) == 0 ? std::error_code{} : last_error();
    Fd dir(open_parent(place));
    if (dir.get() < 0) return errno_code(-dir.get());
    return ::unlinkat(dir.get(), last_name(path).c_str(), 0) == 0 ? std::error_code{} : last_error();
  }

  std::error_code sync_folder(const fs::path& dir) override {
    Fd fd(open_place(place_of(dir), O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) return errno_code(-fd.get());
    return sync_fd(fd.get());
  }

  std::error_code make_folders(const fs::path& dir) override {
    const Place place = place_of(dir);
    if (place.beneath) {
      const RootHandle* root = handle_of(place);
      return root ? make_beneath(*root, place.beneath->rel) : errno_code(EBADFD);
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    return ec;
  }

  std::expected<std::unique_ptr<Folder>, std::error_code> open_folder(const fs::path& dir, bool create) override {
    if (create) {
      if (auto ec = make_folders(dir)) return std::unexpected(ec);
    }
    const int fd = open_place(place_of(dir), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::unexpected(errno_code(-fd));
    return std::make_unique<RealFolder>(fd);
  }

  std::error_code remove_folder(const fs::path& dir) override {
    const Place place = place_of(dir);
    if (!place.beneath) return ::rmdir(dir.c_str()) == 0 ? std::error_code{} : last_error();
    Fd parent(open_parent(place));
    if (parent.get() < 0) return errno_code(-parent.get());
    return ::unlinkat(parent.get(), last_name(dir).c_str(), AT_REMOVEDIR) == 0 ? std::error_code{} : last_error();
  }

  std::size_t remove_in_folder(const fs::path& dir, const std::function<bool(std::string_view)>& which) override {
    const int fd = open_place(place_of(dir), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return 0;
    DIR* d = ::fdopendir(fd);
    if (!d) {
      ::close(fd);
      return 0;
    }
    std::size_t removed = 0;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_type == DT_DIR || !which(e->d_name)) continue;
      // Relative to the open folder, so a folder renamed meanwhile cannot redirect it.
      if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    return removed;
  }

  bool root_handles() const override { return true; }

  std::expected<std::unique_ptr<HeldLock>, std::string> lock_workspace_file(const OpenedWorkspace& ws) override {
    const fs::path sys = system_dir(ws.root());
    const fs::path file = write_lock_path(ws.root());
    const auto errno_reason = [&](const char* what) {
      return std::string("无法") + what + "写锁 " + text::path_to_text(file) + ": " +
             std::error_code(errno, std::generic_category()).message();
    };
    const RootHandle* root = ws.handle();
    if (!root) {
      errno = EBADFD;
      return std::unexpected(errno_reason("打开"));
    }
    // `.system` is made and opened from the opened root's handle, and the lock file
    // in the folder so opened: a `.system` swapped for a link meanwhile gets no
    // lock file, and a root whose path now leads elsewhere still gets its own.
    if (const auto ec = make_beneath(*root, std::string(kSystemDir))) {
      if (leads_out(ec)) return std::unexpected(write_refusal(ws, sys).detail);
      errno = ec.value();
      return std::unexpected(errno_reason("创建"));
    }
    const int opened = open_beneath(*root, kSystemDir, O_RDONLY | O_DIRECTORY);
    if (opened < 0) {
      if (opened == -EXDEV) return std::unexpected(write_refusal(ws, sys).detail);
      errno = -opened;
      return std::unexpected(errno_reason("打开"));
    }
    const Fd dir(opened);
    constexpr const char* kName = "write.lock";
    // A few rounds at most: each one that does not end means another holder replaced
    // the file meanwhile, which happens once per planted entry.
    for (int round = 0; round < 8; ++round) {
      FlockStep failed = FlockStep::None;
      const int fd = open_flocked_at(dir.get(), kName, 0666, failed);
      if (fd < 0) {
        // ELOOP: a link (never followed); EISDIR: a folder; NotRegular: a pipe or the like.
        const bool odd = failed == FlockStep::NotRegular ||
                         (failed == FlockStep::Open && (errno == ELOOP || errno == EISDIR || errno == ENXIO));
        if (odd) {
          if (clear_lock_place(dir.get(), kName, file)) continue;
          return std::unexpected("无法替换写锁 " + text::path_to_text(file) + "（不是普通文件）");
        }
        return std::unexpected(errno_reason(failed == FlockStep::Open ? "打开" : "锁定"));
      }
      // The holder writes its pid into the file, so the file must be this folder's
      // own: one with a second name (a hard link planted there) is replaced, never
      // written. Whoever locked the old file meanwhile sees that the name now leads
      // elsewhere and opens it again.
      struct stat st {};
      struct stat named {};
      if (::fstat(fd, &st) != 0 || ::fstatat(dir.get(), kName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
        ::close(fd);
        continue;
      }
      if (st.st_nlink > 1) {
        disk_logger()->warn("[storage] the write lock {} has another name; replacing it", text::path_to_text(file));
        const bool gone = ::unlinkat(dir.get(), kName, 0) == 0;
        ::close(fd);
        if (!gone) return std::unexpected(errno_reason("替换"));
        continue;
      }
      return std::make_unique<RealLock>(fd);
    }
    return std::unexpected("写锁 " + text::path_to_text(file) + " 不断被替换，无法取得");
  }
};

}  // namespace

int open_flocked(const fs::path& file, unsigned mode, FlockStep& failed) {
  return open_flocked_at(AT_FDCWD, file.c_str(), mode, failed);
}

int open_flocked_at(int dir, const char* name, unsigned mode, FlockStep& failed) {
  const int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    failed = FlockStep::Open;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    failed = FlockStep::NotRegular;
    return -1;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    errno = e;
    failed = FlockStep::Lock;
    return -1;
  }
  failed = FlockStep::None;
  return fd;
}

Disk& real_disk() {
  static RealDisk d;
  return d;
}

Disk::Disk() : id_([] {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}()) {}


bool Disk::exists(const fs::path& path) {
  FileInfo info;
  // A link that leads out of its workspace names something too: reading it is
  // then refused, naming the file.
  const auto ec = stat(path, info, true);
  return !ec || leads_out(ec);
}
bool Disk::is_folder(const fs::path& path) {
  FileInfo info;
  return !stat(path, info, true) && info.kind == EntryKind::Folder;
}
bool Disk::is_file(const fs::path& path) {
  FileInfo info;
  return !stat(path, info, true) && info.kind == EntryKind::File;
}
bool Disk::entry_exists(const fs::path& path) {
  FileInfo info;
  return !stat(path, info, false);
}

namespace {

// A file read whole, for a disk without ranged reads.
class WholeFile final : public ReadableFile {
 public:
  explicit WholeFile(std::string data) : data_(std::move(data)) {}
  std::uint64_t size() const override { return data_.size(); }
  std::error_code read_at(std::uint64_t offset, std::size_t length, std::string& out) override {
    if (offset < data_.size()) out.append(std::string_view(data_).substr(offset, length));
    return {};
  }

 private:
  std::string data_;
};

}  // namespace

namespace {

// A folder of a disk without folder handles: each step goes by path.
class PathFolder final : public Folder {
 public:
  PathFolder(Disk& disk, fs::path dir) : disk_(disk), dir_(std::move(dir)) {}
  std::expected<std::unique_ptr<WritableFile>, std::error_code> create_new(std::string_view name,
                                                                            FileMode mode) override {
    return disk_.create_new(dir_ / std::string(name), mode);
  }
  std::error_code rename(std::string_view from, std::string_view to, bool replace) override {
    const fs::path target = dir_ / std::string(to);
    FileInfo info;
    if (!replace && !disk_.stat(target, info, false)) return std::make_error_code(std::errc::file_exists);
    return disk_.rename(dir_ / std::string(from), target);
  }
  std::error_code unlink(std::string_view name) override { return disk_.unlink(dir_ / std::string(name)); }
  std::error_code sync() override { return disk_.sync_folder(dir_); }
  std::error_code stat(std::string_view name, FileInfo& out) override {
    return disk_.stat(dir_ / std::string(name), out, false);
  }

 private:
  Disk& disk_;
  fs::path dir_;
};

}  // namespace

std::error_code Disk::for_each_entry(const fs::path& dir, const std::function<void(std::string_view, EntryKind)>& visit) {
  std::vector<DirEntry> entries;
  if (auto ec = list(dir, entries)) return ec;
  for (const auto& e : entries) visit(e.name, e.kind);
  return {};
}

std::expected<std::unique_ptr<Folder>, std::error_code> Disk::open_folder(const fs::path& dir, bool create) {
  if (create) {
    if (auto ec = make_folders(dir)) return std::unexpected(ec);
  }
  FileInfo info;
  if (auto ec = stat(dir, info, true)) return std::unexpected(ec);
  if (info.kind != EntryKind::Folder) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  return std::make_unique<PathFolder>(*this, dir);
}

StorageResult<bool> Disk::read_into(const fs::path& path, std::string& out) {
  auto data = read(path);
  if (!data) return std::unexpected(data.error());
  if (!data->has_value()) return false;
  out = std::move(**data);
  return true;
}

StorageResult<std::unique_ptr<ReadableFile>> Disk::open_read(const fs::path& path) {
  auto data = read(path);
  if (!data) return std::unexpected(data.error());
  if (!data->has_value()) return std::unique_ptr<ReadableFile>();
  return std::make_unique<WholeFile>(std::move(**data));
}

std::vector<DirEntry> Disk::entries(const fs::path& dir) {
  std::vector<DirEntry> out;
  (void)list(dir, out);
  return out;
}

std::string kind_text(EntryKind kind) {
  switch (kind) {
    case EntryKind::Folder: return "是目录";
    case EntryKind::Pipe: return "是命名管道";
    case EntryKind::Device: return "是设备文件";
    case EntryKind::Socket: return "是套接字";
    default: return "不是普通文件";
  }
}

}  // namespace tesselog::storage
