#pragma once
// One snapshot of the system's processes as text rows: "%5d|path" per process, the path being the program
// module's whole path, whatever its length and whatever it holds ("|" included), or "?" when the system has
// none for it.
#include <cstdint>
#include <functional>

#include "platform/classlib/strings.h"

// Appends one row per process to the list, in the order the system reports them; never removes any. True
// when the query succeeded, even with no row; false when it failed (a table too large for the buffer is
// asked for again with a larger one first), and then the list is untouched.
bool BuildProcessList(TStrings& list);

// The query to call instead of DosQuerySysState, so tests can hand the walk any buffer they like.
using SysStateQuery =
    std::function<std::uint32_t(std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                                std::uint32_t tid, void* buffer, std::uint32_t size)>;
bool BuildProcessList(TStrings& list, const SysStateQuery& query);
