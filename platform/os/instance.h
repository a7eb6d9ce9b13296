#pragma once
// The single-copy check: one lock per executable name and user, held for the life of the process.
#include <cstdint>
#include <string>

struct InstanceLock {
    bool alreadyRunning;    // another live process holds the lock
    std::int32_t holderPid; // the holder's process ID as it wrote it; 0 when unknown
};

// Takes an exclusive lock on a file named after the executable's file name, upper-cased and cut before
// its first dot ("VESMENU"), in the user's runtime folder: runtimeDirOverride when given, else
// $XDG_RUNTIME_DIR, else /tmp/vesmenu-<uid>, which is created with mode 0700. The folder must belong to
// this user and be closed to group and others. The holder writes its process ID into the file and keeps
// the lock until the process ends, however it ends. A second copy gets alreadyRunning and the holder's
// ID. Whenever the lock cannot be tried (unsafe folder, unusable name, I/O error) the answer is
// alreadyRunning false, so the program starts as a first copy. Call once, at start-up.
InstanceLock AcquireInstanceLock(const std::string& executablePath,
                                 const std::string& runtimeDirOverride = "");

// The same for the running executable, as /proc/self/exe names it.
InstanceLock AcquireInstanceLock();
