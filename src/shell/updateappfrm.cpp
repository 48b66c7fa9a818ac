/*
 * Runs the update dialog on the window's thread around a checker that works on a thread of its
 * own. Building the form wires the checker's callbacks and refreshes the program's backup; Upgrade
 * starts a staging run, whose progress and end come back as queued calls that touch the widgets.
 * The spinner flag decides what both buttons do, while two atomic flags carry cancel and success
 * between the threads. Closing the form deletes it, and its destructor is where the closing can
 * end the program.
 */
#include "shell/updateappfrm.h"

#include "data/faultlog.h"
#include "foundation/filefunc.h"
#include "platform/debuglog/debuglog.h"
#include "shell/updatechecker.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>


namespace {

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Gives the copy the original's modification time, so that the next start
// recognises it as the same program.
bool copydate(const QString& from, const QString& to)
{
    // ReadWrite keeps the copied bytes; WriteOnly alone would truncate the file.
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) &&
           copy.setFileTime(QFileInfo(from).lastModified(), QFileDevice::FileModificationTime);
}

} // namespace

Tupdateappform::Tupdateappform(QWidget* owner, const aupdateappsettings& settings)
    : QDialog(owner), fsettings(settings)
{
    FormCreate();
}

// Some checker callbacks hold a plain pointer to the form, so the checker's thread is joined while
// the members still exist. onmainappclose comes last, once the run has ended.
Tupdateappform::~Tupdateappform()
{
    try {
        if (fchecker) {
            fchecker->Cancel();
            fchecker->wait();
        }
        if (mainappclose && onmainappclose)
            onmainappclose();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.FormDestroy : ") + messageof(e), &e);
    }
}

void Tupdateappform::FormCreate()
{
    try {
        setObjectName(QStringLiteral("updateappform"));
        setWindowTitle(QStringLiteral(" System Update"));
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // Closing then frees the form, so it has to be made with new; that deletion is what leads
        // to onmainappclose in the destructor.
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(248, 161);
        auto* layout = new QVBoxLayout(this);
        auto* title = new QLabel(QStringLiteral("AN UPDATE IS AVAILABLE"), this);
        title->setAlignment(Qt::AlignCenter);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* restart = new QLabel(QStringLiteral("VELMORA will need to restart after the update"), this);
        restart->setAlignment(Qt::AlignCenter);
        restart->setWordWrap(true);
        requestlabel = new QLabel(this);
        requestlabel->setObjectName(QStringLiteral("requestlabel"));
        requestlabel->setAlignment(Qt::AlignCenter);
        spinner = new QLabel(this);
        spinner->setObjectName(QStringLiteral("spinner"));
        spinner->setFixedWidth(20);
        fileprogress = new QProgressBar(this);
        fileprogress->setObjectName(QStringLiteral("fileprogress"));
        fileprogress->setRange(0, 100);
        auto* progressrow = new QHBoxLayout;
        progressrow->addWidget(spinner);
        progressrow->addWidget(fileprogress, 1);
        continuebtn = new QPushButton(QStringLiteral("Upgrade"), this);
        continuebtn->setObjectName(QStringLiteral("continuebtn"));
        continuebtn->setDefault(true);
        cancelbtn = new QPushButton(QStringLiteral("Cancel"), this);
        cancelbtn->setObjectName(QStringLiteral("cancelbtn"));
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(continuebtn);
        buttons->addWidget(cancelbtn);
        layout->addWidget(title);
        layout->addWidget(restart);
        layout->addWidget(requestlabel);
        layout->addLayout(progressrow);
        layout->addLayout(buttons);
        connect(continuebtn, &QPushButton::clicked, this, [this] { continuetbtnClick(); });
        connect(cancelbtn, &QPushButton::clicked, this, [this] { cancelbtnClick(); });

        okdialog = new QMessageBox(QMessageBox::Information, QStringLiteral(" Update Complete"), QString(),
                                   QMessageBox::Ok, this);
        okdialog->setObjectName(QStringLiteral("okdialog"));

        // 1. The fields, the bar, the source, then the backup.
        fforcedupdate = fsettings.forced;
        mainappclose = false;
        fileprogress->setTextVisible(false);
        fileprogress->setValue(0);
        fchecker = std::make_unique<tupdatechecker>();
        fchecker->URL = fsettings.url;
        fchecker->localversion = fsettings.localversion;
        fchecker->localfile = QFileInfo(fsettings.programfile).fileName();
        fchecker->stagingfolder = fsettings.stagingfolder;
        // Queued calls test this pointer when they run, since the form may be gone by then.
        QPointer<Tupdateappform> self(this);
        fchecker->OnStatus = [](int code, const QString& text) {
            vo::debuglog::message(QStringLiteral("Update Status [") + QString::number(code) + QStringLiteral("] ") +
                                  text);
        };
        // Asked on the checker's thread, which is why cancelflag is atomic.
        fchecker->OnProgressCancel = [this] { return cancelflag.load(); };
        // Arrives on the checker's thread, where widgets must not be touched: the values are
        // copied and the work waits in the form's event queue.
        fchecker->OnFileProgress = [self](const QString& file, std::int64_t size, std::int64_t pos) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, file, size, pos] {
                    if (self)
                        self->fileprogressupdate(file, size, pos);
                },
                Qt::QueuedConnection);
        };
        // Set when staging reaches its end, even if all files were discarded; the checker's lists
        // tell these cases apart.
        fchecker->OnSuccess = [this] { fstaged = true; };
        fchecker->OnThreadUpdateDone = [self, this] {
            // Read before queueing, so that the call carries this run's result even if fstaged is
            // reset later.
            const bool staged = fstaged.load();
            QMetaObject::invokeMethod(
                self.data(),
                [self, staged] {
                    if (self)
                        self->updatedone(staged);
                },
                Qt::QueuedConnection);
        };
        backupexistingexe();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.FormCreate : ") + messageof(e), &e);
    }
}

