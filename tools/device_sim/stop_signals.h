#pragma once

// SIGINT, SIGTERM and SIGHUP become a readable descriptor, so the event loop
// ends in an orderly way (removing the link) instead of dying in a handler.
// Also keeps SIGPIPE (a closed log pipe) and SIGTTIN (a background read of
// the terminal) from killing or stopping the program.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    int fd() const;
    // Which signal arrived, 0 if none; consumes what is pending.
    int take();
};
