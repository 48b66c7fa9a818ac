/*
 * Turns connection intervals into lines of text, groups them by device and program, and shows one
 * group at a time in a small white panel. Adding an interval only stores its text and widens the
 * measured width; nothing on screen changes until the display is triggered, which starts at the
 * first group. The two buttons then move a shared index and redraw from it. The window's start and
 * end dates must be set before intervals are added, because each text is formatted once, on
 * arrival.
 */
#include "admin/connecttimesfrme.h"

#include "data/faultlog.h"
#include "foundation/strfunc_measure.h"
#include "foundation/universal.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kDesignWidth = 161;
constexpr int kDesignHeight = 137;
const char* const kDesignText = "Wed 18:04:24 - 05:29:48";

// A packed date-time in one of the panel's formats: the day part in English
// names, then the time.
QString timestext(TDateTime value, bool withdate)
{
    // The C locale keeps day and month names English whatever the user's locale is.
    const QString day = QLocale::c().toString(DateOf(value), withdate ? QStringLiteral("ddd dd MMM") : QStringLiteral("ddd"));
    return day + QLatin1Char(' ') + TimeOf(value).toString(QStringLiteral("hh:mm:ss"));
}

} // namespace

Tconnecttimesframe::Tconnecttimesframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("connecttimesframe"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(kDesignWidth, kDesignHeight);

    priorbtn = new QPushButton(QStringLiteral("Previous"), this);
    nextbtn = new QPushButton(QStringLiteral("Next"), this);
    appdisplay = new QLabel(this);
    appdisplay->setAlignment(Qt::AlignCenter);
    devicedisplay = new QLabel(this);
    devicedisplay->setAlignment(Qt::AlignCenter);
    timesdisplaylist = new QListWidget(this);
    timesdisplaylist->setFrameShape(QFrame::NoFrame);
    // The header's four texts in a small font and the buttons as wide as their
    // captions, so that the program's name keeps room in the panel's width.
    for (QWidget* w : {static_cast<QWidget*>(priorbtn), static_cast<QWidget*>(nextbtn),
                       static_cast<QWidget*>(appdisplay), static_cast<QWidget*>(devicedisplay)}) {
        QFont f = w->font();
        f.setPixelSize(10);
        w->setFont(f);
    }
    // Measured after the small font is set, since the width follows from the font's metrics.
    for (QPushButton* b : {priorbtn, nextbtn})
        b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 10);
    // A name wider than the room between the buttons ("Unknown [2004]") goes on
    // to a second line rather than being cut at both ends.
    for (QLabel* l : {appdisplay, devicedisplay})
        l->setWordWrap(true);

    auto* header = new QGridLayout;
    header->addWidget(priorbtn, 0, 0, 2, 1);
    header->addWidget(appdisplay, 0, 1);
    header->addWidget(devicedisplay, 1, 1);
    header->addWidget(nextbtn, 0, 2, 2, 1);
    header->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(header);
    layout->addWidget(timesdisplaylist, 1);

    // Until the setters run, both ends of the window are the moment of construction.
    fsdate = Now();
    fedate = fsdate;
    fcalcwidth = textpixelwidth(QString::fromLatin1(kDesignText), timesdisplaylist->font());
    // The room beside the text, fixed from here on. CalcWidth therefore starts at 161, and a text
    // 20 pixels wider than the sample makes it 181.
    fdispwidth = kDesignWidth - fcalcwidth;

    connect(priorbtn, &QPushButton::clicked, this, [this] { priornextclick(false); });
    connect(nextbtn, &QPushButton::clicked, this, [this] { priornextclick(true); });
}

// Only the low 16 bits of the program count, so the key always has six digits: device 10 with
// program 2004 gives "0A07D4". builddisplay cuts the key at these fixed positions.
QString Tconnecttimesframe::groupkey(std::uint8_t device, std::uint32_t app)
{
    return QStringLiteral("%1%2")
        .arg(device, 2, 16, QLatin1Char('0'))
        .arg(app & 0xFFFF, 4, 16, QLatin1Char('0'))
        .toUpper();
}

void Tconnecttimesframe::addtime(std::uint8_t device, std::uint32_t app, std::uint32_t endtime, std::uint32_t starttime)
{
    try {
        const QString key = groupkey(device, app);
        const TDateTime start = int2date(starttime);
        const TDateTime end = int2date(endtime);
        QString text;
        // Within one day the weekday is written once, and no date is added even outside the
        // window.
        if (DateOf(start) == DateOf(end)) {
            text = timestext(start, false) + QStringLiteral(" - ") + TimeOf(end).toString(QStringLiteral("hh:mm:ss"));
        } else {
            // One end outside the window is enough to give both ends their date.
            const bool withdate = start < fsdate || end > fedate;
            text = timestext(start, withdate) + QStringLiteral(" - ") + timestext(end, withdate);
        }
        // The widest text of all groups counts, so paging needs no new width.
        fcalcwidth = qMax(fcalcwidth, textpixelwidth(text, timesdisplaylist->font()));
        // The hash has no order of its own; this list keeps the groups in order of first arrival,
        // which is the paging order.
        if (!groupindex.contains(key))
            groupindex << key;
        grouplist[key] << text;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tconnecttimesframe.addtime : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tconnecttimesframe::triggerdisplay()
{
    try {
        findexno = 0;
        priorbtn->setEnabled(groupindex.size() > 1);
        nextbtn->setEnabled(groupindex.size() > 1);
        builddisplay();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tconnecttimesframe.triggerdisplay : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tconnecttimesframe::builddisplay()
{
    try {
        // Also covers an empty list, in which case the labels and times stay as they were.
        if (findexno < 0 || findexno >= groupindex.size())
            return;
        const QString key = groupindex.at(findexno);
        devicedisplay->setText(QStringLiteral("Device ") + QString::number(key.left(2).toUInt(nullptr, 16)));
        appdisplay->setText(getapplicationlabel(key.mid(2, 4).toUInt(nullptr, 16)));
        // The header's grid gives its labels their one-line height; a wrapped
        // name is given the height of its lines at the width it has.
        for (QLabel* l : {appdisplay, devicedisplay})
            l->setMinimumHeight(0);
        // Lays out at once, so that the widths read below already fit the new texts.
        if (layout())
            layout()->activate();
        for (QLabel* l : {appdisplay, devicedisplay})
            l->setMinimumHeight(l->heightForWidth(l->contentsRect().width()));
        timesdisplaylist->clear();
        timesdisplaylist->addItems(grouplist.value(key));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tconnecttimesframe.builddisplay : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tconnecttimesframe::priornextclick(bool forward)
{
    const int n = static_cast<int>(groupindex.size());
    if (n == 0)
        return;
    // Adding n first keeps the left side from going negative: with three groups, "Previous" from 0
    // gives (0 + 3 - 1) % 3 = 2.
    findexno = forward ? (findexno + 1) % n : (findexno + n - 1) % n;
    builddisplay();
}
