/*
 * Finds brltty's udev rules files and scans them for a rule that matches a USB vendor and product.
 * brlttyRuleFiles walks the folders in priority order, keeps the first file of each name and drops
 * empty or masked ones. brlttyClaimOn reads those files line by line and reports the first
 * uncommented line that lineClaims accepts.
 */
#include "device_link/brltty_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

std::optional<quint16> hexNumber(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    // A value above 0xffff does not fit a USB id and gives nullopt, which equals no id, so that
    // line matches nothing.
    return ok && value <= 0xffff ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

bool lineClaims(const QString &line, UsbId id)
{
    static const QRegularExpression product(
        QStringLiteral(R"re(ENV\{PRODUCT\}=="([0-9A-Fa-f]+)/([0-9A-Fa-f]+)/)re"));
    static const QRegularExpression vendorAttribute(
        QStringLiteral(R"re((?:ATTRS|SYSFS|ATTR)\{idVendor\}=="([0-9A-Fa-f]+)")re"));
    static const QRegularExpression productAttribute(
        QStringLiteral(R"re((?:ATTRS|SYSFS|ATTR)\{idProduct\}=="([0-9A-Fa-f]+)")re"));
    const QRegularExpressionMatch byProduct = product.match(line);
    if (byProduct.hasMatch())
        return hexNumber(byProduct.captured(1)) == id.vendor
               && hexNumber(byProduct.captured(2)) == id.product;
    const QRegularExpressionMatch vendor = vendorAttribute.match(line);
    const QRegularExpressionMatch productId = productAttribute.match(line);
    // Vendor and product attributes must both be on the same line; either one alone claims
    // nothing.
    return vendor.hasMatch() && productId.hasMatch() && hexNumber(vendor.captured(1)) == id.vendor
           && hexNumber(productId.captured(1)) == id.product;
}

} // namespace

QStringList udevRuleFolders()
{
    // Highest priority first; brlttyRuleFiles relies on this order to let earlier folders win.
    return {QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/run/udev/rules.d"),
            QStringLiteral("/usr/local/lib/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
            QStringLiteral("/lib/udev/rules.d")};
}

QStringList brlttyRuleFiles(const QStringList &folders)
{
    QStringList files;
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            {QStringLiteral("*brltty*.rules")}, QDir::Files | QDir::System, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (seen.contains(entry.fileName()))
                continue;
            // The name is marked before the checks below. That way a masked or empty file still
            // hides files of the same name in later folders.
            seen.insert(entry.fileName());
            // /lib is /usr/lib on a merged system: the same file twice.
            const QString real = entry.canonicalFilePath();
            if (real == QLatin1String("/dev/null") || entry.size() == 0 || files.contains(real))
                continue;
            files << real;
        }
    }
    return files;
}

std::optional<BrlttyClaim> brlttyClaimOn(const QStringList &files, UsbId id)
{
    for (const QString &path : files) {
        QFile file(path);
        // An unreadable file is skipped, and the search goes on with the next one.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The claim's line number counts from 1, so index i is reported as i + 1.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString line = QString::fromUtf8(lines.at(i)).trimmed();
            if (!line.startsWith(QLatin1Char('#')) && lineClaims(line, id))
                return BrlttyClaim{path, int(i + 1)};
        }
    }
    return std::nullopt;
}
