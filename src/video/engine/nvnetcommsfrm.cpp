/*
 * Builds the packet console window and ties its controls to the connection held in link. A change
 * of device type refills the command lists, and buildmonitorlist turns their check marks into the
 * filter for incoming packets. Outgoing text goes from the send memo through sendbtnClick, which
 * makes bytes of it, frames them for the device type and passes them to the link. Incoming lines
 * reach debugdisplay through the link's queue, and the packet reports among them go on to
 * packetreceive for filtering, labelling and formatting. The link has to be freed before the
 * window's own members, because its callbacks use them.
 */
#include "video/engine/nvnetcommsfrm.h"

#include "data/faultlog.h"
#include "data/nvnetfunc.h"
#include "foundation/flyingcontainer.h"
#include "foundation/strfunc_text.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kcommsfilter = QStringLiteral("DORaz Packet File (*.npf)");

// The memo's text with the line breaks a packet file and a packet carry.
QString commsmemotext(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    // Saving and sending both take their text from here, so a break typed in the memo becomes two
    // characters of the packet: "AB", a break and "CD" give six characters, not five.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

} // namespace

// Creates the controls first, then the menus and file dialogs, and the link last. No connection is
// opened here: the base class starts it on the first show, once the opener's settings are in
// place.
Tmdvrcommsform::Tmdvrcommsform(QWidget* owner)
    : Tmdvrconsoleform(owner, QStringLiteral("Tmdvrcommsform"), QStringLiteral(" Video Comms"))
{
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("DORaz Comms Form"));
    resize(760, 520);

    auto* top = new QHBoxLayout;
    packetselectbtn = new QPushButton(QStringLiteral("Packet Select"), this);
    ascicheck = new QCheckBox(QStringLiteral("ASCII Display"), this);
    txtcmdcheck = new QCheckBox(QStringLiteral("Text CMDs"), this);
    rxcommslock = new QCheckBox(QStringLiteral("Lock Comms"), this);
    top->addWidget(packetselectbtn);
    top->addWidget(ascicheck);
    top->addWidget(txtcmdcheck);
    top->addWidget(rxcommslock);
    top->addStretch(1);

    receivepacket = new QPlainTextEdit(this);
    receivepacket->setObjectName(QStringLiteral("receivepacket"));
    receivepacket->setReadOnly(true);
    receivepacket->setLineWrapMode(QPlainTextEdit::NoWrap);

    sendpacket = new QPlainTextEdit(this);
    sendpacket->setObjectName(QStringLiteral("sendpacket"));
    sendpacket->setLineWrapMode(QPlainTextEdit::NoWrap);
    sendpacket->setMaximumHeight(110);

    auto* bottom = new QHBoxLayout;
    commandselect = new QComboBox(this);
    commandselect->setMinimumWidth(260);
    answercheck = new QCheckBox(QStringLiteral("Answer Queue"), this);
    answercheck->setChecked(true);
    sendbtn = new QPushButton(QStringLiteral("Send"), this);
    bottom->addWidget(commandselect);
    bottom->addWidget(answercheck);
    bottom->addStretch(1);
    bottom->addWidget(sendbtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(receivepacket, 1);
    layout->addWidget(sendpacket);
    layout->addLayout(bottom);

    // The check list of commands, in a flyout; closing it rebuilds the monitor list.
    flyout = new tflyingcontainer(this);
    packetselectlist = new QListWidget;
    packetselectlist->setMinimumSize(300, 360);
    packetselectlist->setContextMenuPolicy(Qt::CustomContextMenu);
    flyout->setcontrol(packetselectlist);
    flyout->fonclose = [this] { buildmonitorlist(); };
    packetselectmenu = new QMenu(this);
    packetselectmenu->addAction(QStringLiteral("Select All"), this, [this] { SelectAll1Click(); });
    packetselectmenu->addAction(QStringLiteral("Un-Select All"), this, [this] { UnSelectAll1Click(); });
    packetselectmenu->addAction(QStringLiteral("Default"), this, [this] { Default1Click(); });
    connect(packetselectlist, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { packetselectmenu->popup(packetselectlist->mapToGlobal(at)); });

    memomenu = new QMenu(this);
    QAction* load = memomenu->addAction(QStringLiteral("Load Packet"), this, [this] { LoadScript1Click(); });
    load->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    QAction* save = memomenu->addAction(QStringLiteral("Save Packet"), this, [this] { SaveScript1Click(); });
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The actions are added to the window as well as to the context menu, so that Ctrl+L and
    // Ctrl+S work without the menu being open.
    addAction(load);
    addAction(save);
    // Both memos share one menu, yet Load and Save work on the send memo whichever of the two was
    // clicked.
    for (QPlainTextEdit* memo : {receivepacket, sendpacket}) {
        memo->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(memo, &QWidget::customContextMenuRequested, this,
                [this, memo](const QPoint& at) { memomenu->popup(memo->mapToGlobal(at)); });
        // Mouse events of a text edit arrive at its viewport, so the filter that catches double
        // clicks has to sit there and not on the memo itself.
        memo->viewport()->installEventFilter(this);
    }

    connect(packetselectbtn, &QPushButton::clicked, this, [this] { packetselectbtnClick(); });
    connect(sendbtn, &QPushButton::clicked, this, [this] { sendbtnClick(); });

    fopenfile = [](QWidget* w, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(w, QString(), folder, filter);
    };
    fsavefile = [](QWidget* w, const QString& folder, const QString& filter, const QString& name) {
        // The folder and the suggested name are joined so that the dialog opens with the file name
        // already filled in.
        return QFileDialog::getSaveFileName(w, QString(), folder + QLatin1Char('/') + name, filter);
    };

    // The display procedure writes to the receive memo, which exists by now. Nothing arrives
    // before the link is started.
    link = std::make_unique<amdvrconsolelink>(this, QStringLiteral("Tmdvrcommsform"), vcrcommsdebug,
                                              QStringLiteral("Debug Connected"), [this] { debugdisplay(); });
    link->rxclassname = QStringLiteral("Tnvnetcommsform");
    // This is called on the connection's thread, so it may only log; touching a widget here would
    // break Qt's rule that widgets belong to the main thread.
    link->onconnectfail = [] { vo::debuglog::message(QStringLiteral("Tmdvrcommsform Connection Failed")); };
}

