#pragma once
// Shared pieces of the report tests: a zone for the test's duration, packed
// UTC times written from explicit UTC wall-clock values, and report packages
// whose header text is written out by the test.

#include "foundation/strfunc_dates.h"
#include "platform/zipfile/zipfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QTimeZone>

#include <ctime>

class treportzone
{
public:
    explicit treportzone(const char* zone) : fheld(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~treportzone()
    {
        if (fheld.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", fheld);
        tzset();
    }

private:
    QByteArray fheld;
};

// Packed form of a UTC wall-clock time.
inline QString reportpackedutc(int y, int m, int d, int h, int n, int s = 0, int ms = 0)
{
    return QString::number(date2int(EncodeDateTime(QDate(y, m, d), QTime(h, n, s, ms))));
}

// A package: "headerfile" with the given PackageData elements, then the entries.
inline QByteArray reportpackagebytes(const QString& packagedata, const QList<QPair<QString, QByteArray>>& entries,
                                     const QString& userdata = QStringLiteral("<PFN>REPORT00000000000000AB</PFN>"))
{
    vo::zipfile::ZipWriter w;
    const QString header = QStringLiteral("<UserData>") + userdata + QStringLiteral("</UserData><PackageData>") +
                           QStringLiteral("<INFO><I-1>alice</I-1><I-2>Acme</I-2><I-3>1</I-3><I-4>1</I-4><I-5>1</I-5></INFO>") +
                           packagedata + QStringLiteral("</PackageData>");
    w.addEntry(QStringLiteral("headerfile"), header.toLatin1());
    for (const auto& e : entries)
        w.addEntry(e.first, e.second);
    return w.toData();
}

inline QString reportfileelement(int number, int kind, const QString& entry)
{
    return QStringLiteral("<RF%1_%2><RD-1>%1</RD-1><RD-2>%2</RD-2><RD-3>%3</RD-3><RD-4></RD-4></RF%1_%2>")
        .arg(number)
        .arg(kind)
        .arg(entry);
}

inline void reportwritefile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>

// A PDF document of n pages, each with its number written on it.
inline QByteArray reportpdfpages(int n)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QPdfWriter w(&b);
    QPainter p(&w);
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            w.newPage();
        p.drawText(QPointF(200, 200), QStringLiteral("Page %1").arg(i));
    }
    p.end();
    return out;
}
