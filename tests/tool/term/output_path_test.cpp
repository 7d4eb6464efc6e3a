/*
 * Checks how find_output_place turns an output path into an already open descriptor or a file on
 * disk. The tests build real files, links and folders in a scratch directory of their own, so they
 * share nothing but the process's open descriptors. A successful result carries a descriptor and a
 * file, and a failed one carries an error text that is compared word for word. The expected texts
 * and the /proc paths are those of Linux.
 */
#include "main/term/output_path.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.hpp"

namespace hueloom {
namespace {

using testing::ScratchDir;

// Must differ from the user who runs the tests, or a link given to this id would count as that
// user's own.
constexpr uid_t other_user = 12345;

TEST(OutputPlace, DescriptorsAreReadFromTheirSpelling) {
  const ScratchDir dir;
  ASSERT_EQ(::symlink("/dev/stderr", dir.path("to-stderr").c_str()), 0);
  // Built at run time because the process id changes with each run; it names the same descriptor
  // as /proc/self/fd/1.
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/1";
  struct Case {
    std::string path;
    int descriptor;
  };
  // The path with ".." and "." and the link in the scratch folder show that a path need not be
  // spelled like a known name: it counts by where it leads.
  const Case cases[] = {
      {"-", 1},
      {"/dev/stdout", 1},
      {"/dev/stderr", 2},
      {"/dev/fd/1", 1},
      {"/dev/fd/2", 2},
      {"/proc/self/fd/2", 2},
      {own, 1},
      {"/dev/../dev/./stdout", 1},
      {dir.path("to-stderr"), 2},
  };
  for (const Case& c : cases) {
    const auto place = find_output_place(c.path);
    ASSERT_TRUE(place) << c.path << ": " << place.error();
    EXPECT_EQ(place->descriptor, c.descriptor) << c.path;
  }
}

TEST(OutputPlace, DescriptorMustBeOpenForWriting) {
  const ScratchDir dir;
  // This descriptor is open, so only its access mode can be the reason for refusing it.
  const int read_only = ::open(dir.write("in", "x").c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  const auto closed = find_output_place("/dev/fd/987");
  // Has to be looked up before the close below; afterwards this would only repeat the closed case.
  const auto unwritable = find_output_place("/dev/fd/" + std::to_string(read_only));
  ::close(read_only);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Bad file descriptor (os error 9)");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "Bad file descriptor (os error 9)");
}

TEST(OutputPlace, LinksLeadToTheFileBehindThem) {
  const ScratchDir dir;
  const std::string file = dir.write("file.txt", "x");
  // The scratch folder may itself lie behind a link, so the expected path is resolved too.
  const std::string real = std::filesystem::canonical(file).string();
  ASSERT_EQ(::symlink("file.txt", dir.path("relative").c_str()), 0);
  // Two hops: absolute leads to relative, which leads to file.txt. A relative target counts from
  // the folder that holds the link, which is why sub/up needs "../".
  ASSERT_EQ(::symlink(dir.path("relative").c_str(), dir.path("absolute").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.path("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../file.txt", dir.path("sub/up").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.path("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop-b", dir.path("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.path("loop-b").c_str()), 0);
  struct Case {
    std::string path;
    std::string file;  // the place's file, or the error
    bool ok;
  };
  // An empty file with ok set stands for a path with nothing behind it yet, and neither a missing
  // folder nor a dangling link is an error at this stage. A trailing slash after a regular file is
  // one.
  const Case cases[] = {
      {file, real, true},
      {dir.path("absolute"), real, true},
      {dir.path("sub/up"), real, true},
      {dir.path("sub/../relative"), real, true},
      {dir.path("new.txt"), "", true},
      {dir.path("no-folder/new.txt"), "", true},
      {dir.path("dangling"), "", true},
      {dir.path("file.txt/"), "Not a directory (os error 20)", false},
      {dir.path("loop-a"), "Too many levels of symbolic links (os error 40)", false},
  };
  for (const Case& c : cases) {
    const auto place = find_output_place(c.path);
    // Stops at a mismatch, because the next line reads either the place or the error depending on
    // c.ok.
    ASSERT_EQ(place.has_value(), c.ok) << c.path;
    EXPECT_EQ(c.ok ? place->file : place.error(), c.file) << c.path;
    if (c.ok) {
      EXPECT_EQ(place->descriptor, -1) << c.path;
    }
  }
}

// The kernel's protected_symlinks rule: in a sticky, world-writable folder
// a link is followed only when this user or the folder's owner owns it.
TEST(OutputPlace, LinksInStickySharedFoldersNeedATrustedOwner) {
  const ScratchDir dir;
  const std::string victim = dir.write("victim", "x");
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  };
  const uid_t me = ::geteuid();
  // Only the first row meets all conditions for refusal; each other row changes one. 01777 is
  // sticky and writable by others, 0777 lacks the sticky bit, and 01775 lacks write permission for
  // others.
  const Case cases[] = {
      {"another user's link in my sticky folder", 01777, me, other_user, false},
      {"the folder owner's link", 01777, other_user, other_user, true},
      {"my link in another user's sticky folder", 01777, other_user, me, true},
      {"another user's link, folder not sticky", 0777, me, other_user, true},
      {"another user's link, folder not world-writable", 01775, me, other_user, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string folder = dir.path("shared" + std::to_string(n++));
    const std::string link = folder + "/out.json";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    // lchown changes the link itself, where chown would change the victim behind it. A group of -1
    // leaves the group alone. Giving files away needs privileges, so an ordinary user skips the
    // test here at the first row.
    if (::lchown(link.c_str(), c.link_owner, static_cast<gid_t>(-1)) != 0 ||
        ::chown(folder.c_str(), c.folder_owner, static_cast<gid_t>(-1)) != 0) {
      GTEST_SKIP() << "cannot give files to another user: " << std::strerror(errno);
    }
    // The mode is set with chmod because mkdir's mode is cut down by the umask, which could remove
    // the very write bit under test.
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    const auto place = find_output_place(link);
    ASSERT_EQ(place.has_value(), c.followed) << c.what;
    if (c.followed) {
      EXPECT_EQ(place->file, std::filesystem::canonical(victim).string()) << c.what;
    } else {
      // Only the folder is resolved for the expected text; resolving the whole link would give the
      // victim's path.
      EXPECT_EQ(place.error(), "not following the symbolic link " + std::filesystem::canonical(folder).string() +
                                   "/out.json, which is in a sticky, world-writable folder and belongs to neither "
                                   "this user nor the folder's owner")
          << c.what;
    }
  }
}

}  // namespace
}  // namespace hueloom
