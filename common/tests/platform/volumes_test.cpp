/*
 * Checks removable-volume discovery two ways: by parsing a mount table given as text, and through
 * the replaceable lister hook that removable_volumes consults before it reads the system's own
 * table.
 */
#include "common/platform/volumes.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Volumes, RemovableMountPointsFromAMountTable)
{
  // Only the mounts under /media/ and /run/media/ are expected back, and the \040 escape comes
  // back as a space. /mediadata shares the prefix text but not the directory, and the malformed
  // last line is skipped.
  const std::string table = "/dev/sda1 / ext4 rw 0 0\n"
                            "/dev/sdb1 /media/user/CAM\\040DRIVE vfat rw 0 0\n"
                            "tmpfs /run/user/1000 tmpfs rw 0 0\n"
                            "/dev/sdc1 /run/media/user/LOGS exfat rw 0 0\n"
                            "/dev/sdd1 /mediadata ext4 rw 0 0\n"
                            "broken\n";
  EXPECT_EQ(quintar::platform::removable_mount_points(table),
            (std::vector<std::string>{"/media/user/CAM DRIVE", "/run/media/user/LOGS"}));
}

TEST(Volumes, TestsReplaceTheListing)
{
  quintar::platform::set_volume_lister([](std::vector<std::string> &roots) {
    roots = {"/tmp/x"};
    return true;
  });
  std::vector<std::string> roots;
  EXPECT_TRUE(quintar::platform::removable_volumes(roots));
  EXPECT_EQ(roots, (std::vector<std::string>{"/tmp/x"}));
  // Passing nullptr restores the default lister, which must then succeed on the real mount table.
  quintar::platform::set_volume_lister(nullptr);
  roots.clear();
  EXPECT_TRUE(quintar::platform::removable_volumes(roots)) << "this system has a mount table";
}

} // namespace
