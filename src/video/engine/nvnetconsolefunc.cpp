/*
 * Carries packets and replies between the recorder console windows and the video server. The
 * window's first show starts the link, which sends its connect request each time the connection is
 * made. Received messages are decoded on the connection's thread and written as lines to a queue,
 * whose procedure has the window collect them on the main thread through displaylines. Packet
 * reports travel in the same queue behind a mark, and readmdvrreport takes them apart again. The
 * atomic stopping flag is shared by both threads and has to be set before anything is freed.
 */
#include "video/engine/nvnetconsolefunc.h"

#include "comms/commsobject_client.h"
#include "comms/zqsecurity.h"
#include "data/faultlog.h"
#include "data/nvnetfunc.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_queue.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/debuglog/debuglog.h"
#include "video/engine/nvnetcommsfrm.h"
#include "video/engine/nvnethdddebugfrm.h"

#include <QCloseEvent>
#include <QRegularExpression>

// Blanks are removed before decoding, so they can be used freely to space out the text. A blank
// that belongs to the packet has to be written as its hexadecimal code.
QString mdvrpacketbytes(const QString& sendtext)
{
    return hexblock2txtval(RemChar(sendtext, QStringLiteral(" ")));
}

QString mdvrcommandmessage(std::uint32_t cmd, const QString& bytes)
{
    QString text = addxmltag(QString(), QStringLiteral("RCMD"), QStringLiteral("%1").arg(cmd, 4, 16, QLatin1Char('0')).toUpper());
    return addxmltag(text, QStringLiteral("RDATA"), txtto6bit(bytes));
}

bool mdvrvelmoratype(std::uint8_t devicetype)
{
    return devicetype == dtvelmoramdvr || devicetype == dtvelmoraR7410;
}

QString mdvrcmdhex(std::uint32_t cmd, std::uint8_t devicetype)
{
    // The digit count is a minimum width: command 26 gives "001A" for the own recorders and
    // "0000001A" for the others, and a larger id is not cut.
    return QStringLiteral("%1").arg(cmd, mdvrvelmoratype(devicetype) ? 4 : 8, 16, QLatin1Char('0')).toUpper();
}

// Returns at the first test that fails, so marked without valid means a damaged report, and cmd
// and values are filled only in a valid one. elements must be at least 1, because the id is taken
// from the front of the list.
amdvrreport readmdvrreport(const QString& line, int elements)
{
    amdvrreport r;
    if (!line.startsWith(mdvrreportmark))
        return r;
    r.marked = true;
    QStringList list;
    expandxml(line.mid(mdvrreportmark.size()), list, elements);
    if (list.size() < elements)
        return r;
    bool ok = false;
    const QString id = list.takeFirst().trimmed();
    // Decimal digits only: a sign or a blank is no command id.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(id).hasMatch())
        return r;
    const qulonglong cmd = id.toULongLong(&ok);
    // Ten digits can exceed 32 bits: 4294967295 is accepted, while 4294967296 is refused instead
    // of being cut to 0.
    if (!ok || cmd > 0xFFFFFFFFull)
        return r;
    r.cmd = std::uint32_t(cmd);
    r.values = list;
    r.valid = true;
    return r;
}

std::uint32_t mdvrpacketle32(const QString& packet, qsizetype offset)
{
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up as the lower ones follow: the bytes 78 56 34 12
    // give 0x12, 0x1234, 0x123456 and then 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | vo::codepage::byteFromChar(packet.at(offset + i));
    return v;
}