// The link is a member of the base class and would otherwise outlive this class's lists, which its
// display procedure reads through packetreceive. Closing it here ends the callbacks while those
// lists still exist.
Tmdvrcommsform::~Tmdvrcommsform()
{
    closelink();
}

// Runs from setdevicetype when the value differs from the one held. It also switches command names
// back on, whatever the user had chosen for the previous type.
void Tmdvrcommsform::devicetypechanged()
{
    txtcmdcheck->setChecked(true);
    setupcommands();
}

// Refills the command lists from the table of the current device type. A type that is neither kind
// leaves them empty, and then packetreceive lets no packet through.
void Tmdvrcommsform::setupcommands()
{
    try {
        packetselectlist->clear();
        commandselect->clear();
        cmdlookup.clear();
        hiddenlist.Clear();
        const auto additem = [this](const QString& name, std::uint32_t cmd, bool checked) {
            // Passing the list to the item's constructor also adds the item to it, so there is no
            // separate add call. The id is kept as item data because the filter and the defaults
            // need it back from the row.
            auto* item = new QListWidgetItem(name, packetselectlist);
            item->setData(Qt::UserRole, qulonglong(cmd));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        };
        if (DeviceType() == dtnvnet) {
            for (const nvnetcmdpacketrecord& row : cmdlookuptable) {
                cmdlookup.emplace_back(QString::fromLatin1(row.name), row.cmd);
                // A hidden command gets no row to tick, but buildmonitorlist adds it to the filter
                // regardless. Its name is still in cmdlookup, so its packets can be labelled.
                if (row.hidden)
                    hiddenlist.Add(row.cmd);
                else
                    additem(QString::fromLatin1(row.name), row.cmd, row.monitored != 0);
            }
        } else if (mdvrvelmoratype(DeviceType())) {
            // Replaces the address the opener gave. applysetup stores that one before it sets the
            // device type, so this value is the one startcomms later puts in the connection
            // request.
            MacAddress = QStringLiteral("FF00FF");
            for (const nvelmoramdvrpacketrecord& row : velmoramdvrcmdtable) {
                const QString name = QString::fromLatin1(row.name);
                cmdlookup.emplace_back(name, row.cmd);
                additem(name, row.cmd, row.monitored != 0);
                // Every row of the table can be monitored, but only those this test accepts can be
                // chosen for sending.
                if (velmoramdvriscommand(row.cmd))
                    commandselect->addItem(name, qulonglong(row.cmd));
            }
            if (commandselect->count() > 0)
                commandselect->setCurrentIndex(0);
        }
        // The filter still holds the ids of the previous device type until it is rebuilt from the
        // new rows.
        buildmonitorlist();
    } catch (const std::exception& e) {
        report("setupcommands", e);
    }
}

