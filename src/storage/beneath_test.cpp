// The workspace's own places are opened from its root and never lead out: the same
// table on the real disk (the kernel's resolution and the component walk older
// kernels get), the in-memory disk and the fault injector in front of it.
#include "storage/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "storage/disk.h"
#include "storage/faults.h"
#include "storage/inside.h"
#include "storage/memory_disk.h"
#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::storage {
namespace {

enum class Kind { Kernel, Walk, Memory, Faults };

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::Kernel: return "RealDiskKernelResolution";
    case Kind::Walk: return "RealDiskComponentWalk";
    case Kind::Memory: return "MemoryDisk";
    case Kind::Faults: return "FaultDiskOverMemory";
  }
  return "";
}

// A workspace and a folder outside it, on the disk under test.
class World {
 public:
  explicit World(Kind kind) : kind_(kind) {
    if (kind == Kind::Kernel || kind == Kind::Walk) {
      real_ws_ = std::make_unique<testing::TempDir>();
      real_out_ = std::make_unique<testing::TempDir>();
      ws_ = real_ws_->path();
      out_ = real_out_->path();
      use_component_walk_for_testing(kind == Kind::Walk);
    } else {
      mem_ = std::make_unique<MemoryDisk>();
      if (kind == Kind::Faults) faults_ = std::make_unique<faults::FaultDisk>(*mem_);
      use_ = std::make_unique<DiskScope>(faults_ ? static_cast<Disk&>(*faults_) : *mem_);
      ws_ = "/ws";
      out_ = "/outside";
      (void)use_disk().make_folders(ws_);
      (void)use_disk().make_folders(out_);
      // As a command opens it (a real folder is opened by its TempDir).
      auto opened = OpenedWorkspace::open(ws_, use_disk());
      EXPECT_TRUE(opened);
      if (opened) held_ = std::make_unique<WorkspaceScope>(std::move(*opened));
    }
  }
  ~World() { use_component_walk_for_testing(false); }

  const fs::path& ws() const { return ws_; }
  const fs::path& out() const { return out_; }
  bool real() const { return !mem_; }
  // The disk the world is on.
  Disk& use_disk() const {
    if (faults_) return *faults_;
    if (mem_) return *mem_;
    return real_disk();
  }

  void put(const fs::path& path, const std::string& bytes) {
    if (mem_) {
      mem_->put(path, bytes);
    } else {
      testing::write_file(path, bytes);
    }
  }
  void link(const fs::path& at, const fs::path& target) {
    if (mem_) {
      mem_->put_link(at, target);
    } else {
      fs::create_directories(at.parent_path());
      fs::create_symlink(target, at);
    }
  }
  // Every file below `dir` with its content.
  std::map<std::string, std::string> files_below(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (mem_) {
      for (const auto& [path, bytes] : mem_->files(dir)) out[path.lexically_relative(dir).string()] = bytes;
      return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_regular_file() && !e.is_symlink()) out[e.path().lexically_relative(dir).string()] = testing::read_file(e.path());
    }
    return out;
  }

 private:
  Kind kind_;
  std::unique_ptr<testing::TempDir> real_ws_, real_out_;
  std::unique_ptr<MemoryDisk> mem_;
  std::unique_ptr<faults::FaultDisk> faults_;
  std::unique_ptr<DiskScope> use_;
  std::unique_ptr<WorkspaceScope> held_;
  fs::path ws_, out_;
};

class Beneath : public ::testing::TestWithParam<Kind> {};

