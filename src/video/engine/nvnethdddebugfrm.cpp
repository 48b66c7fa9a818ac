/*
 * Builds a small window that asks a recorder for the state of its HDD and SD card partitions and
 * formats them on confirmation. A button click passes through sendcommand, which packs the
 * request, hands it to link and records it in factiverequest. Answers come back through
 * debugdisplay, which hands each report to packetreceive, where the waiting request is ended and
 * the labels are filled. factiverequest is the state shared by both directions: while it is not 0
 * new clicks are ignored, and while it is 0 incoming reports are dropped.
 */
#include "video/engine/nvnethdddebugfrm.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "data/nvnetfunc.h"
#include "foundation/smallbusypanel.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The recorder's answers this window reads, and where their bodies start.
constexpr std::uint32_t kdriveterminalresponse = 0x0001;
constexpr std::uint32_t kdriveformatstatus = 0x0C03;
constexpr std::uint32_t kdrivestatusresult = 0x0C09;
// Each request id is its answer's id with the top bit of the 16 set: 0x0C03 | 0x8000 = 0x8C03, and
// 0x0C09 gives 0x8C09 the same way.
constexpr std::uint32_t kdriveformatrequest = 0x8C03;
constexpr std::uint32_t kdrivestatusrequest = 0x8C09;
// An offset into the whole packet, counted from 0; the length checks and field reads in
// packetreceive are all written relative to it.
constexpr qsizetype kdrivebody = 23;

// Serves as a marker, not as text to show: the constructor hands it to link, and debugdisplay
// clears infopanel when a line equals it.
const QString kdriveblankline = QStringLiteral("\\\\blank//");

// The result code is the index into the table, so the order of the texts must not change. Entry 0
// is the one packetreceive treats as still in progress. The table ends at 8, so a result of 9
// gives an empty text.
QString driveresulttext(std::uint32_t result)
{
    static const char* const texts[] = {"Busy Formatting ...", "Request Failed", "Message Error",
                                        "Not Supported",       "MDVR is Busy",   "Invalid Parameter",
                                        "Disabled",            "No Records",     "Init Busy"};
    return result < std::size(texts) ? QString::fromLatin1(texts[result]) : QString();
}

QString driveformattext(unsigned code)
{
    static const char* const texts[] = {"Format Successful", "Format Failed", "No Drive"};
    return code < std::size(texts) ? QString::fromLatin1(texts[code]) : QString();
}

// The drive code and a partition code in brackets, after the four leading bytes the recorder expects.
QString drivecommanddata(std::uint8_t drive)
{
    // Two decimal digits padded with a zero, so drive code 1 gives [00][00][00][01][01]. The
    // partition is not added here: Formatdriveclick appends it where the firmware takes one.
    return QStringLiteral("[00][00][00][01][%1]").arg(drive, 2, 10, QLatin1Char('0'));
}

// The packet is text holding one character per byte, and this turns the character at that position
// back into its byte value. The position must lie inside the packet, which the needs checks in
// packetreceive establish first.
unsigned drivebyte(const QString& packet, qsizetype at)
{
    return vo::codepage::byteFromChar(packet.at(at));
}

} // namespace

// The code is signed, so the lower bound is tested as well as the upper one. Codes 0 to 7 pick a
// text, while -1 or 8 gives Unknown Status.
QString getdevicestatuslabel(int code)
{
    static const char* const texts[] = {"Initialising", "Normal",    "Read Fail",  "Write Fail",
                                        "Not Exist",    "Formatting", "HDD Crash", "Write Too Slow"};
    return code >= 0 && code < int(std::size(texts)) ? QString::fromLatin1(texts[code])
                                                     : QStringLiteral("Unknown Status");
}