// Copies the ticked ids into monitorlist, which packetreceive searches for each report. Ticks
// changed in the flyout therefore count only once it closes and this runs again.
void Tmdvrcommsform::buildmonitorlist()
{
    try {
        monitorlist.Clear();
        for (int i = 0; i < packetselectlist->count(); ++i) {
            const QListWidgetItem* item = packetselectlist->item(i);
            if (item->checkState() == Qt::Checked)
                monitorlist.Add(std::int64_t(item->data(Qt::UserRole).toULongLong()));
        }
        for (int i = 0; i < hiddenlist.Count(); ++i)
            monitorlist.Add(hiddenlist.Get(i));
    } catch (const std::exception& e) {
        report("buildmonitorlist", e);
    }
}

void Tmdvrcommsform::packetselectbtnClick()
{
    try {
        flyout->showbeside(packetselectbtn, tflyingside::fsbelow);
    } catch (const std::exception& e) {
        report("packetselectbtnClick", e);
    }
}

// Changes the ticks alone, as the two handlers after it do; the filter follows when the flyout
// closes.
void Tmdvrcommsform::SelectAll1Click()
{
    for (int i = 0; i < packetselectlist->count(); ++i)
        packetselectlist->item(i)->setCheckState(Qt::Checked);
}

void Tmdvrcommsform::UnSelectAll1Click()
{
    for (int i = 0; i < packetselectlist->count(); ++i)
        packetselectlist->item(i)->setCheckState(Qt::Unchecked);
}

// Looks each id up again in the table of the current device type, so no copy of the first ticks is
// needed. An id the table does not hold ends up unticked.
void Tmdvrcommsform::Default1Click()
{
    try {
        for (int i = 0; i < packetselectlist->count(); ++i) {
            QListWidgetItem* item = packetselectlist->item(i);
            const auto cmd = std::uint32_t(item->data(Qt::UserRole).toULongLong());
            bool on = false;
            if (DeviceType() == dtnvnet) {
                if (const nvnetcmdpacketrecord* row = nvnetcmdlookup(cmd))
                    on = row->monitored != 0;
            } else if (const nvelmoramdvrpacketrecord* row = velmoramdvrcmdlookup(cmd)) {
                on = row->monitored != 0;
            }
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const std::exception& e) {
        report("Default1Click", e);
    }
}

void Tmdvrcommsform::LoadScript1Click()
{
    try {
        // A dialog function that is not set gives an empty name, which is handled like a cancelled
        // dialog.
        const QString name = fopenfile ? fopenfile(this, QCoreApplication::applicationDirPath(), kcommsfilter)
                                       : QString();
        if (name.isEmpty())
            return;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            addmonitorline(QStringLiteral("Unable to open ") + name + QStringLiteral(" : ") + file.errorString());
            return;
        }
        // A packet file is a few lines: anything larger is not one, and is not read.
        if (file.size() > fmaxfilesize) {
            addmonitorline(QStringLiteral("Unable to load ") + name + QStringLiteral(" : larger than 1 MiB"));
            return;
        }
        // The read has its own limit, so a file that grows after the size test still brings in no
        // more than fmaxfilesize bytes.
        QString text = vo::codepage::toText(file.read(fmaxfilesize));
        // Reverses the line break change of commsmemotext, so a packet that is loaded and saved
        // again keeps its breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        sendpacket->setPlainText(text);
    } catch (const std::exception& e) {
        report("LoadScript1Click", e);
    }
}

