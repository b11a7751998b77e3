#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SimOptions
{
    std::string linkPath; // empty: no symlink
    double period = 3.0; // seconds between input toggles, 0 = never
    std::optional<bool> once; // send this one report, then exit
    double delay = 0.5; // settle time after the line is opened
    std::uint64_t floodBytes = 0; // 0 = no flood
    std::uint64_t reportEvery = 0; // 0 = no reports inside the flood
    double stall = 0.0; // seconds not reading after first open; inf = never read
};

struct ParsedOptions
{
    enum class Action { Run, Help, Fail };
    Action action = Action::Run;
    SimOptions options;
    std::string error; // Fail only
};

ParsedOptions parseOptions(const std::vector<std::string> &args);
std::string usageText();
