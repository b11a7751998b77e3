#pragma once

#include <string>

// A symlink with a stable name pointing at the port, so a panel can be set up
// once although the pseudo-terminal's number changes from run to run.
class LineLink
{
public:
    // Replaces an existing symlink; throws std::runtime_error rather than
    // replace anything else.
    LineLink(std::string linkPath, std::string target);
    // Removes the link, unless it has since been pointed elsewhere.
    ~LineLink();
    LineLink(const LineLink &) = delete;
    LineLink &operator=(const LineLink &) = delete;

private:
    std::string m_path;
    std::string m_target;
};