void Tmdvrcommsform::SaveScript1Click()
{
    try {
        const QString name = fsavefile ? fsavefile(this, QCoreApplication::applicationDirPath(), kcommsfilter,
                                                   QStringLiteral("nvnetpacket.npf"))
                                       : QString();
        if (name.isEmpty())
            return;
        QFile file(name);
        // The file is opened without the Text flag because the breaks are already CR LF; on
        // Windows that flag would turn each LF into CR LF once more. The write is tried only when
        // the open succeeded, and both failures give the same message.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(vo::codepage::toBytes(commsmemotext(sendpacket))) < 0) {
            addmonitorline(QStringLiteral("Unable to save ") + name + QStringLiteral(" : ") + file.errorString());
            return;
        }
    } catch (const std::exception& e) {
        report("SaveScript1Click", e);
    }
}

// Turns the memo's text into bytes and frames them in one of two ways. The own recorders get a
// command id from the combo box with the bytes as its data, and the bytes may be empty. Other
// types get the bytes as the whole message, and an empty one is not sent.
void Tmdvrcommsform::sendbtnClick()
{
    try {
        QString packet = mdvrpacketbytes(commsmemotext(sendpacket));
        QString message;
        bool packed = false;
        if (mdvrvelmoratype(DeviceType())) {
            const auto cmd = std::uint32_t(commandselect->currentData().toULongLong());
            message = mdvrcommandmessage(cmd, packet);
            packed = true;
        } else {
            if (DeviceType() == dtnvnet) {
                // Bytes 5 to 8 carry the packet's length: a shorter packet cannot hold it.
                if (packet.size() < 8) {
                    vo::debuglog::message(packet.isEmpty()
                                              ? QStringLiteral("Tnvnetcommsform.sendbtnClick Empty Send package - Exit")
                                              : QStringLiteral("Tnvnetcommsform.sendbtnClick Short Send package - Exit"));
                    return;
                }
                // Whatever was typed in bytes 5 to 8 is overwritten. The length is that of the
                // whole packet, including its first four bytes and this field: a packet of 12
                // bytes gets 12.
                packet.replace(4, 4, int2strval(packet.size(), 8, true));
            } else if (packet.isEmpty()) {
                vo::debuglog::message(QStringLiteral("Tnvnetcommsform.sendbtnClick Empty Send package - Exit"));
                return;
            }
            message = packet;
        }
        link->sendpacket(message, answercheck->isChecked(), packed);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Replaceme : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tmdvrcommsform::addmonitorline(const QString& line)
{
    receivepacket->appendPlainText(line);
}

void Tmdvrcommsform::debugdisplay()
{
    try {
        // closelink marks the link as stopping and then clears the pointer, so a late call from
        // the queue can meet either state.
        if (!link || link->stopping())
            return;
        // A report has three elements: the command id, a text and the packet data. Shorter ones
        // are rejected before the second function is called, so values 0 and 1 are present there.
        link->displaylines(
            3, [this](const QString& line) { addmonitorline(line); },
            [this](const amdvrreport& r) { packetreceive(r.cmd, r.values.value(0), r.values.value(1)); });
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tnvnetcommsform.debugdisplay : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tmdvrcommsform::packetreceive(std::uint32_t cmd, const QString& text, const QString& data)
{
    try {
        // Packets that arrive while Lock Comms is ticked are dropped, not kept for later. Plain
        // lines such as errors do not pass through here and still appear.
        if ((link && link->stopping()) || rxcommslock->isChecked() || monitorlist.IndexOf(cmd) < 0)
            return;
        const QString hex = mdvrcmdhex(cmd, DeviceType());
        QString label = hex;
        if (txtcmdcheck->isChecked()) {
            // This label stays when the id is in no table row, so such a packet reads "Unknown
            // 0000001A" on a network recorder. If an id occurs twice, the first row names it.
            label = QStringLiteral("Unknown ") + hex;
            for (const auto& [name, id] : cmdlookup)
                if (id == cmd) {
                    label = name;
                    break;
                }
        }
        const QString shown = ascicheck->isChecked() ? ex_changeextchar(data) : txt2hexdisplay(data, true);
        addmonitorline(label + QStringLiteral(" | ") + text + shown);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tnvnetcommsform.packetreceive : ") + QString::fromUtf8(e.what()), &e);
    }
}

// A double click in either memo clears it, the read-only one included. Returning true keeps the
// click from the memo, which would otherwise go on to select a word.
bool Tmdvrcommsform::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QPlainTextEdit* memo : {receivepacket, sendpacket})
            if (watched == memo->viewport()) {
                memo->clear();
                return true;
            }
    }
    return Tmdvrconsoleform::eventFilter(watched, event);
}