// Size and date are compared first because that is cheap; the CRC-32 reads whole files and is
// worked out just when those agree. Empty paths or a failed copy give bkfailed, which does not
// stop the form: FormCreate() ignores the result.
abackupresult Tupdateappform::backupexistingexe()
{
    try {
        const QString program = fsettings.programfile;
        if (program.isEmpty() || fsettings.backupfolder.isEmpty())
            return bkfailed;
        QDir().mkpath(fsettings.backupfolder);
        const QString backup = fsettings.backupfolder + QLatin1Char('/') + QFileInfo(program).fileName();
        const QFileInfo was(backup), now(program);
        // filecrc32() gives -1 for a file it cannot read, so two unreadable files would compare
        // equal; the test for >= 0 sends that case on to a fresh copy.
        if (was.isFile() && was.size() == now.size() && was.lastModified() == now.lastModified() &&
            filecrc32(backup) == filecrc32(program) && filecrc32(program) >= 0)
            return bkkept;
        // QFile::copy() does not overwrite, so an old backup has to go first.
        QFile::remove(backup);
        if (!QFile::copy(program, backup)) {
            logfaults(QStringLiteral("Tupdateappform.backupexistingexe : Unable to copy ") + program +
                      QStringLiteral(" to ") + backup);
            return bkfailed;
        }
        // A failure here still counts as copied; a differing date merely makes the next comparison
        // copy again.
        copydate(program, backup);
        return bkcopied;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.backupexistingexe : ") + messageof(e), &e);
        return bkfailed;
    }
}

// Runs at each show, so a form hidden and shown again gets its question and place anew.
void Tupdateappform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void Tupdateappform::FormShow()
{
    try {
        requestlabel->setText(fforcedupdate ? QStringLiteral("A Forced Update is Required")
                                            : QStringLiteral("Do you want to continue ?"));
        // Half the form's size is taken off the screen's centre. With 1920 x 1040 available from
        // 0,0 the centre is 959,519; less 123,80 for the 248 x 161 form, the corner lands at
        // 836,439.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.FormShow : ") + messageof(e), &e);
    }
}

// fspinner marks a run under way. It is set and read on the form's thread, so unlike the flags
// shared with the checker it is a plain bool.
void Tupdateappform::setspinner(bool on)
{
    fspinner = on;
    spinner->setText(on ? QStringLiteral("\u25CC") : QString());
}

