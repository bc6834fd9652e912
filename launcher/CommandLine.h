#pragma once

// What the launcher's command line asks for.
struct LauncherOptions
{
    bool mEnableLogging = false;
    int mLogLevel = 0; // Debug
};

// Reads the arguments from index 1 on: "-enablelogging" and "-loglevel <level name>", the
// switches with case, the level name in any case. Any other argument is reported on standard
// output and skipped. Returns false, after its message on standard output, when "-loglevel"
// has no value or a value that is no level name: the program must then end.
bool gpReadCommandLine(int argc, const char *const *argv, LauncherOptions &aOptions);
