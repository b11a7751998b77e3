// Device bytes through the real status monitor: bytes to text, the lines the
// status box shows, recognition, and what the window does with the outcome.
// The same input, read as UTF-16, also goes through the memo's text rules,
// which see every character there is, not only those a byte becomes.
#include "common/application.h"
#include "device_link/device_messages.h"
#include "main_window/tform1.h"
#include "toolkit/memo_text.h"

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

TForm1 *form = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Qt itself is the judge of what breaks: the shown text must stay one
// paragraph in a document and one line in an unwrapped layout.
bool qtKeepsOnOneLine(const QString &shown)
{
    QTextDocument document;
    QTextCursor(&document).insertText(shown);
    if (document.blockCount() != 1 || document.begin().text() != shown)
        return false;
    QTextLayout layout(shown);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        ++lines;
    layout.endLayout();
    return lines <= 1;
}

void checkMemoTextRules(const QString &text)
{
    const QString kept = MemoText::cutAtNul(text);
    check(text.startsWith(kept) && !kept.contains(QChar(0)));
    check(kept.size() == text.size() || text[kept.size()] == QChar(0));

    const QStringList paragraphs = MemoText::splitParagraphs(kept);
    check(MemoText::joinParagraphs(paragraphs) == kept);
    for (const QString &paragraph : paragraphs) {
        check(!paragraph.contains(QLatin1String("\r\n")));
        const QList<MemoText::ShownRun> runs = MemoText::shownRuns(paragraph);
        QString shown;
        for (const MemoText::ShownRun &run : runs) {
            check(!run.text.isEmpty());
            shown += run.text;
        }
        // Positions in the shown text are positions in the paragraph.
        check(shown.size() == paragraph.size());
        check(qtKeepsOnOneLine(shown));
        check(MemoText::paragraphFromShown(runs) == paragraph);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("RELAYPANEL_COM3", "/dev/relaypanel-fuzz-no-device");
    static QApplication app(*argc, *argv);
    Application->SetErrorBox([](const QString &, const QString &) { std::abort(); });
    form = new TForm1;
    form->show();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 2048)
        return 0; // a chunk is 1 to 2048 bytes
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, utf16.size() * sizeof(QChar));
    checkMemoTextRules(utf16);

    const QString editBefore = form->Edit1->Text();
    const int32_t statusBefore = form->panel().LastStatus;

    form->CommPortDriver1ReceiveData(nullptr, reinterpret_cast<const char *>(data), uint32_t(size));

    // The box holds the chunk up to its first zero byte, one character a byte.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = form->Memo2->Text();
    check(text.size() == (nul < 0 ? bytes.size() : nul));

    // The shown lines are the text broken at CR LF pairs and wrap points only.
    QString rejoined;
    for (int n = 0; n < form->Memo2->LineCount(); ++n)
        rejoined += form->Memo2->Line(n);
    check(rejoined == QString(text).remove(QStringLiteral("\r\n")));

    const QString line2 = form->Memo2->Line(1);
    const StatusReport report = recognizeStatusReport(line2);
    switch (report) {
    case StatusReport::Channel12Off:
        check(line2 == QLatin1String("u01120") && form->panel().LastStatus == 0);
        check(form->Edit1->Text() == QString::fromUtf8("12 ВЫКЛ"));
        break;
    case StatusReport::Channel12On:
        check(line2 == QLatin1String("u01121") && form->panel().LastStatus == 1);
        check(form->Edit1->Text() == QString::fromUtf8("12 ВКлюЧЕно"));
        break;
    case StatusReport::None:
        check(form->panel().LastStatus == statusBefore && form->Edit1->Text() == editBefore);
        break;
    }

    // A short first line of visible ASCII never wraps, so a report right
    // after it counts.
    const QStringList segments = text.split(QStringLiteral("\r\n"));
    const auto plainShort = [](const QString &line) {
        return line.size() <= 8 && std::all_of(line.begin(), line.end(), [](QChar c) {
                   return c > u' ' && c < u'\x7f';
               });
    };
    if (segments.size() >= 2 && plainShort(segments[0])
        && (segments[1] == QLatin1String("u01120") || segments[1] == QLatin1String("u01121")))
        check(report != StatusReport::None);
    return 0;
}
