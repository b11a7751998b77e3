// brltty's udev rules as Debian and Ubuntu ship them, in folders of the
// test's own: which USB ids they claim, and a file in /etc that masks the
// package's.
#include "device_link/brltty_rules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Lines of 85-brltty.rules as Ubuntu 22.04's brltty installs it.
const QByteArray packageRules =
    "# Device: 1A86:7523\n"
    "# Baum [NLS eReader Zoomax (20 cells)]\n"
    "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", "
    "GOTO=\"brltty_usb_run\"\n"
    "\n"
    "# Device: 0403:6001\n"
    "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"at\", "
    "GOTO=\"brltty_usb_run\"\n"
    "# ENV{PRODUCT}==\"10c4/ea60/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"sk\"\n"
    "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"0f4e\", "
    "ATTRS{idProduct}==\"0100\", GOTO=\"brltty_usb_run\"\n";

// Creates the parent folders first, and is true only when every byte of content was written.
bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
           && file.write(content) == content.size();
}

} // namespace

class TestBrlttyRules : public QObject
{
    Q_OBJECT
private slots:
    // The line column is the 1-based line of packageRules that holds the claim; 0 means no claim.
    void claims_data()
    {
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<int>("line"); // 0: no claim

        // clang-format off
        QTest::newRow("CH340, as Baum") << 0x1a86 << 0x7523 << 3;
        // The rule writes the vendor as "403", yet it still claims vendor 0x0403.
        QTest::newRow("FTDI, written without its leading zero") << 0x0403 << 0x6001 << 6;
        QTest::newRow("CP210x, on a line commented out") << 0x10c4 << 0xea60 << 0;
        QTest::newRow("by its attributes") << 0x0f4e << 0x0100 << 8;
        QTest::newRow("CH340's sibling, unclaimed") << 0x1a86 << 0x7522 << 0;
        // clang-format on
    }

    void claims()
    {
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(int, line);
        QTemporaryDir root;
        // Only the usr folder gets the file; the etc folder is never made.
        const QString file = root.filePath(QStringLiteral("usr/85-brltty.rules"));
        QVERIFY(write(file, packageRules));

        // The etc folder is listed before usr, and an etc folder that does not exist adds nothing.
        const QStringList files = brlttyRuleFiles(
            {root.filePath(QStringLiteral("etc")), root.filePath(QStringLiteral("usr"))});
        // The file comes back as its canonical path, so it is compared with the canonical path
        // rather than the name it was written under.
        QCOMPARE(files, QStringList{QFileInfo(file).canonicalFilePath()});
        const std::optional<BrlttyClaim> claim = brlttyClaimOn(
            files, UsbId{quint16(vendor), quint16(product)});
        QCOMPARE(claim.has_value(), line != 0);
        if (claim) {
            // A claim names both its file and its line.
            QCOMPARE(claim->file, files.constFirst());
            QCOMPARE(claim->line, line);
        }
    }

    // The usual mend: a link to /dev/null of the same name in /etc, or an
    // edited copy there.
    void etcReplacesThePackagesFile_data()
    {
        QTest::addColumn<bool>("masked"); // else: an edited copy
        QTest::newRow("masked") << true;
        QTest::newRow("edited copy") << false;
    }

    void etcReplacesThePackagesFile()
    {
        QFETCH(bool, masked);
        QTemporaryDir root;
        const QString etc = root.filePath(QStringLiteral("etc"));
        const QString usr = root.filePath(QStringLiteral("usr"));
        QVERIFY(write(usr + QStringLiteral("/85-brltty.rules"), packageRules));
        QVERIFY(QDir().mkpath(etc));
        const QString local = etc + QStringLiteral("/85-brltty.rules");
        if (masked) {
            // A link to /dev/null under the same name in etc masks the usr file.
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), local));
        } else {
            QByteArray edited = packageRules;
            // The edited copy differs only in commenting out the CH340 line.
            edited.replace("ENV{PRODUCT}==\"1a86/7523/*\"", "# ENV{PRODUCT}==\"1a86/7523/*\"");
            QVERIFY(write(local, edited));
        }

        const QStringList files = brlttyRuleFiles({etc, usr});
        // A masked file yields no rule files at all, while an edited copy yields one.
        QCOMPARE(files.isEmpty(), masked);
        // The copy in etc is read in place of the usr file, so CH340 is claimed in neither case.
        QVERIFY(!brlttyClaimOn(files, UsbId{0x1a86, 0x7523}));
        // FTDI's line survives in the edited copy, so it is still claimed there, but not when the
        // file is masked.
        QCOMPARE(brlttyClaimOn(files, UsbId{0x0403, 0x6001}).has_value(), !masked);
    }
};

// QTEST_GUILESS_MAIN runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestBrlttyRules)
#include "tst_brltty_rules.moc"
