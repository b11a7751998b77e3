#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

// Sums up a flood of events of a kind, so that a record or a topic gets at
// most one line a second for each kind however many come: the first after a
// quiet second is told as itself, the rest of its second are only counted,
// and the count is told once the second is over. A second without any ends
// the flood.
class FloodTally : public QObject
{
    Q_OBJECT
public:
    // count more of kind came in the second that has just ended.
    using Summary = std::function<void(const QString &kind, qint64 count)>;

    explicit FloodTally(Summary summary, QObject *parent = nullptr);

    // One more of kind: true when it is to be told as itself, false when it
    // is counted for the summary.
    bool note(const QString &kind);
    // Tells every count now and forgets the floods: their source is gone.
    void flush();

private:
    struct Second
    {
        QElapsedTimer started;
        qint64 count = 0;
    };
    void sumUp();
    void armForNextEnd();

    Summary m_summary;
    std::map<QString, Second> m_seconds;
    QTimer m_timer;
};
