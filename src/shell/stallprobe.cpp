#include "shell/stallprobe.h"

#include "platform/debuglog/debuglog.h"

#include <QFile>
#include <QTextStream>

astallprobe::astallprobe(treport report, int intervalms, qint64 windowms, QObject* parent)
    : QObject(parent), freport(std::move(report)), finterval(intervalms), fwindow(windowms)
{
    ftimer.setTimerType(Qt::PreciseTimer);
    ftimer.setInterval(finterval);
    QObject::connect(&ftimer, &QTimer::timeout, this, [this] { tick(fclock.elapsed()); });
}

void astallprobe::start()
{
    fclock.start();
    ftimer.start();
}

void astallprobe::tick(qint64 nowms)
{
    if (fstart < 0) {
        fstart = flast = nowms;
        return;
    }
    // Windows that ended before this tick are reported first; a gap spanning
    // several windows counts in the one where it ended.
    const qint64 gap = std::max<qint64>(0, nowms - flast - finterval);
    flast = nowms;
    const int index = int((nowms - fstart) / fwindow);
    while (fwindowindex < index) {
        if (freport)
            freport(twindow{fwindowindex, fwindowlongest});
        ++fwindowindex;
        fwindowlongest = 0;
    }
    fwindowlongest = std::max(fwindowlongest, gap);
    flongestoverall = std::max(flongestoverall, gap);
}

astallprobe* astallprobe::startwritingto(const QString& path, QObject* parent)
{
    auto* probe = new astallprobe(
        [path](const twindow& w) {
            QFile f(path);
            if (!f.open(QIODevice::Append | QIODevice::Text)) {
                vo::debuglog::message(QStringLiteral("stall probe: cannot write ") + path);
                return;
            }
            QTextStream(&f) << "minute " << (w.index + 1) << ": longest stall " << w.longestms << " ms\n";
        },
        10, 60000, parent);
    probe->start();
    return probe;
}
