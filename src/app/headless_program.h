#pragma once

// The headless program, relaypaneld, installed beside relaypanel: it runs
// the panel without linking any window system, so a service maps none.
inline constexpr char headlessProgramName[] = "relaypaneld";

// Replaces this process with the headless program on the same command line
// (the pid, the environment and the open files stay: a service manager and
// a journal stream see no change). Returns only when that fails, with the
// exit status, having said why on stderr.
int runHeadlessProgram(char *argv[]);
