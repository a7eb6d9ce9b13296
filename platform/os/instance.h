#pragma once
// The single-copy check: one lock per executable name and user, held for the life of the process.
#include <cstdint>
#include <string>

struct InstanceLock {
    bool alreadyRunning;    // another live process holds the lock
    std::int32_t holderPid; // the holder's process ID as it wrote it; 0 when unknown
};

// Takes an exclusive lock on a file named after the executable's file name, upper-cased and cut before
// its first dot ("VESMENU"), in the first usable one of the user's private folders: $XDG_RUNTIME_DIR, then
// "vesmenu" in the user's own cache folder ($XDG_CACHE_HOME, else ~/.cache), then /tmp/vesmenu-<uid>; the
// last two are made with mode 0700. A folder is usable only when it belongs to this user, is closed to group
// and others and is no link, and the lock file in it is a plain file of this user's; what another user
// planted only moves the lock on to the next place. runtimeDirOverride, when given, is the only place
// tried. The holder writes its process ID into the file and keeps the lock until the process ends,
// however it ends. A second copy gets alreadyRunning and the holder's ID. When no place is usable, the name
// is empty or an I/O error strikes, the answer is alreadyRunning false and the program starts as a first
// copy. Call once, at start-up.
InstanceLock AcquireInstanceLock(const std::string& executablePath,
                                 const std::string& runtimeDirOverride = "");

// The same for the running executable, as /proc/self/exe names it.
InstanceLock AcquireInstanceLock();
