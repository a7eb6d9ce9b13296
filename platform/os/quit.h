#pragma once
// The system's requests that the program end: SIGTERM, SIGHUP (the session ends) and SIGINT (Ctrl+C in a
// terminal). The handler only writes a byte to a pipe; the program answers from its event loop.

// Catches the three signals from now on and returns the descriptor that turns readable once one of them
// has arrived. A signal that was ignored when the program started (under nohup, say) stays ignored. -1
// when no pipe can be made: the signals then keep their default action. Later calls return the same
// descriptor.
int WatchQuitRequests();

// Reads away the requests that have arrived; true when there was at least one.
bool TakeQuitRequests(int fd);
