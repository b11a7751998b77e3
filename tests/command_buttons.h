#pragma once

// The four command buttons and the message each one sends, as QtTest rows
// ("button", "command"), for the tests that click them at any level.

#include <QByteArray>
#include <QString>
#include <QTest>

inline void addCommandButtonRows()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("вкл") << "Button2" << QByteArray("i01111");
    QTest::newRow("ON") << "Button3" << QByteArray("i01101");
    QTest::newRow("Выкл") << "Button4" << QByteArray("i01110");
    QTest::newRow("Off") << "Button5" << QByteArray("i01100");
}
