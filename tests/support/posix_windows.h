#pragma once

// The few POSIX calls that the shared test fixtures make (a temporary folder, the variables of
// a test's home), for the Windows test programs, which get this header ahead of every source.

// The signal that ends a child at once, for the tests of the host's children under wine: the
// Windows C runtime names SIGTERM but not this one.
#define SIGKILL 9

extern "C" {
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
char* mkdtemp(char* pattern);
// Windows has no account that reads past a file's access list, as root does: never 0.
int geteuid(void);
}
