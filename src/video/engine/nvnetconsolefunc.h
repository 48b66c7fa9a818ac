#pragma once
// What the recorder command console and the drive management window do alike:
// the bracket-hex packet text turned into bytes, the command id and data of the
// own recorders' packets, the connection to the video server with its step-0
// request on every connection, and the line queue that carries what the
// connection's thread receives to the window's thread, with the packet reports
// marked so that the window can tell them from plain lines.

#include "video/engine/videofunc_protocol.h"

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QWidget;
class zqcclientconnectobj;
template <typename T> class zqthreadsafequeue;

// What a console window is opened with.
struct amdvrconsolesetup
{
    std::uint32_t assetid = 0;
    QString assetname, unitid, mac, connectaddress, orgname, hosts, firmware;
    std::uint16_t port = 0;
    std::uint8_t devicetype = 0;
};

// Opens the command console (drivemanager false) or the drive management
// window for one recorder, owned by owner, and shows it; it frees itself when
// closed.
void openmdvrconsoleform(QWidget* owner, bool drivemanager, const amdvrconsolesetup& setup);

// The five characters in front of a queued packet report.
inline const QString mdvrreportmark = QStringLiteral("\\\\0//");

// The packet bytes (one character per byte) of a send text: every blank
// removed, then bracketed hexadecimal pairs and bracketed characters decoded,
// everything else (line breaks too) taken as it stands.
QString mdvrpacketbytes(const QString& sendtext);
// The own recorders' message text: "RCMD" holding the command id as 4
// hexadecimal digits, then "RDATA" holding the 6-bit text of the bytes.
QString mdvrcommandmessage(std::uint32_t cmd, const QString& bytes);
// Device types whose packets go as a command id and data, packed.
bool mdvrvelmoratype(std::uint8_t devicetype);
// A command id in hexadecimal, upper case: 4 digits for the own recorders, 8 for the others.
QString mdvrcmdhex(std::uint32_t cmd, std::uint8_t devicetype);

// A packet report read from a queued line: the mark, then the tagged text of
// at least `elements` elements whose first is the command id in decimal.
struct amdvrreport
{
    bool marked = false; // the line carries the report mark
    bool valid = false;  // and reads as a report
    std::uint32_t cmd = 0;
    QStringList values;  // the elements after the id
};
amdvrreport readmdvrreport(const QString& line, int elements);

// An unsigned 32-bit little-endian number in a packet at a byte offset; the
// caller checks the length first.
std::uint32_t mdvrpacketle32(const QString& packet, qsizetype offset);

// Whether a recorder firmware formats single partitions: versions from 25.062
// on. A version that reads as a decimal number is compared as one; any other
// text by the ordinal comparison the firmware numbering was first checked with.
bool mdvrpartitionsupported(const QString& unitversion);

// One console connection: a client connection with the heartbeat off that
// sends the step-0 request of its kind on every connection, and queues what it
// receives as lines for the window (errors as "Error : " + text, text messages
// as marked packet reports, clear to send as ctsline; other types are logged).
// The queue's procedure runs on the owner's (main) thread.
class amdvrconsolelink
{
public:
    amdvrconsolelink(QObject* owner, const QString& classname, std::uint8_t kind, QString ctsline,
                     std::function<void()> displayproc);
    ~amdvrconsolelink();
    amdvrconsolelink(const amdvrconsolelink&) = delete;
    amdvrconsolelink& operator=(const amdvrconsolelink&) = delete;

    // Starts the connection on the host list and port (29400 when 0).
    bool start(const QString& hosts, std::uint16_t port, const nvnetrequestdevice& device);
    // Sends one step-6 request: msg holding the message text, ack; packed or plain.
    void sendpacket(const QString& message, bool ack, bool packed);
    // Takes every queued line in order.
    QStringList takelines();
    // Takes every queued line in order and hands it on: a plain line to plain,
    // a packet report of `elements` elements to report; empty lines are
    // skipped, and a report that does not read as one is logged and dropped.
    void displaylines(int elements, const std::function<void(const QString& line)>& plain,
                      const std::function<void(const amdvrreport& report)>& report);
    // Queues a line as the receive thread would (the connection's failure, say).
    void queueline(const QString& line);
    // Handles one received message (the connection's thread).
    void received(const QByteArray& message);
    // Set first when the window closes: nothing is queued or shown from then on.
    void setstopping() { fstopping = true; }
    bool stopping() const { return fstopping.load(); }
    bool connected() const { return fconnected.load(); }

    // Drive management logs every received message as "<<=== " and 100 bytes.
    bool logreceived = false;
    // The class name the receive handler's faults carry (the console's differs).
    QString rxclassname;
    // Called on the connection's thread when no host answered.
    std::function<void()> onconnectfail;
    avideoclock clock;

private:
    void connected_();
    void fault(const QString& text, const std::exception* e) const;

    QString fclassname;
    std::uint8_t fkind;
    QString fctsline;
    nvnetrequestdevice fdevice;
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fconnected{false};
    std::unique_ptr<zqthreadsafequeue<QString>> fdebuglist;
    std::unique_ptr<zqcclientconnectobj> fvideocomms;
};

// What both console windows are: the recorder's properties the opener sets,
// the caption made from the asset's name, the connection started on the first
// show, and stopping once the window closes.
class Tmdvrconsoleform : public QDialog
{
public:
    // classname heads the fault log's lines; captionsuffix follows the asset's name.
    Tmdvrconsoleform(QWidget* owner, const QString& classname, const QString& captionsuffix);

    // --- properties set by the opener
    QString ConnectAddress, UnitID, MacAddress, OrgName;
    std::uint32_t AssetID = 0;
    std::uint8_t DeviceType() const { return fdevicetype; }
    void setdevicetype(std::uint8_t value);
    QString AssetName() const { return fassetname; }
    void setassetname(const QString& value);
    void setHosts(const QString& value) { fhosts = value; }
    void setPortNo(std::uint16_t value) { fportno = value; }
    // All of them from the opener's record.
    virtual void applysetup(const amdvrconsolesetup& setup);

    // Made by the window with its kind and line handling.
    std::unique_ptr<amdvrconsolelink> link;

protected:
    // After a change of the device type.
    virtual void devicetypechanged() {}
    // Starts the connection once.
    virtual void startcomms();
    bool started() const { return fstarted; }
    // Stops and frees the connection: the window's destructor calls it first.
    void closelink();
    void report(const char* method, const std::exception& e) const;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString fclassname, fcaptionsuffix;
    std::uint8_t fdevicetype = 0;
    QString fassetname;
    QString fhosts;
    std::uint16_t fportno = 0;
    bool fstarted = false;
};
