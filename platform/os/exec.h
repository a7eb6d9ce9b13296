#pragma once
// Starting a program as a process of its own.
#include <cstdint>

struct ResultCodes {
    std::uint32_t terminationCode;
    std::uint32_t resultCode;
};

// The only execution flag accepted: the new process runs on by itself and the caller never waits for it.
inline constexpr std::uint32_t kExecAsync = 1;

// Keeps the environment as it stands now for every program started later: what the process sets for
// itself afterwards (the display platform it picks, say) is its own and does not reach them, and neither
// do the one-time tokens of the process's own start, DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN. Every
// other variable is kept exactly as it stands. Call first thing at start-up; until it is called, a started
// program gets the environment as it stands then.
void KeepStartEnvironment();

// Starts programName with the arguments of startBlock ("path\0argument\0\0" or "path\0\0"): the path
// becomes argv[0] and the argument, when there is one, argv[1] exactly as it stands, never split or
// read by a shell. The new process gets the environment the caller was started with (environment must be
// null; see KeepStartEnvironment) and its standard streams, but no other open descriptor, and starts with
// default signal dispositions and an empty signal mask. It stays in the caller's session, so it lives on when
// the caller ends. Returns 0 when the process was started, otherwise an errno value (ENOENT, 2, for a missing
// program; EACCES, 13, for one that is not executable; EINVAL for an execution flag other than kExecAsync, a
// null start block or program name, or a non-null environment). On success resultCodes, when given, holds the
// new process's ID as terminationCode and 0 as resultCode, since an asynchronous start has no end to
// report yet. The failing-module buffer is not used.
// The ended process is reaped through the calling thread's Qt event loop when it has one, otherwise by
// a waiting thread, so it never lingers as a zombie.
std::uint32_t DosExecPgm(char* failingModule, std::uint32_t failingModuleSize, std::uint32_t execFlag,
                         const char* startBlock, const char* environment, ResultCodes* resultCodes,
                         const char* programName);
