#pragma once
// Every probe of the machine (/sys, /proc, /etc) reads through here, so that tests
// can replace the root folder with a fixed fake machine.

#include <QByteArray>
#include <QString>

namespace vo::sysinfo {

// Prefix put in front of absolute system paths; "" means the real machine.
void setRoot(const QString& root);
QString root();

// The path of an absolute system path under the current root.
QString systemPath(const QString& absolutePath);

// Whole contents of a system file; empty when missing or unreadable.
QByteArray readSystemFile(const QString& absolutePath);
// First line of a system file, trimmed.
QString readSystemLine(const QString& absolutePath);

} // namespace vo::sysinfo
