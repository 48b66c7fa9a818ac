#pragma once
// Bytes written out in the recorder console tests.

#include <QByteArray>

#include <initializer_list>

inline QByteArray mdvrbytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}
