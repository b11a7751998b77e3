#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <utility>

// Root of the errors the program raises on purpose. Whatever reaches the
// event dispatcher is shown to the operator with its Message().
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8())
    {}
    QString Message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what; // kept alive for what()
};

// Text that does not read as a number.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// The system would not give us something we asked for (e.g. a timer).
class EOutOfResources : public Exception
{
public:
    using Exception::Exception;
};
