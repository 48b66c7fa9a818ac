#pragma once
// The built demonstration hub program, started as a process on a free loopback
// port; it is stopped (SIGTERM) and waited for when this goes.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct tdemohubprocess {
    QProcess process;
    quint16 port = 0;
    // What the program printed up to its listening line.
    QByteArray output;

    // Starts program with "--port 0" and args, and waits until it prints the
    // port it listens on; false when it exits first or never prints it.
    bool start(const QString& program, const QStringList& args);
    ~tdemohubprocess();
};
