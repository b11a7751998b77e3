/*
 * Checks ansiToText against the C library's iconv conversion from Windows-1251 for all 256 byte
 * values, one character per byte, then checks that a chunk with a NUL inside keeps its length and
 * each byte's place.
 */
#include "panel/ansi_text.h"

#include <QTest>

#include <iconv.h>

namespace {
// The C library's own Windows-1251 table, byte by byte.
QString viaIconv(unsigned char byte)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    char in[1] = {char(byte)};
    char16_t out[2] = {};
    char *inp = in;
    char *outp = reinterpret_cast<char *>(out);
    // The output holds two UTF-16 units; the character count is bytes written over two, so one
    // unit written leaves outLeft at 2 and gives (4 - 2) / 2 = 1.
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // A byte iconv cannot convert gives empty text, which then fails the comparison.
    if (r == size_t(-1))
        return QString();
    return QString(reinterpret_cast<const QChar *>(out), int((sizeof out - outLeft) / 2));
}
} // namespace

class TestAnsiText : public QObject
{
    Q_OBJECT
private slots:
    void everyByteMatchesTheCodePage()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString ours = ansiToText(&byte, 1);
            QCOMPARE(ours.size(), 1);
            // Byte 0x98 is held to the character of the same value, not to iconv's result.
            const QString reference = b == 0x98 ? QString(QChar(0x98)) : viaIconv(uchar(b));
            QVERIFY2(ours == reference, qPrintable(QString("byte 0x%1").arg(b, 2, 16, QChar('0'))));
        }
    }

    void oneCharacterPerByteNulsKept()
    {
        // The explicit length of 12 keeps the NUL and the bytes after it.
        const QByteArray bytes("\xcf\xee\xf0\xf2\0u01121\r\n", 12);
        const QString text = ansiToText(bytes.constData(), size_t(bytes.size()));
        QCOMPARE(text.size(), 12);
        QCOMPARE(text.left(4), QString::fromUtf8("Порт"));
        QCOMPARE(text.at(4), QChar(0));
        QVERIFY(ansiToText(nullptr, 0).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAnsiText)
#include "tst_ansi_text.moc"
