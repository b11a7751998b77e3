/*
 * Lets the network thread leave commands and flags under one mutex, while the panel's thread takes
 * them all at once. Every writer marks the mailbox full through fill, and only the writer that
 * found it empty calls wake, after the lock is released. take clears the flag, so the first write
 * after a take wakes the panel's thread again.
 */
#include "plant/command_mailbox.h"

#include <algorithm>
#include <utility>

bool CommandMailbox::fill()
{
    return !std::exchange(m_full, true);
}

std::optional<WaitingCommand> CommandMailbox::put(const WaitingCommand &command)
{
    std::optional<WaitingCommand> replaced;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second command on the same channel overwrites the first but gets a fresh order number,
        // so it sorts as the latest: put 11, then 10, then 11 again, and take yields 10 before 11.
        const auto [it, added] = m_waiting.try_emplace(command.verdict.channel,
                                                       Waiting{command, m_order});
        if (!added)
            replaced = std::exchange(it->second, Waiting{command, m_order}).command;
        ++m_order;
        wake = fill();
    }
    if (wake)
        m_wake();
    return replaced;
}

void CommandMailbox::homeAssistantOnline()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_homeAssistantOnline = true;
        wake = fill();
    }
    if (wake)
        m_wake();
}

void CommandMailbox::refusalsDue()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wake = fill();
    }
    if (wake)
        m_wake();
}

CommandMailbox::Contents CommandMailbox::take()
{
    std::map<unsigned, Waiting> waiting;
    Contents contents;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        waiting.swap(m_waiting);
        contents.homeAssistantOnline = std::exchange(m_homeAssistantOnline, false);
        m_full = false;
    }
    QList<Waiting> inOrder;
    for (auto &[channel, w] : waiting)
        inOrder.append(std::move(w));
    std::sort(inOrder.begin(), inOrder.end(),
              [](const Waiting &a, const Waiting &b) { return a.order < b.order; });
    for (Waiting &w : inOrder)
        contents.commands.append(std::move(w.command));
    return contents;
}
