#pragma once

#include <QString>

#include <sys/types.h>

// Who this process runs as, and which groups it has: those this login was
// given (getgroups), and those the user database lists the user in now
// (getgrouplist). A user added to a group has it only from the next login.
class UserIdentity
{
public:
    // The process's effective user.
    static UserIdentity ofThisProcess();

    uid_t uid() const { return m_uid; }
    // The user's name, or "uid N" when the user database has none.
    QString name() const { return m_name; }
    bool isRoot() const { return m_uid == 0; }
    // The process has the group: its effective group or a supplementary one.
    bool hasGroupNow(gid_t group) const;
    // The user database lists the user in the group (or as its primary
    // group); what the next login gets.
    bool isListedInGroup(gid_t group) const;

private:
    uid_t m_uid = 0;
    QString m_name;
    bool m_known = false; // the user database has the user
    gid_t m_primaryGroup = 0;
};

// The group's name, or its number when the group database has none.
QString groupName(gid_t group);
// The user's name, or its number when the user database has none.
QString userName(uid_t user);
