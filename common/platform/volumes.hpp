#pragma once
// Removable volumes: the mounted drives a device in storage mode shows up as.

#include <functional>
#include <string>
#include <vector>

namespace quintar::platform {

// The root folders of the mounted removable volumes, in mount order. False when the system
// lists no mounts at all (the mount table cannot be read).
bool removable_volumes(std::vector<std::string> &roots);

// The removable mount points of a mount table in /proc/self/mounts form: volumes mounted under
// /media/ or /run/media/ (where desktops mount removable drives), octal escapes decoded.
std::vector<std::string> removable_mount_points(const std::string &mount_table);

// Tests replace the listing with their own folders; an empty function restores the system's.
void set_volume_lister(std::function<bool(std::vector<std::string> &)> lister);

} // namespace quintar::platform
