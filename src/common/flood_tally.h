#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>

// Sums up a flood of events of a kind, so that a record or a topic gets at
// most a few lines a second for each kind however many come: the first
// toldPerSecond after a quiet second are told as themselves, the rest only
// counted, and the count is told at the end of each second while the flood
// lasts. A second without any counted ends the flood.
class FloodTally : public QObject
{
    Q_OBJECT
public:
    // count more of kind came in the second that has just ended.
    using Summary = std::function<void(const QString &kind, qint64 count)>;

    explicit FloodTally(Summary summary, int toldPerSecond = 1, QObject *parent = nullptr);

    // One more of kind: true when it is to be told as itself, false when it
    // is counted for the summary.
    bool note(const QString &kind);
    // Tells every count now and forgets the floods: their source is gone.
    void flush();

private:
    struct Second
    {
        QElapsedTimer started;
        int told = 0;
        qint64 count = 0;
    };
    void sumUp();
    void armForNextEnd();

    Summary m_summary;
    int m_toldPerSecond;
    std::map<QString, Second> m_seconds;
    QTimer m_timer;
};
