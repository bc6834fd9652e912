#pragma once

// Runs in a new child process just before it runs its program (QProcess::setupChildProcess):
// - the child leaves the parent's terminal and process group, so that what ends those (Ctrl+C,
//   a hang-up, a signal to the group) does not reach it;
// - what TerminationSignals changed in the parent is undone: the child starts with the
//   settings of a new program;
// - the child inherits standard input, output and error and nothing else the parent holds
//   open, whoever opened it (the parent's own parent, a library in another thread just now).
// Only async-signal-safe calls: the child may be a copy of a process with many threads.
void gpSetUpChildProcess();