// A place that leads out by a link: every write, removal, listing and read through
// it is refused, and the folder outside keeps what it held.
TEST_P(Beneath, NothingPassesALinkThatLeadsOut) {
  struct Case {
    std::string name;
    std::string linked;  // the workspace's place made a link to the outside folder
    bool relative;       // the link climbs out with "..", else names the folder outright
  };
  const std::vector<Case> cases = {
      {".system links out", ".system", false},
      {".system/goals links out", ".system/goals", false},
      {"the month folder links out", "2024/05", false},
      {"the year folder links out", "2024", false},
      {"a relative link climbs out", ".system/goals", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(GetParam());
    const fs::path outside = w.out();
    w.put(outside / "decoy.md", "outside");
    w.put(outside / "x" / "deeper.md", "outside");
    // From `.system`, two steps up leave the workspace.
    w.link(w.ws() / c.linked, c.relative ? fs::path("../..") / w.out().filename() : w.out());
    const auto before = w.files_below(outside);
    const fs::path place = w.ws() / c.linked;

    auto written = write_file_atomic(place / "new.md", "mine");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text().find("拒绝写入工作区之外: " + c.linked), std::string::npos) << "[" << written.error().text() << "]";
    EXPECT_FALSE(write_file_atomic(place / "x" / "made.md", "mine"));
    EXPECT_FALSE(make_folders(place / "sub"));
    EXPECT_FALSE(remove_file(place / "decoy.md"));
    EXPECT_FALSE(set_aside(place / "decoy.md", "bad"));
    auto read = read_file_if_exists(place / "decoy.md");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().text().find("拒绝读取指向工作区之外的链接: " + c.linked + "/decoy.md"), std::string::npos)
        << read.error().text();
    std::vector<DirEntry> listed;
    EXPECT_TRUE(w.use_disk().list(place, listed));
    EXPECT_TRUE(listed.empty());
    FileInfo info;
    EXPECT_TRUE(leads_out(w.use_disk().stat(place / "decoy.md", info, true)));
    EXPECT_FALSE(folder_readable(w.ws(), place));
    EXPECT_FALSE(check_written_folder(*workspace_in_scope(w.ws()), place));
    EXPECT_EQ(w.files_below(outside), before);
  }
}

// Links that stay inside the workspace keep working, relative or absolute.
TEST_P(Beneath, LinksThatStayInsideKeepWorking) {
  for (const bool absolute : {false, true}) {
    SCOPED_TRACE(absolute ? "absolute link" : "relative link");
    World w(GetParam());
    w.put(w.ws() / "kept-system" / "todos.json", "[]");
    w.put(w.ws() / "kept-month" / "2024-05-01-a.md", "a");
    w.link(w.ws() / ".system", absolute ? w.ws() / "kept-system" : fs::path("kept-system"));
    w.link(w.ws() / "2024" / "05", absolute ? w.ws() / "kept-month" : fs::path("../kept-month"));

    ASSERT_TRUE(write_file_atomic(w.ws() / ".system" / "goals" / "G.md", "# G"));
    auto read = read_file_if_exists(w.ws() / "2024" / "05" / "2024-05-01-a.md");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(**read, "a");
    ASSERT_TRUE(write_file_atomic(w.ws() / "2024" / "05" / "2024-05-02-b.md", "b"));
    auto removed = remove_file(w.ws() / "2024" / "05" / "2024-05-01-a.md");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    const auto kept = w.files_below(w.ws() / "kept-month");
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{"2024-05-02-b.md", "b"}}));
    EXPECT_EQ(w.files_below(w.ws() / "kept-system").at("goals/G.md"), "# G");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDisk, Beneath, ::testing::Values(Kind::Kernel, Kind::Walk, Kind::Memory, Kind::Faults),
                         kind_name);

// A folder swapped for a link between opening it and writing in it: the write lands
// in the folder that was opened, inside the workspace, or nowhere.
TEST(BeneathRealDisk, AFolderSwappedAfterItWasOpenedIsStillTheOneWritten) {
  testing::TempDir ws, out;
  fs::create_directories(ws.path() / ".system");
  auto folder = real_disk().open_folder(ws.path() / ".system", false);
  ASSERT_TRUE(folder);
  fs::rename(ws.path() / ".system", ws.path() / "moved");
  fs::create_directory_symlink(out.path(), ws.path() / ".system");
  auto file = (*folder)->create_new("a.json", FileMode::Normal);
  ASSERT_TRUE(file);
  ASSERT_FALSE((*file)->append("x"));
  ASSERT_FALSE((*file)->close());
  ASSERT_FALSE((*folder)->rename("a.json", "b.json", true));
  EXPECT_TRUE(fs::is_regular_file(ws.path() / "moved" / "b.json"));
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// A new name never replaces an existing one when asked not to.
TEST(BeneathRealDisk, RenameWithoutReplaceKeepsTheExistingFile) {
  testing::TempDir ws;
  testing::write_file(ws.path() / "a", "a");
  testing::write_file(ws.path() / "b", "b");
  auto folder = real_disk().open_folder(ws.path(), false);
  ASSERT_TRUE(folder);
  EXPECT_EQ((*folder)->rename("a", "b", false), std::errc::file_exists);
  EXPECT_EQ(testing::read_file(ws.path() / "b"), "b");
}

}  // namespace
}  // namespace tesselog::storage
