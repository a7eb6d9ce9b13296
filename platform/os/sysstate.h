#pragma once
// The system-state query: one snapshot of the running processes and their program modules, written as linked
// records into the caller's buffer. Built from /proc.
//
// Pointers in the records are 32-bit offsets from the buffer's start; 0 means none. Numbers are
// little-endian. The buffer holds, in this order:
//   the pointer record at offset 0;
//   per process, a process record followed by its thread record; after the last one a record of type 0;
//   a chain of module records, one per distinct program path, each with its NUL-terminated path behind it.
// Module names are the kernel's: whole, fully resolved paths. A process whose program cannot be read
// carries module handle 0, which no module record has.
#include <cstdint>
#include <optional>
#include <string>

// Entity selection: process and module information are what this query supplies.
inline constexpr std::uint32_t kQsProcessEntity = 0x0001;
inline constexpr std::uint32_t kQsModuleEntity = 0x0004;

// Pointer record.
inline constexpr std::uint32_t kQsFirstProcessField = 4;
inline constexpr std::uint32_t kQsFirstModuleField = 20;
inline constexpr std::uint32_t kQsPointerRecordSize = 24;

// Process record. The process ID field is 32 bits wide: Linux IDs run past 65535.
inline constexpr std::uint32_t kQsProcessType = 1;
inline constexpr std::uint32_t kQsTypeField = 0;
inline constexpr std::uint32_t kQsThreadsField = 4;
inline constexpr std::uint32_t kQsProcessIdField = 8;
inline constexpr std::uint32_t kQsModuleHandleField = 24; // 16 bits
inline constexpr std::uint32_t kQsProcessRecordSize = 32;

// Thread record.
inline constexpr std::uint32_t kQsThreadType = 256;
inline constexpr std::uint32_t kQsThreadRecordSize = 28;

// Module record.
inline constexpr std::uint32_t kQsNextModuleField = 0;
inline constexpr std::uint32_t kQsHandleField = 4; // 16 bits
inline constexpr std::uint32_t kQsNameField = 20;
inline constexpr std::uint32_t kQsModuleRecordSize = 24;

// Returns 0, or the errno of the failure: EINVAL for a selection other than every process with modules at
// level 0, ENOBUFS when the records do not fit into `size` bytes (a larger buffer may hold them), EOVERFLOW
// when there are more distinct program paths than 16-bit module handles. Nothing is written past `size`.
std::uint32_t DosQuerySysState(std::uint32_t entity, std::uint32_t level, std::uint32_t pid,
                               std::uint32_t tid, void* buffer, std::uint32_t size);
// The same over another /proc tree, so tests can hand it a fixture.
std::uint32_t DosQuerySysState(const std::string& procRoot, std::uint32_t entity, std::uint32_t level,
                               std::uint32_t pid, std::uint32_t tid, void* buffer, std::uint32_t size);

// A program path in the form the module records would name that file: every symbolic link, ".", ".." and
// repeated "/" resolved, a relative path taken from the current directory. Nothing when there is no such
// file (or it cannot be reached).
std::optional<std::string> ModulePathOf(const std::string& programPath);
