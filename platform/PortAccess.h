#pragma once
// Who else holds a serial port, and why this user may not open one.
//
// Holders, in the order they are looked for:
//  - a UUCP lock file LCK..<name> in the lock folders (/run/lock, /var/lock), <name> the
//    base name of the path as given, of the device behind it, or of a link in
//    <dev>/serial/by-id to it (PortInfo.h's roots). It holds the PID in ASCII
//    (HDB style, "      4242\n") or as a 4-byte binary int. The lock is live while that
//    process runs; a stale one (no such process) or an unreadable one blocks nothing.
//  - an flock on the device (picocom, tio, a second terminal): /proc/locks names the PID.
//  - a process that has the device open (TIOCEXCL holders): /proc/<pid>/fd, as far as
//    this user may look.
// The holder's name is /proc/<pid>/comm. The variable PLATFORM_LOCK_DIRS (folders
// separated by ':') moves the lock folders, for tests only.
//
// Groups: the device's group is read from its mode bits' owner (st_gid), named from the
// group file; the user's membership is what the group file says now, the session's is
// what this process carries (getgroups), which a new membership reaches only at the next
// login.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct PortHolder {
    pid_t pid = 0; // 0: nobody found
    std::string name;
    explicit operator bool() const { return pid > 0; }
};

std::vector<std::string> lockDirs();

// The live UUCP lock of path, if any.
PortHolder uucpLockHolder(const std::string& path,
                          const std::vector<std::string>& dirs = lockDirs());

// Whoever holds path by any of the roads above; empty when nobody can be found.
PortHolder portHolder(const std::string& path, const std::vector<std::string>& dirs = lockDirs());

// "Busy: /dev/ttyACM0 (minicom, PID 4242)", or "Busy: /dev/ttyACM0" when the holder
// cannot be found. The device is named as given.
std::string busyText(const std::string& device, const std::vector<std::string>& dirs = lockDirs());

struct GroupAccess {
    gid_t gid = 0;
    std::string group;        // "dialout"; the number when the group file does not name it
    bool member = false;      // the group file lists the user, or it is the user's own group
    bool inSession = false;   // this process carries the group
    bool groupMayOpen = true; // the device's mode lets its group read and write
};

GroupAccess groupAccess(gid_t gid, const std::string& groupFile = "/etc/group");
// The group of the device at path (links followed); no group named when it cannot be read.
GroupAccess deviceGroupAccess(const std::string& path, const std::string& groupFile = "/etc/group");

// What the user does about a refused port: "Add your user to the group dialout and log
// in again", or, already a member, "Log in again: this session started before your user
// joined the group dialout". Empty when the group would not help: the session has it, or
// the device's mode shuts the group out too (the refusal has another cause).
std::string permissionHint(const GroupAccess& access);

} // namespace platform
