#pragma once
// The hub link: wire frame and decoder (commsobject_frame.h), the hub connection
// (commsobject_link.h), the machine identity, and what a connection needs of the
// communications engine that owns it.

#include "comms/commsobject_frame.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// Role of a hub connection.
enum zqclientconnectobjecttype : std::uint8_t { ccotunknown = 0, ccotlogin = 1, ccotcmd = 2, ccotdata = 3 };

// State of a hub connection's thread.
enum zqcclientconnectobjstatus : std::uint8_t {
    ccosconnect = 0,
    ccosmachineid = 1,
    ccosmachineidresult = 2,
    ccosbind = 3,
    ccosbindresult = 4,
    ccoslogin = 5,
    ccosloginresult = 6,
    ccosconnected = 7,
    ccossleep = 8,
    ccosresetstatus = 9,
};

// Ids of the client's hub messages.
enum zqcclientcommcommands : std::uint8_t {
    cccmachineid = 0,
    cccbind = 1,
    ccclogin = 2,
    cccheartbeat = 3,
    ccclogoff = 4,
    cccsendmessage = 5,
    cccnotify = 6,
};

// Log-on status of the engine.
enum zqcclientconnectlogonstatus : std::uint8_t {
    cclosinactive = 0,
    cclosactive = 1,
    cclosdenied = 2,
    cclosaccepted = 3,
};

inline constexpr int sendmaxtimeout = 5;
inline constexpr int defaultheartbeattime = 60;
inline constexpr int defaultmachineidresult = 30;
inline constexpr int defaultbindresult = 30;

// Name of a connection state as the logs show it ("ccosconnect").
QString connectstatusname(zqcclientconnectobjstatus status);

// A TCP connection error as the connection logic recognises it by its text. A
// refused connect counts: during a hub outage it is the usual answer.
bool IsTCPConnecterror(const QString& message);

// The message id of a received payload: exactly its first two characters, both
// hexadecimal digits (no blank or sign). False when there are no such two.
bool readpayloadid(const QString& payload, uint& id);

// "127.0.0.1" unless the machine has another IPv4 address: then the first of those.
QString GetLocalIPAddr();
// Bind-address choices: <Nx>Default</Nx>, then <N{i}>address</N{i}> per local
// IPv4 address other than 127.0.0.1, i being its position in the system's list.
QString GetIPAddrlist();

// The machine identity: the 14 fields sent (protected) with every log-on bind.
struct tmachineidentity {
    QString fmachineip, fmachinemac, fmachinehdd, fmachineOS, fmachineIDcode, fmachineboardcode,
        fmachineHDDcode, fmachineCPUcode, fmachineBIOScode, fmachineOScode, fmachinegateway,
        fmachinegatewayMac, fmachineDNS, fmachineDHCP;

    // The block MC-1 .. MC-14.
    QString mcblock() const;
    void clearnetwork();
    void clearall();
};

// Fills the identity from the machine probes. Stops (false) as soon as stop() is
// true between steps; programpath selects the disk. Failures are reported as
// "buildmachineidentity : " + message.
bool buildmachineidentity(tmachineidentity& id, bool networkonly, const QString& bindip,
                          const QString& programpath, const std::function<bool()>& stop,
                          const acommserrorproc& errorproc);

// The machine id file "VELMORAMACHINE.ID" in "Velmora/" under the data home.
QString machineidfilepath();
// The stored id when the file holds exactly 12 hexadecimal characters, else empty.
QString readmachineidfile(const acommserrorproc& errorproc);
// Replaces the file with the id.
bool writemachineidfile(const QString& id, const acommserrorproc& errorproc);
bool ismachineid(const QString& text);

// What a hub connection needs of the communications engine that owns it. The engine
// implements it; every call may come from a connection thread or a decoder thread.
class zqcommsengineintf {
public:
    virtual ~zqcommsengineintf() = default;

    virtual QString Host() const = 0;
    virtual QString PortNos() const = 0;  // "29500;29501"
    virtual QString BindIP() const = 0;   // "default" or empty: any
    virtual QString MachineID() const = 0;
    virtual void writemachineid(const QString& id) = 0;
    // The identity block, when built.
    virtual QString machineidentityblock() const = 0;

    virtual QString AppID() const = 0;
    virtual QString AppDesc() const = 0;
    virtual QString AppVer() const = 0;
    virtual QString UserName() const = 0;
    virtual QString OrgName() const = 0;
    virtual QString Password() const = 0;
    virtual QString SSID() const = 0;
    virtual QString getencryptedssid() const = 0;

    virtual bool CommsActive() const = 0;
    virtual void setcommsactive(bool value) = 0;
    virtual void setloginstatus(zqcclientconnectlogonstatus status, const QString& info) = 0;
    virtual bool setlogindetails(const QString& reply) = 0;
    virtual void setlasterrormessage(const QString& text) = 0;
    virtual void triggercommscheck(void* sender) = 0;
};
