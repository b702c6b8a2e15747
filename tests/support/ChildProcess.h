#pragma once

// A program run by a test, with its standard streams on pipes: what it prints is collected
// while it runs, a test can wait for a line of it, ask it to stop as a user would, and read its
// exit code. One interface, two implementations: posix_spawn with poll, and CreateProcessW
// with a reader thread per stream.

#ifdef _WIN32
#include "ChildProcessWindows.h"
#else
#include "ChildProcessPosix.h"
#endif