bool mdvrpartitionsupported(const QString& unitversion)
{
    if (unitversion.isEmpty())
        return false;
    static const QRegularExpression number(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    // As decimal numbers, "25.1" passes and "25.06" does not. Text such as "25.062b" fails the
    // pattern and is compared character by character; it passes because it continues the limit's
    // own text.
    if (number.match(unitversion).hasMatch())
        return unitversion.toDouble() >= 25.062;
    return QString::compare(unitversion, QStringLiteral("25.062"), Qt::CaseSensitive) >= 0;
}

void openmdvrconsoleform(QWidget* owner, bool drivemanager, const amdvrconsolesetup& setup)
{
    try {
        if (drivemanager) {
            auto* form = new Tmdvrhdddebugform(owner);
            // The setup has to come before show, because the first show starts the connection with
            // the hosts, port and device it stores. The form deletes itself on closing, so the
            // pointer is not kept.
            form->applysetup(setup);
            form->show();
        } else {
            auto* form = new Tmdvrcommsform(owner);
            form->applysetup(setup);
            form->show();
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("openmdvrconsoleform : ") + QString::fromUtf8(e.what()), &e);
    }
}

// ---------------------------------------------------------------- the link

amdvrconsolelink::amdvrconsolelink(QObject* owner, const QString& classname, std::uint8_t kind, QString ctsline,
                                   std::function<void()> displayproc)
    : rxclassname(classname), fclassname(classname), fkind(kind), fctsline(std::move(ctsline))
{
    fdebuglist = std::make_unique<zqthreadsafequeue<QString>>(
        [this](const QString& text, const std::exception& e) { fault(text, &e); },
        [this, proc = std::move(displayproc)](QObject*) {
            // A call that was already on its way when the window closed ends here and leaves the
            // form alone.
            if (!fstopping && proc)
                proc();
        },
        owner);
    fdebuglist->setOwnerName(classname);
    fdebuglist->setsyncproc(true);
}

amdvrconsolelink::~amdvrconsolelink()
{
    // The order matters: the flag stops new lines, then the connection goes, and the queue goes
    // last because the connection's thread writes to it.
    fstopping = true;
    try {
        if (fvideocomms)
            fvideocomms->stop();
        fvideocomms.reset();
    } catch (const std::exception& e) {
        fault(fclassname + QStringLiteral(".FormDestroy Free videocomms : ") + QString::fromUtf8(e.what()), &e);
    }
    try {
        fdebuglist.reset();
    } catch (const std::exception& e) {
        fault(fclassname + QStringLiteral(".FormDestroy Free fdebuglist : ") + QString::fromUtf8(e.what()), &e);
    }
}

void amdvrconsolelink::fault(const QString& text, const std::exception* e) const
{
    logfaults(text, e);
}

bool amdvrconsolelink::start(const QString& hosts, std::uint16_t port, const nvnetrequestdevice& device)
{
    try {
        // A link starts one connection in its life; a second call, or one after stopping, returns
        // false and changes nothing.
        if (fvideocomms || fstopping)
            return false;
        // Kept in the link because connected_ needs it again for every new connection, long after
        // this call has returned.
        fdevice = device;
        const auto writer = universalerror().callback();
        fvideocomms = std::make_unique<zqcclientconnectobj>(
            [writer](const QString& text, const std::exception& e) { writer(text, &e); }, QString());
        zqcclientconnectobj& c = *fvideocomms;
        c.heartbeat = false;
        // The callbacks are set before the start, since the connection may use them from its own
        // thread as soon as it runs.
        c.OnConnect = [this](void*) { connected_(); };
        c.OnDisconnect = [this](void*) { fconnected = false; };
        c.OnConnectFail = [this](void*) {
            fconnected = false;
            if (!fstopping && onconnectfail)
                onconnectfail();
        };
        c.ProcessMessageProc = [this](void*, const QByteArray& m) { received(m); };
        return c.multihoststart(hosts, port ? port : 29400, QString());
    } catch (const std::exception& e) {
        fault(fclassname + QStringLiteral(".startcomms : ") + QString::fromUtf8(e.what()), &e);
        return false;
    }
}

void amdvrconsolelink::connected_()
{
    try {
        if (fstopping || !fvideocomms)
            return;
        fvideocomms->addsendmsg(nvnetrequestwire(nvnetconsoleconnectrequest(fkind, fdevice, clock)), false, true);
    } catch (const std::exception& e) {
        fault(fclassname + QStringLiteral(".videocommsconnect : ") + QString::fromUtf8(e.what()), &e);
    }
}

void amdvrconsolelink::sendpacket(const QString& message, bool ack, bool packed)
{
    if (fstopping || !fvideocomms)
        return;
    // The wire function takes the opposite of packed, hence the negation.
    fvideocomms->addsendmsg(nvnetrequestwire(nvnetconsolepacketrequest(fkind, message, ack, clock), !packed), false,
                            true);
}

QStringList amdvrconsolelink::takelines()
{
    QStringList lines;
    if (!fdebuglist)
        return lines;
    // The count is read once, so lines that arrive during the loop wait for the next call and a
    // steady stream cannot hold the main thread here.
    for (int n = fdebuglist->count(); n > 0; --n)
        lines << fdebuglist->read();
    return lines;
}

void amdvrconsolelink::displaylines(int elements, const std::function<void(const QString& line)>& plain,
                                    const std::function<void(const amdvrreport& report)>& report)
{
    if (fstopping)
        return;
    for (const QString& line : takelines()) {
        if (line.isEmpty())
            continue;
        const amdvrreport r = readmdvrreport(line, elements);
        if (!r.marked)
            plain(line);
        else if (!r.valid)
            vo::debuglog::message(rxclassname + QStringLiteral(".debugdisplay Invalid Report : ") + line.left(80));
        else
            report(r);
    }
}

void amdvrconsolelink::queueline(const QString& line)
{
    if (!fstopping && fdebuglist)
        fdebuglist->write(line);
}

void amdvrconsolelink::received(const QByteArray& message)
{
    try {
        if (logreceived)
            vo::debuglog::message(QStringLiteral("<<=== ") + txt2hexdisplay(message, 0, 100, false));
        if (fstopping)
            return;
        // The consoles always read the envelope after 14 header bytes.
        const nvnetenvelope env = readnvnetenvelope(message, true);
        if (!env.valid) {
            vo::debuglog::message(nvnetunknownlog(message));
            return;
        }
        switch (env.type) {
        case doraz_Velmora_errormsg:
            queueline(QStringLiteral("Error : ") + nvnettextpayload(env));
            break;
        case doraz_Velmora_textmessage:
            // Only text messages get the mark. An error line begins with "Error : ", so its text
            // cannot be taken for a report even if it contains the mark.
            queueline(mdvrreportmark + nvnettextpayload(env));
            break;
        case doraz_Velmora_ClientCTS:
            // connected() turns true on the server's clear to send, not when the connection opens.
            // A disconnect or a failed connect sets it back.
            fconnected = true;
            queueline(fctsline);
            break;
        default:
            vo::debuglog::message(nvnetunknownlog(message));
            break;
        }
    } catch (const std::exception& e) {
        fault(rxclassname + QStringLiteral(".videocommsrxproc : ") + QString::fromUtf8(e.what()), &e);
    }
}

// ---------------------------------------------------------------- the windows

Tmdvrconsoleform::Tmdvrconsoleform(QWidget* owner, const QString& classname, const QString& captionsuffix)
    : QDialog(owner), fclassname(classname), fcaptionsuffix(captionsuffix)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void Tmdvrconsoleform::report(const char* method, const std::exception& e) const
{
    logfaults(fclassname + QLatin1Char('.') + QString::fromLatin1(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// The device type is set after the address and unit, because devicetypechanged may replace what
// was stored, as the command console does with MacAddress.
void Tmdvrconsoleform::applysetup(const amdvrconsolesetup& setup)
{
    ConnectAddress = setup.connectaddress;
    UnitID = setup.unitid;
    MacAddress = setup.mac;
    OrgName = setup.orgname;
    AssetID = setup.assetid;
    setHosts(setup.hosts);
    setPortNo(setup.port);
    setdevicetype(setup.devicetype);
    setassetname(setup.assetname);
}

// An unchanged value does nothing, so setting the same type again does not rebuild the window's
// lists.
void Tmdvrconsoleform::setdevicetype(std::uint8_t value)
{
    if (value == fdevicetype)
        return;
    fdevicetype = value;
    devicetypechanged();
}

void Tmdvrconsoleform::setassetname(const QString& value)
{
    if (value == fassetname)
        return;
    fassetname = value;
    // The suffix begins with its own blank: "Unit 7" becomes "Unit 7 Video Comms". An empty name
    // on a new window equals the stored one, so the first caption stays.
    setWindowTitle(value + fcaptionsuffix);
}

void Tmdvrconsoleform::startcomms()
{
    try {
        if (fstarted || !link)
            return;
        // Set before the attempt, so a start that fails is not repeated when the window is shown
        // again.
        fstarted = true;
        link->start(fhosts, fportno, nvnetrequestdevice{ConnectAddress, MacAddress, UnitID});
    } catch (const std::exception& e) {
        report("startcomms", e);
    }
}

// A window must call this from its own destructor, while the members its display procedure uses
// still exist. Calling it again is harmless, since link is then null.
void Tmdvrconsoleform::closelink()
{
    try {
        if (link)
            link->setstopping();
        link.reset();
    } catch (const std::exception& e) {
        report("FormDestroy", e);
    }
}

void Tmdvrconsoleform::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    startcomms();
}

void Tmdvrconsoleform::closeEvent(QCloseEvent* event)
{
    // Deletion on close happens later, from the event loop, so the flag has to keep queued lines
    // away from the window until then.
    if (link)
        link->setstopping();
    QDialog::closeEvent(event);
}
