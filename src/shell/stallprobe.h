#pragma once
// A watch on the window's thread: a short timer that should fire every few
// milliseconds; any longer gap between two of its ticks is time the event loop
// spent on something else, which the operator saw as a frozen window. The
// longest gap of each minute is written to a file, for judging large fleets.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class astallprobe : public QObject {
public:
    // The window's longest stall, reported once its window of `windowms` is over.
    struct twindow {
        int index = 0;        // 0-based window number since the start
        qint64 longestms = 0; // longest gap between ticks beyond the tick interval
    };
    using treport = std::function<void(const twindow&)>;

    astallprobe(treport report, int intervalms = 10, qint64 windowms = 60000, QObject* parent = nullptr);

    void start();
    // A tick at `nowms` (milliseconds of a steady clock): the timer's own call,
    // and the tests' way of feeding ticks without waiting for them.
    void tick(qint64 nowms);
    qint64 longestoverall() const { return flongestoverall; }

    // Writes "minute N: longest stall X ms" lines to `path`, appending; the
    // program's --stall-probe option.
    static astallprobe* startwritingto(const QString& path, QObject* parent);

private:
    treport freport;
    int finterval;
    qint64 fwindow;
    QTimer ftimer;
    QElapsedTimer fclock;
    qint64 fstart = -1;
    qint64 flast = -1;
    int fwindowindex = 0;
    qint64 fwindowlongest = 0;
    qint64 flongestoverall = 0;
};
