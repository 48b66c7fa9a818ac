/*
 * Shows the progress of a file transfer in a small frameless window. A trigger calls
 * displaystatus, which reads the counters and the file name and puts them into the labels and
 * bars. The counters are atomics and the name sits behind a mutex, so a worker can write them
 * while the window reads.
 */
#include "foundation/fileupdatedisplayfrm.h"

#include "foundation/mainformhost.h"
#include "foundation/threadfunc.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace {
// "#,#0": thousands separated by "," whatever the locale.
QString thousands(qint64 value)
{
    // The sign is left out until the end so that no comma lands right behind it: -123456 becomes
    // "123,456" and then "-123,456".
    QString digits = QString::number(value < 0 ? -value : value);
    // Going from right to left keeps the positions still to come valid: 1234567 gets its commas at
    // 4 and then at 1.
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}
} // namespace

Tfileupdatedisplayform::Tfileupdatedisplayform(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Dialog)
{
    setFixedSize(204, 120);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Update"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    updatecaption = new QLabel(this);
    filelabel = new QLabel(this);
    countlabel = new QLabel(this);
    filebar = new QProgressBar(this);
    totalbar = new QProgressBar(this);
    for (QProgressBar* bar : {filebar, totalbar}) {
        bar->setRange(0, 100);
        bar->setTextVisible(false);
        bar->setFixedHeight(10);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{title, updatecaption, filelabel, countlabel, filebar, totalbar})
        layout->addWidget(w);
    // setFixedSize has already given rect() its final size, so the centre is right before the
    // window is shown.
    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
    displaystatus();
    fdisplaytrigger = std::make_unique<ttriggerthread>([this](QObject*) { displaystatus(); });
    fdisplaytrigger->setSyncProcedure(true);
    fdisplaytrigger->setOwner(this);
    fdisplaytrigger->setSkipFirstExecute(true);
    fdisplaytrigger->Start();
}

Tfileupdatedisplayform::~Tfileupdatedisplayform()
{
    try {
        // The callback captures this, so the trigger has to be finished before the members it
        // reads are destroyed.
        fdisplaytrigger->waitfornotbusy();
        fdisplaytrigger->terminate();
        fdisplaytrigger.reset();
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("Tfileupdatedisplayform.FormDestroy Trip Terminate Display Trigger : ") +
                         QString::fromUtf8(e.what()));
    }
}

void Tfileupdatedisplayform::setcurrentfile(const QString& name)
{
    std::lock_guard<std::mutex> lock(ffilelock);
    fcurrentfile = name;
}

QString Tfileupdatedisplayform::currentfile() const
{
    std::lock_guard<std::mutex> lock(ffilelock);
    return fcurrentfile;
}

// Handles pending events other than user input before it returns, so other slots may run inside
// this call.
void Tfileupdatedisplayform::displaystatus()
{
    try {
        filelabel->setText(currentfile());
        filebar->setValue(fcurrentprogress.load());
        // Both counters are read once, so the text and the bar show the same pair of values.
        const std::uint32_t total = ftotalfiles.load();
        const std::int32_t done = ffilesdone.load();
        if (total > 0) {
            countlabel->setText(thousands(done) + QStringLiteral(" of ") + thousands(total));
            // Halves go to the even number in the default rounding mode: 1 of 8 files is 12.5 and
            // shows as 12.
            totalbar->setValue(int(std::nearbyint(double(done) / double(total) * 100.0)));
        } else {
            countlabel->clear();
            totalbar->setValue(0);
        }
        // repaint during long copies
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("Tfileupdatedisplayform.displaystatus : ") + QString::fromUtf8(e.what()));
    }
}