// The controls are made before the link, because the link's callback ends in debugdisplay, which
// writes to them.
Tmdvrhdddebugform::Tmdvrhdddebugform(QWidget* owner)
    : Tmdvrconsoleform(owner, QStringLiteral("Tmdvrhdddebugform"), QStringLiteral(" Drive Management"))
{
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Drive Management"));
    MacAddress = QStringLiteral("FF00FF");

    const auto panel = [this](const QString& hint) {
        auto* l = new QLabel(QStringLiteral("..."), this);
        l->setToolTip(hint);
        l->setFrameShape(QFrame::StyledPanel);
        l->setMinimumWidth(130);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    const auto button = [this](const QString& text) { return new QPushButton(text, this); };
    // The pointers are taken by reference so that one helper fills the HDD members on the first
    // call and the SD members on the second. The click handlers capture drive by value, since they
    // run long after this call has returned.
    const auto group = [&](const QString& title, QLabel*& part1, QLabel*& part2, QPushButton*& status,
                           QPushButton*& video, QPushButton*& track, QPushButton*& both, std::uint8_t drive,
                           const QString& hintname) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        part1 = panel(hintname + QStringLiteral(" Video"));
        part2 = panel(hintname + QStringLiteral(" Tracking"));
        status = button(QStringLiteral("Status"));
        video = button(QStringLiteral("Format Partition 1"));
        track = button(QStringLiteral("Format Partition 2"));
        both = button(QStringLiteral("Format Both Partitions"));
        grid->addWidget(new QLabel(QStringLiteral("Partition 1 (Video)"), box), 0, 0);
        grid->addWidget(part1, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Partition 2 (Tracking)"), box), 1, 0);
        grid->addWidget(part2, 1, 1);
        grid->addWidget(status, 0, 2);
        grid->addWidget(video, 2, 0);
        grid->addWidget(track, 2, 1);
        grid->addWidget(both, 2, 2);
        connect(status, &QPushButton::clicked, this, [this, drive] { sendstatusrequestbtn(drive); });
        connect(video, &QPushButton::clicked, this, [this, drive] { Formatdriveclick(drive, 1); });
        connect(track, &QPushButton::clicked, this, [this, drive] { Formatdriveclick(drive, 2); });
        // Partition 0 stands for both partitions; 1 and 2 name a single one.
        connect(both, &QPushButton::clicked, this, [this, drive] { Formatdriveclick(drive, 0); });
        return box;
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group(QStringLiteral("HDD"), hddpart1, hddpart2, hddstatusbtn, hddvideobtn, hddtrackbtn,
                            hddbothbtn, vcrhdd, QStringLiteral("HDD")));
    layout->addWidget(group(QStringLiteral("SD Card"), sdpart1, sdpart2, sdstatusbtn, sdvideobtn, sdtrackbtn,
                            sdbothbtn, vcrsd, QStringLiteral("SD")));
    auto* bottom = new QHBoxLayout;
    mainspinner = new Tsmallspinner(this);
    infopanel = new QLabel(this);
    cancelbtn = button(QStringLiteral("Cancel"));
    cancelbtn->setVisible(false);
    bottom->addWidget(mainspinner);
    bottom->addWidget(infopanel, 1);
    bottom->addWidget(cancelbtn);
    layout->addLayout(bottom);
    connect(cancelbtn, &QPushButton::clicked, this, [this] { cancelbtnClick(); });

    // Without a datasystem the answer is No, so nothing is formatted unless a question was really
    // confirmed.
    faskyesno = [](const QString& text) { return datasystem && datasystem->askyesnoMessage(text); };

    link = std::make_unique<amdvrconsolelink>(this, QStringLiteral("Tmdvrhdddebugform"), vcrhdddebug,
                                              kdriveblankline, [this] { debugdisplay(); });
    link->logreceived = true;
    // Runs on the connection's thread, while closing the form may be clearing
    // the member on the main thread: the link itself outlives that thread
    // (its destructor stops the connection first), the member does not.
    link->onconnectfail = [l = link.get()] { l->queueline(QStringLiteral("Connection Failed")); };
}

// The link is closed in the destructor's body, while the members its callback reaches through this
// still exist.
Tmdvrhdddebugform::~Tmdvrhdddebugform()
{
    closelink();
}

void Tmdvrhdddebugform::applysetup(const amdvrconsolesetup& setup)
{
    // Formatdriveclick reads this to decide whether the format command carries a partition byte.
    UnitVersion = setup.firmware;
    Tmdvrconsoleform::applysetup(setup);
}

void Tmdvrhdddebugform::devicetypechanged()
{
    // Other device types leave MacAddress as it was.
    if (mdvrvelmoratype(DeviceType()))
        MacAddress = QStringLiteral("FF00FF");
}

void Tmdvrhdddebugform::startcomms()
{
    // Calling this again once started leaves the current message in place; the base class is
    // called either way.
    if (!started())
        infopanel->setText(QStringLiteral("Connecting"));
    Tmdvrconsoleform::startcomms();
}

void Tmdvrhdddebugform::sendcommand(std::uint32_t cmd, const QString& data, bool ack)
{
    // Sending comes before the waiting state is set: if it throws, factiverequest stays 0 and the
    // buttons still work, with the calling handler reporting the exception.
    link->sendpacket(mdvrcommandmessage(cmd, mdvrpacketbytes(data)), ack, mdvrvelmoratype(DeviceType()));
    factiverequest = cmd;
    cancelbtn->setVisible(true);
    mainspinner->setactive(true);
    infopanel->setText(QStringLiteral("Requesting ..."));
}

void Tmdvrhdddebugform::sendstatusrequestbtn(std::uint8_t drive)
{
    try {
        if (link->stopping() || factiverequest != 0)
            return;
        QLabel* part1 = drive == vcrhdd ? hddpart1 : sdpart1;
        QLabel* part2 = drive == vcrhdd ? hddpart2 : sdpart2;
        // Old states are wiped before asking, so what is shown afterwards comes from the new
        // answer. After a Cancel or a lost connection the dots remain.
        part1->setText(QStringLiteral("..."));
        part2->setText(QStringLiteral("..."));
        sendcommand(kdrivestatusrequest, drivecommanddata(drive), false);
    } catch (const std::exception& e) {
        report("sendstatusrequestbtn", e);
    }
}

void Tmdvrhdddebugform::Formatdriveclick(std::uint8_t drive, std::uint8_t partition)
{
    try {
        if (link->stopping() || factiverequest != 0)
            return;
        // Without partition support the question names the whole drive and no partition byte is
        // sent, so the three format buttons of a drive all send the same request.
        const bool partitions = mdvrpartitionsupported(UnitVersion);
        QString drivetext = drive == vcrhdd ? QStringLiteral("HDD") : QStringLiteral("SD Card");
        if (partitions && partition == 1)
            drivetext += QStringLiteral(" Video");
        else if (partitions && partition == 2)
            drivetext += QStringLiteral(" Tracking");
        // The question keeps the two characters backslash and r as the operators know it.
        const QString question =
            QStringLiteral("Are you sure you want to \\rformat the ") + drivetext + QStringLiteral(" ?");
        // An empty faskyesno counts as a No.
        if (!faskyesno || !faskyesno(question))
            return;
        QString data = drivecommanddata(drive);
        // For drive code 1 and partition 2 the data becomes [00][00][00][01][01][02].
        if (partitions)
            data += QStringLiteral("[%1]").arg(partition, 2, 10, QLatin1Char('0'));
        sendcommand(kdriveformatrequest, data, true);
    } catch (const std::exception& e) {
        report("Formatdriveclick", e);
    }
}

// Returns the window to idle. It also clears infopanel, so a caller with a final message must set
// it after this call, as packetreceive does.
void Tmdvrhdddebugform::closerequest()
{
    cancelbtn->setVisible(false);
    factiverequest = 0;
    mainspinner->setactive(false);
    infopanel->clear();
}

// Nothing is sent to the recorder, so a format it has already begun is not stopped from here. An
// answer that arrives while no request is waiting is dropped by packetreceive.
void Tmdvrhdddebugform::cancelbtnClick()
{
    try {
        if (factiverequest != 0)
            closerequest();
    } catch (const std::exception& e) {
        report("cancelbtnClick", e);
    }
}

void Tmdvrhdddebugform::debugdisplay()
{
    try {
        // The link is null until the constructor has assigned it, so a call before then has to
        // return.
        if (!link || link->stopping())
            return;
        // Text lines go to infopanel and reports to packetreceive. A report without values is
        // passed on as an empty packet, which the length checks there turn away.
        link->displaylines(
            2,
            [this](const QString& line) {
                if (line.compare(kdriveblankline, Qt::CaseInsensitive) == 0)
                    infopanel->clear();
                else
                    infopanel->setText(line);
            },
            [this](const amdvrreport& r) { packetreceive(r.cmd, r.values.value(0)); });
    } catch (const std::exception& e) {
        report("debugdisplay", e);
    }
}

void Tmdvrhdddebugform::packetreceive(std::uint32_t cmd, const QString& packet)
{
    try {
        // This applies to a lost connection too: it is shown only if a request was waiting.
        if (link->stopping() || factiverequest == 0)
            return;
        // The answers' fixed fields: a shorter packet is no answer, and the request keeps waiting.
        const auto needs = [&](qsizetype size) {
            if (packet.size() >= size)
                return true;
            vo::debuglog::message(QStringLiteral("Tmdvrhdddebugform.packetreceive Short Packet %1 : %2 bytes")
                                      .arg(mdvrcmdhex(cmd, dtvelmoramdvr))
                                      .arg(packet.size()));
            return false;
        };
        switch (cmd) {
        case kdriveterminalresponse: {
            // The fields take 31 bytes: the command answered at 23 to 26 and the result, low byte
            // first, at 27 to 30.
            if (!needs(kdrivebody + 8))
                return;
            // Bytes 23 to 26 name the command answered; the window has one request only.
            const std::uint32_t result = mdvrpacketle32(packet, kdrivebody + 4);
            // Result 0 means the format is still running, so the request, the spinner and Cancel
            // stay until kdriveformatstatus brings the outcome. Any other result ends the request.
            if (result != 0)
                closerequest();
            infopanel->setText(driveresulttext(result));
            break;
        }
        case kdriveformatstatus:
            if (!needs(kdrivebody + 1))
                return;
            // Closing comes first because it clears infopanel, which would otherwise lose the
            // outcome set next.
            closerequest();
            infopanel->setText(driveformattext(drivebyte(packet, kdrivebody)));
            break;
        case kdrivestatusresult: {
            // Byte 23 is the drive, 24 the state of partition 1 and 25 that of partition 2, so 26
            // bytes are needed. A 1 at byte 24 shows Normal in the first label.
            if (!needs(kdrivebody + 3))
                return;
            closerequest();
            const unsigned drive = drivebyte(packet, kdrivebody);
            // A drive code that is neither of the two leaves both labels null: the request has
            // ended, but no state is shown.
            QLabel* part1 = drive == vcrhdd ? hddpart1 : drive == vcrsd ? sdpart1 : nullptr;
            QLabel* part2 = drive == vcrhdd ? hddpart2 : drive == vcrsd ? sdpart2 : nullptr;
            if (part1 && part2) {
                part1->setText(getdevicestatuslabel(int(drivebyte(packet, kdrivebody + 1))));
                part2->setText(getdevicestatuslabel(int(drivebyte(packet, kdrivebody + 2))));
            }
            break;
        }
        // No packet field is read here, so no length is checked.
        case velmoramdvr_connectionlost:
            closerequest();
            infopanel->setText(QStringLiteral("Device Connection Lost"));
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        report("packetreceive", e);
    }
}
