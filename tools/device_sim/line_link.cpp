/*
 * Creates a symlink at a chosen path that points at the port, and removes it again on destruction.
 * The constructor first uses lstat to check that the path is either absent or already a symlink.
 * It then builds the new link under a temporary name that includes the process id, and renames
 * that link over the path.
 */
#include "line_link.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::runtime_error linkError(const std::string &path, const std::string &why)
{
    return std::runtime_error("cannot link " + path + ": " + why);
}

} // namespace

LineLink::LineLink(std::string linkPath, std::string target)
    : m_path(std::move(linkPath)), m_target(std::move(target))
{
    struct stat st = {};
    // lstat rather than stat, so an existing link is judged by itself and not by the file it
    // points at.
    if (::lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw linkError(m_path, "it exists and is not a symlink, refusing to replace it");
    } else if (errno != ENOENT) {
        throw linkError(m_path, std::strerror(errno));
    }
    // Made aside and renamed over, so the name never points nowhere.
    const std::string temp = m_path + ".relaypanel-sim." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(m_target.c_str(), temp.c_str()) != 0)
        throw linkError(m_path, std::strerror(errno));
    if (::rename(temp.c_str(), m_path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw linkError(m_path, std::strerror(err));
    }
}

LineLink::~LineLink()
{
    // Two bytes more than the target's length: a longer link text fills past that length even when
    // readlink cuts it short, so it can never compare equal.
    std::vector<char> buf(m_target.size() + 2);
    const ssize_t n = ::readlink(m_path.c_str(), buf.data(), buf.size());
    if (n >= 0 && std::string(buf.data(), std::size_t(n)) == m_target)
        ::unlink(m_path.c_str());
}
