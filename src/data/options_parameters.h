#pragma once
// Named parameters of the options written together.

#include <QList>
#include <QPair>
#include <QString>

class aoptionsobj;

// Several named parameters with one write of the settings file (each write
// waits for the disk). Raises std::runtime_error when the file cannot be written.
void saveparameters(aoptionsobj& o, const QList<QPair<QString, QString>>& values);
