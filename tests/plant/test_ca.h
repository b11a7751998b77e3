#pragma once

// Certificates made by openssl for the test: a CA, a broker certificate it
// signed for 127.0.0.1, and a second CA that signed nothing of the broker's.

#include <QDir>
#include <QProcess>

struct TestCa
{
    QString caFile, certFile, keyFile, otherCaFile;
};

inline bool runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(' ')), p.readAll().constData());
        return false;
    }
    return true;
}

inline bool makeTestCa(const QString &folder, TestCa *ca)
{
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QFile ext(folder + "/san.ext");
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1\n") < 0)
        return false;
    ext.close();
    const bool made = runOpenssl(folder,
                                 QStringList{"req", "-x509"} + key
                                     + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days",
                                                   "2", "-subj", "/CN=relaypanel test CA"})
                      && runOpenssl(folder,
                                    QStringList{"req", "-x509"} + key
                                        + QStringList{"-keyout", "other.key", "-out", "other.crt",
                                                      "-days", "2", "-subj", "/CN=another CA"})
                      && runOpenssl(folder,
                                    QStringList{"req"} + key
                                        + QStringList{"-keyout", "broker.key", "-out", "broker.csr",
                                                      "-subj", "/CN=127.0.0.1"})
                      && runOpenssl(folder, {"x509", "-req", "-in", "broker.csr", "-CA", "ca.crt",
                                             "-CAkey", "ca.key", "-CAcreateserial", "-out",
                                             "broker.crt", "-days", "2", "-extfile", "san.ext"});
    *ca = {folder + "/ca.crt", folder + "/broker.crt", folder + "/broker.key",
           folder + "/other.crt"};
    return made;
}
