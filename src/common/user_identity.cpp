/*
 * Takes the effective user's passwd entry once. Group checks then ask either the process's current
 * credentials or the group database.
 */
#include "common/user_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

UserIdentity UserIdentity::ofThisProcess()
{
    UserIdentity identity;
    identity.m_uid = ::geteuid();
    const passwd *entry = ::getpwuid(identity.m_uid);
    identity.m_known = entry != nullptr;
    identity.m_name = entry ? QString::fromLocal8Bit(entry->pw_name)
                            : QStringLiteral("uid %1").arg(identity.m_uid);
    // Without a passwd entry, the effective group stands in as the primary group.
    identity.m_primaryGroup = entry ? entry->pw_gid : ::getegid();
    return identity;
}

bool UserIdentity::hasGroupNow(gid_t group) const
{
    if (::getegid() == group)
        return true;
    // With size 0, getgroups only returns how many groups there are. The second call fills the
    // list, and the loop trusts that call's own return.
    const int count = ::getgroups(0, nullptr);
    // Zero means no supplementary groups, and a negative count is an error. Both answer false.
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[size_t(i)] == group)
            return true;
    }
    return false;
}

bool UserIdentity::isListedInGroup(gid_t group) const
{
    // Without a user entry there is no name to look the groups up by.
    if (!m_known)
        return false;
    if (m_primaryGroup == group)
        return true;
    const QByteArray name = m_name.toLocal8Bit();
    // Starts with room for 64 groups. On a failure getgrouplist sets count to the size it needs,
    // and the list grows to that.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // Too small a list says how many it needs, and fails.
    while (::getgrouplist(name.constData(), m_primaryGroup, groups.data(), &count) < 0)
        groups.resize(size_t(count));
    // After success, count holds how many groups were stored.
    for (int i = 0; i < count; ++i) {
        if (groups[size_t(i)] == group)
            return true;
    }
    return false;
}

QString groupName(gid_t group)
{
    const struct group *entry = ::getgrgid(group);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(group);
}

QString userName(uid_t user)
{
    const passwd *entry = ::getpwuid(user);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(user);
}
