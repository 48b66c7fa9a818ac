#pragma once
// The one communications engine of the process: the command and data connections
// to the message hub and their log-on status, the comms-active gate in front of all
// sending, the registry of request objects and the dispatch of request-object data
// (message 00) to them, the session data of the log-on and the machine identity.

#include "comms/commsobject.h"
#include "foundation/threadfunc_locks.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class zqClientRequestObject;
class zqclientconnectobject;
class zqsideconnections;
class tsimpleexecthread;

// The hub host used until the settings give another.
inline constexpr const char* defaulthubhost = "localhost";

class TClientCommsEngine : public zqcommsengineintf {
public:
    using aerrorproc = std::function<void(const QString& text)>;
    using anotifyproc = std::function<void(TClientCommsEngine* sender)>;
    using aprocessmessageproc = std::function<void(const QString& reply)>;
    using arequestnotifyproc = std::function<void(zqClientRequestObject* sender)>;

    explicit TClientCommsEngine(aerrorproc errorproc = {});
    ~TClientCommsEngine() override;
    TClientCommsEngine(const TClientCommsEngine&) = delete;
    TClientCommsEngine& operator=(const TClientCommsEngine&) = delete;

    // --- life cycle
    bool start();
    bool stop();
    void startcommunications();
    void stopcommunications();

    // --- request objects and sending
    // The object registered under the id, else a new one with these procedures;
    // none while stopping or closed.
    zqClientRequestObject* addRequestObject(const QString& requestid,
                                            std::function<void(const QString&)> processmessages,
                                            arequestnotifyproc timeoutproc, arequestnotifyproc commsfailproc);
    void removeRequestObject(const QString& requestid);
    zqClientRequestObject* findRequestObject(const QString& requestid);
    bool sendmessage(const QString& text, bool priority);
    // Receive procedure of both connections: dispatches message 00.
    void receiveclientdata(zqclientconnectobject* connection, const QByteArray& frame);

    // --- side connections: one blocking exchange each, on the caller's (worker) thread.
    // They need a started engine and, all but the URL check, a logged-on session.
    bool uploadfile(const QString& server, const QString& sourcefile, QString& serverfilename,
                    bool deletesource);
    bool uploadstream(const QString& server, const QByteArray& stream, QString& serverfilename);
    bool retrievefile_ex(const QString& server, const QString& sourcefile, const QString& targetfile,
                         std::uint64_t progressid, const std::function<void(std::uint64_t, std::uint8_t)>& progress,
                         const QString& downloadcommand, std::uint32_t waitms);
    bool retrievefile(const QString& server, const QString& sourcefile, const QString& targetfile,
                      const QString& downloadcommand, std::uint32_t waitms);
    bool retrievestreamfile(const QString& server, const QString& sourcefile, QByteArray& stream,
                            const QString& downloadcommand, std::uint32_t waitms);
    QString findvalidhost(const QString& hostlist);
    bool CheckUrl(const QString& address);
    zqsideconnections& sideconnections() { return *fside; }

    // --- application identity (set before start)
    void setAppID(const QString& v) { writefield(fappid, v); }
    void setAppDesc(const QString& v) { writefield(fappdesc, v); }
    void setAppVer(const QString& v) { writefield(fappver, v); }
    QString ApplicationPath() const { return readfield(fapplicationpath); }
    void setApplicationPath(const QString& v) { writefield(fapplicationpath, v); }

    // --- credentials and hub address (set by the log-on form)
    void setUserName(const QString& v) { writefield(fusername, v); }
    void setOrgName(const QString& v) { writefield(forgname, v); }
    void setPassword(const QString& v) { writefield(fpassword, v); }
    void setHost(const QString& v) { writefield(fhost, v); }
    void setPortnos(const QString& v) { writefield(fportlist, v); }
    // "default" or anything that is not an IP address stores an empty bind address.
    void setbindip(const QString& v);

    // --- session data
    QString UserAttrib() const { return readfield(fuserattrib); }
    std::uint32_t AgentID() const { return fagentid.load(); }
    std::uint32_t OrgID() const { return forgid.load(); }
    std::uint32_t UserID() const { return fuserid.load(); }
    int UserType() const { return fusertype.load(); }
    QString EncryptedSSID() const { return getencryptedssid(); }