// Both flags are cleared before the start, because the new thread may use them at once: a
// cancelflag left from an earlier run would stop the first transfer.
void Tupdateappform::continuetbtnClick()
{
    try {
        if (fspinner)
            return;
        fstaged = false;
        cancelflag = false;
        // Even a run that ends at once cannot clear the spinner too early: updatedone() is queued
        // to this thread and waits until the click has returned.
        if (fchecker->DoThreadStage())
            setspinner(true);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.continuetbtnClick : ") + messageof(e), &e);
    }
}

// The second dot-separated part of the name is tested, so "Velmora.INF" leaves the bar alone and
// the information file shows no progress. A size of zero or less is skipped too, which keeps the
// division valid.
void Tupdateappform::fileprogressupdate(const QString& file, qint64 size, qint64 pos)
{
    try {
        if (file.section(QLatin1Char('.'), 1, 1).compare(QLatin1String("INF"), Qt::CaseInsensitive) == 0 ||
            size <= 0)
            return;
        // 512 of 2048 bytes give 25; the fraction is cut, so 99.9 shows as 99.
        const double percent = double(pos) / double(size) * 100.0;
        fileprogress->setTextVisible(true);
        fileprogress->setValue(percent < 0.1 ? 0 : int(percent));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.checkforupdateFileProgress : ") + messageof(e), &e);
    }
}

// Ends a run on the form's thread. staged is false for a run that stopped before the end of
// staging, whatever the reason; cancelflag then keeps the failure text away from a user who
// cancelled.
void Tupdateappform::updatedone(bool staged)
{
    try {
        // Comes first so that the buttons work again: Upgrade may start another run and Cancel
        // closes the form.
        setspinner(false);
        if (staged) {
            checkforupdateAppRestart();
            return;
        }
        // Cancelled or failed: the running program stays; the bar starts again.
        if (!cancelflag)
            requestlabel->setText(QStringLiteral("Unable to download the update"));
        fileprogress->setTextVisible(false);
        fileprogress->setValue(0);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.checkforupdateProgressCancel : ") + messageof(e), &e);
    }
}

// Restarts nothing itself: it shows the result, and the form closes when the message does. It is
// reached after the run has ended, so both lists are complete.
void Tupdateappform::checkforupdateAppRestart()
{
    fileprogress->setTextVisible(false);
    const QStringList kept = fchecker->stagedfiles(), discarded = fchecker->discardedfiles();
    QString text = kept.isEmpty() ? QStringLiteral("No update file passed the check")
                                  : QStringLiteral("The checked update files are in ") +
                                        QDir::toNativeSeparators(fsettings.stagingfolder);
    if (!discarded.isEmpty())
        text += QStringLiteral("\nDiscarded, failed the check: ") + discarded.join(QStringLiteral(", "));
    okdialog->setText(text);
    QPointer<Tupdateappform> self(this);
    // Fires for the button, for closing the message and for the timer below, so each way out
    // passes through here.
    connect(okdialog, &QDialog::finished, this, [self] {
        if (!self)
            return;
        // A forced update ends the program, as its restart would.
        self->mainappclose = self->fforcedupdate;
        // mainappclose has to be set before this call, as done() closes the form and so leads to
        // its deletion.
        self->done(1);
    });
    // okdialog is the timer's context, so the timer is dropped with it; the visibility test covers
    // a message the user has already closed.
    QTimer::singleShot(fsettings.okclosems, okdialog, [self] {
        if (self && self->okdialog->isVisible())
            self->okdialog->done(QMessageBox::Ok);
    });
    // open() returns at once, unlike exec(), and the outcome arrives through finished.
    okdialog->open();
}

// Has two meanings. During a run it asks for a stop and leaves the form open until updatedone()
// arrives; a second click then closes it.
void Tupdateappform::cancelbtnClick()
{
    try {
        if (fspinner) {
            // cancelflag stops the transfer through OnProgressCancel and mutes the failure text;
            // Cancel() sets the checker's own flag, which is also tested between files.
            cancelflag = true;
            if (fchecker)
                fchecker->Cancel();
            return;
        }
        mainappclose = fforcedupdate;
        done(1);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tupdateappform.cancelbtnClick : ") + messageof(e), &e);
    }
}

// Escape and the window's close request come here in QDialog. Passing them to the Cancel button's
// code makes them stop a running transfer first instead of closing the form over it.
void Tupdateappform::reject()
{
    cancelbtnClick();
}
