#pragma once

#include <QProcess>

// The client's process object. The client runs in a session of its own, so that what ends the
// launcher's terminal or process group (Ctrl+C, a hang-up, a signal to the group) does not
// reach it, and with the signal settings of a new program: the termination signals that the
// launcher keeps blocked unblocked, SIGPIPE that it ignores at its default. It inherits
// standard input, output and error, and no other descriptor of the launcher's.
// Everything else (program, arguments, working folder, channels) is as QProcess sets it.
class ClientProcess : public QProcess
{
    Q_OBJECT

public:
    using QProcess::QProcess;

protected:
    // Runs in the forked child just before the client's program is executed.
    void setupChildProcess() override;
};
