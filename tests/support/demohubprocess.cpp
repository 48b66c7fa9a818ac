#include "support/demohubprocess.h"

#include <QRegularExpression>

bool tdemohubprocess::start(const QString& program, const QStringList& args)
{
    process.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args);
    if (!process.waitForStarted())
        return false;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // A bound, not a timing: the wait ends with the first bytes, and a loaded
    // machine may take long to drive the fleet through its history.
    while (process.waitForReadyRead(120000)) {
        output += process.readAllStandardOutput();
        const auto m = listening.match(QString::fromLatin1(output));
        if (m.hasMatch()) {
            port = quint16(m.captured(1).toUInt());
            return true;
        }
    }
    return false;
}

tdemohubprocess::~tdemohubprocess()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        process.waitForFinished();
    }
}