    // --- state
    bool Started() const { return fstarted.load(); }
    bool Closed() const { return fclosed.load(); }
    void setClosed(bool value) { fclosed = value; }
    bool CommsStarted() const { return fcommsstarted.load(); }
    bool DebugActive() const { return fdebugactive.load(); }
    void setDebugActive(bool value) { fdebugactive = value; }
    bool Identityready() const { return fidentitybuilt.load(); }
    zqcclientconnectlogonstatus LogonStatus() const { return flogonstatus.load(); }
    QString CommsStatusInfo() const { return readfield(fcommsstatusinfo); }
    QString LastErrorMessage() const { return readfield(flasterrormessage); }
    void setLogonChangeEvent(std::function<void()> proc);
    void setOnCommsActiveChange(anotifyproc proc);
    void setMachineID(const QString& id) { writemachineid(id); }
    tmachineidentity machineidentity() const;

    // The connections, while started (tests shorten their time constants).
    zqclientconnectobject* commandconnection() const { return fcommandconnection.get(); }
    zqclientconnectobject* dataconnection() const { return fdataconnection.get(); }

    // Runs on the identity thread before each build (tests hold a build there).
    std::function<void()> identitybuildhook;

    void writetoerrorlog(const QString& text, const std::exception& e) const;
    void writeErrorLog(const QString& text) const;

    // --- what the connections use (zqcommsengineintf)
    QString Host() const override { return readfield(fhost); }
    QString PortNos() const override { return readfield(fportlist); }
    QString BindIP() const override { return readfield(fbindip); }
    QString MachineID() const override { return readfield(fmachineid); }
    void writemachineid(const QString& id) override;
    QString machineidentityblock() const override;
    QString AppID() const override { return readfield(fappid); }
    QString AppDesc() const override { return readfield(fappdesc); }
    QString AppVer() const override { return readfield(fappver); }
    QString UserName() const override { return readfield(fusername); }
    QString OrgName() const override { return readfield(forgname); }
    QString Password() const override { return readfield(fpassword); }
    QString SSID() const override { return readfield(fssid); }
    QString getencryptedssid() const override;
    bool CommsActive() const override { return fcommsactive.load(); }
    void setcommsactive(bool value) override;
    void setloginstatus(zqcclientconnectlogonstatus status, const QString& info) override;
    bool setlogindetails(const QString& reply) override;
    void setlasterrormessage(const QString& text) override { writefield(flasterrormessage, text); }
    void triggercommscheck(void* sender) override;

private:
    bool sideready(const char* operation) const;
    void resetsystem();
    void startidentity(bool networkonly);
    void stopidentity();
    void report(const char* operation, const std::exception& e) const;
    QString readfield(const QString& field) const
    {
        std::lock_guard g(fieldlock);
        return field;
    }
    void writefield(QString& field, const QString& value)
    {
        std::lock_guard g(fieldlock);
        field = value;
    }

    aerrorproc ferrorproc;
    mutable std::mutex fieldlock;  // guards the texts below and the procedures
    QString fappid, fappdesc, fappver, fapplicationpath;
    QString fusername, forgname, fpassword, fhost = QString::fromLatin1(defaulthubhost),
                                            fportlist = QStringLiteral("29500"), fbindip;
    QString fmachineid, fssid, fuserattrib, fcommsstatusinfo, flasterrormessage;
    tmachineidentity fidentity;
    std::function<void()> flogonstatuschangeevent;
    anotifyproc foncommsactivechange;

    std::atomic<std::uint32_t> fagentid{0}, forgid{0}, fuserid{0};
    std::atomic<int> fusertype{0};
    std::atomic<bool> fstopping{false}, fclosed{false}, fstarted{false}, fcommsstarted{false},
        fcommsactive{false}, fdebugactive{false}, fidentitybuilt{false}, fidentitybuildstop{false};
    std::atomic<zqcclientconnectlogonstatus> flogonstatus{cclosinactive};

    TILCriticalSection receivedatalock;
    TILCriticalSection requestobjectlock;
    std::map<QString, std::unique_ptr<zqClientRequestObject>> requestobjects;
    std::unique_ptr<zqclientconnectobject> fcommandconnection;
    std::unique_ptr<zqclientconnectobject> fdataconnection;
    std::mutex identitylock;  // guards getidentity
    std::unique_ptr<tsimpleexecthread> getidentity;
    std::unique_ptr<zqsideconnections> fside;
};
