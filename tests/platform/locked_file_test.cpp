#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/locked_file.h"
#include "testkit/temp_folder.h"

namespace kestrune {
namespace {

// A group other than the process's own that it may give its files: any one for root, else one of
// its supplementary groups; none when it has none.
bool OtherGroup(gid_t& group) {
  if (::geteuid() == 0) {
    group = ::getegid() + 4242;
    return true;
  }
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(
      static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (gid_t candidate : groups) {
    if (candidate != ::getegid()) {
      group = candidate;
      return true;
    }
  }
  return false;
}

// A ledger on a share is written by several accounts: a file the lock creates is shared with its
// folder's group, even under a umask that would keep the group from writing, and a file that was
// there keeps its mode.
TEST(LockedFile, ACreatedFileIsSharedWithTheFoldersGroupOnly) {
  gid_t group = 0;
  if (!OtherGroup(group)) GTEST_SKIP() << "the process belongs to no second group";
  testkit::TempFolder folder;
  ASSERT_EQ(::chown(folder.Path().c_str(), static_cast<uid_t>(-1), group), 0);
  const mode_t umask = ::umask(022);
  {
    LockedFile created(folder.File("ledger.csv"), LockedFile::Access::Exclusive, 0);
    ASSERT_TRUE(created.IsOpen()) << created.Error();
  }
  testkit::WriteFileText(folder.File("old.csv"), "");
  ::chmod(folder.File("old.csv").c_str(), 0600);
  {
    LockedFile existing(folder.File("old.csv"), LockedFile::Access::Exclusive, 0);
    ASSERT_TRUE(existing.IsOpen()) << existing.Error();
  }
  ::umask(umask);

  struct stat info;
  ASSERT_EQ(::stat(folder.File("ledger.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(info.st_gid, group);
  ASSERT_EQ(::stat(folder.File("old.csv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace kestrune
#endif
