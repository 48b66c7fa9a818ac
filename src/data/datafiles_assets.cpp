#include "data/datafiles_assets.h"

#include "comms/zqsecurity.h"
#include "data/DBFuncs.h"
#include "data/datafiles.h"
#include "data/dataservices.h"
#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/strfunc.h"
#include "foundation/threadfunc.h"
#include "foundation/threadfunc_queue.h"
#include "platform/debuglog/debuglog.h"

#include <QDir>

#include <chrono>
#include <thread>

namespace {

QString what(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

QString num(std::uint64_t v)
{
    return QString::number(v);
}

// The "rno" element of a reply: its value when numeric (0 otherwise), removed from the text.
std::uint16_t takerno(QString& text)
{
    if (!xmltagexists(text, QStringLiteral("rno")))
        return 0;
    bool ok = false;
    const uint n = getxmltag(text, QStringLiteral("rno")).trimmed().toUInt(&ok);
    if (!ok)
        return 0;
    text = deletexmltag(text, QStringLiteral("rno"));
    return n <= 65535 ? static_cast<std::uint16_t>(n) : 0;
}

} // namespace

aassettablemanager::aassettablemanager(Tdatasystem* system, const QString& positionfolder,
                                       agenerictablechannel* requestchannel, agenerictablechannel* positionchannel)
    : fsystem(system ? system : datasystem), fpositionfolder(positionfolder), frequestcomms(requestchannel),
      fpositioncomms(positionchannel)
{
    try {
        if (fsystem && fsystem->systemdb)
            fdb = std::make_unique<athreadabsdataset>(fsystem->systemdb, 1, 3);
        QDir().mkpath(fpositionfolder);
        fpositionengine = std::make_unique<zqassetpositionengine>(fpositionfolder);
        pendingtimechecker = std::make_unique<tsimpletimethread>();
        pendingtimechecker->setOnTimer([this](QObject*) { checkrequesttimeout(); });
        pendingtimechecker->setInterval(1000);
        pendingtimechecker->setSkipFirstExecute(true);
        pendingtimechecker->setactive(false);
        pendingtimechecker->Start();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.create : ") + what(e), &e);
    }
}

aassettablemanager::~aassettablemanager()
{
    fstopping = true;
    if (fpositionengine)
        fpositionengine->setClosed(true);
    try {
        if (pendingtimechecker) {
            pendingtimechecker->setactive(false);
            pendingtimechecker->waitfornotbusy();
            pendingtimechecker->terminate();
            pendingtimechecker.reset();
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.destroy [timer] : ") + what(e), &e);
    }
    // Hand-over threads use this object: they end within the download's wait.
    while (fhandovers.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        pendingrequests.clear();
        qDeleteAll(requests);
        requests.clear();
    }
    fdb.reset();
    if (fpositionengine) {
        fpositionengine->waitfornotbusy();
        fpositionengine.reset();
    }
}

void aassettablemanager::setcheckinterval(int milliseconds)
{
    if (pendingtimechecker)
        pendingtimechecker->setInterval(milliseconds);
}

QString aassettablemanager::tableprefixof(aassetownertypes kind, std::uint32_t id)
{
    return QStringLiteral("A") + QString::number(static_cast<int>(kind), 16).toUpper().rightJustified(2, QLatin1Char('0')) +
           QString::number(id, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

QString aassettablemanager::sendertxt(const zqassetmanagerecord& r, QObject* panel)
{
    // Object references are 64-bit here: at least 8 hexadecimal digits.
    return addxmltag(r.owneridtxt, QStringLiteral("SENDER"),
                     QString::number(reinterpret_cast<quintptr>(panel), 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

void aassettablemanager::callback(const zqassetcallback& c, const QString& info)
{
    if (c)
        syncexecute(c, nullptr, info);
}

bool aassettablemanager::sendassetrequest(zqassetmanagerecord& r)
{
    if (!frequestcomms)
        return false;
    frequestcounter = frequestcounter == 65535 ? 1 : static_cast<std::uint16_t>(frequestcounter + 1);
    QString payload = addxmltag(QString(), QStringLiteral("PFN"), r.tableprefix);
    payload = addxmltag(payload, QStringLiteral("DBtype"), QStringLiteral("0"));
    payload = addxmltag(payload, QStringLiteral("DBExport"), QStringLiteral("0"));
    payload = addxmltag(payload, QStringLiteral("Type"), num(r.ownertype));
    payload = addxmltag(payload, QStringLiteral("ID"), num(r.owner));
    payload = addxmltag(payload, QStringLiteral("EXTUSER"), bool2txt(r.extendeduser));
    QString message = packmsgid(cctablesrequest);
    message = addxmltag(message, QStringLiteral("DATAID"), QStringLiteral("ASSETTABLE"));
    message = addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
    if (!frequestcomms->sendmessage(message, false, frequestcounter, 0, 60000))
        return false;
    r.status = asbusy;
    r.requesttime = QDateTime::currentDateTimeUtc();
    r.requestno = frequestcounter;
    pendingrequests[frequestcounter] = &r;
    if (pendingtimechecker && !pendingtimechecker->getactive())
        pendingtimechecker->activate(true);
    return true;
}

bool aassettablemanager::sendtracking(const QString& dataid, const zqassetmanagerecord& r)
{
    if (!fpositioncomms && !frequestcomms)
        return false;
    QString payload = addxmltag(QString(), QStringLiteral("Type"), num(r.ownertype));
    payload = addxmltag(payload, QStringLiteral("ID"), num(r.owner));
    QString message = packmsgid(cctrackingreq);
    message = addxmltag(message, QStringLiteral("DATAID"), dataid);
    message = addxmltag(message, QStringLiteral("PACDATA"), QStringLiteral("*PACKED*") + packagemsg(payload));
    agenerictablechannel* channel = frequestcomms ? frequestcomms : fpositioncomms;
    return channel->sendmessage(message, false, 0, 0, 60000);
}

void aassettablemanager::requestassets(QObject* panel, aassetownertypes kind, std::uint32_t id,
                                       zqassetcallback c, bool extendeduser, bool keep)
{
    if (fstopping)
        return;
    QString step = QStringLiteral("A");
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        const key k(static_cast<int>(kind), id);
        zqassetmanagerecord* r = requests.value(k, nullptr);
        if (!r) {
            auto rec = std::make_unique<zqassetmanagerecord>();
            rec->owner = id;
            rec->ownertype = kind;
            rec->primaryowner = panel;
            rec->tableprefix = tableprefixof(kind, id);
            rec->owneridtxt = addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("TYPE"), num(kind)),
                                                  QStringLiteral("ID"), num(id)),
                                        QStringLiteral("PFN"), rec->tableprefix);
            rec->extendeduser = extendeduser;
            r = rec.release();
            requests.insert(k, r);
        }
        step = QStringLiteral("C");
        if (r->requestlist.contains(panel)) {
            step = QStringLiteral("C2");
            if (r->status == ascomplete && !keep)
                r->status = asnew;
        } else {
            step = QStringLiteral("C1");
            r->requestlist.insert(panel, c);
        }
        step = QStringLiteral("D");
        switch (r->status) {
        case asnew:
            step = QStringLiteral("D1");
            if (fpositionengine)
                fpositionengine->removelinkedlist(r->ownertype, r->owner);
            if (sendassetrequest(*r))
                r->frequestnotifyevent = c;
            else
                callback(c, addxmltag(sendertxt(*r, panel), QStringLiteral("ERROR"),
                                      QStringLiteral("Unable to send Asset Request")));
            break;
        case asbusy:
            step = QStringLiteral("D2");
            break;
        case ascomplete:
            callback(c, sendertxt(*r, panel));
            break;
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.requestassets [") + step + QStringLiteral("] : ") + what(e), &e);
    }
}

void aassettablemanager::processrequestmessage(const QString& reply)
{
    try {
        const std::uint32_t m = unpackmsgid(reply);
        QString t = reply.mid(2);
        const std::uint16_t n = takerno(t);
        if (n == 0)
            return;
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        zqassetmanagerecord* r = pendingrequests.value(n, nullptr);
        if (!r)
            return;
        if (m == 0) {
            if (r->frequestnotifyevent)
                callback(r->frequestnotifyevent,
                         addxmltag(sendertxt(*r, r->primaryowner), QStringLiteral("ERROR"), t));
            r->status = ascomplete;
            r->requestno = 0;
            pendingrequests.remove(n);
        } else if (m == 20) {
            // Stays busy until the package is unpacked: only then are panels told.
            ++fhandovers;
            const QString text = addxmltag(t, QStringLiteral("rno"), num(n));
            ExecuteaThread([this, text](QObject*) {
                processdatamessage(text);
                --fhandovers;
            }, nullptr, nullptr, text);
        } else {
            logfaults(QStringLiteral("aassettablemanager.processrequestmessage : Unknown CMD ID [") + num(m) +
                      QStringLiteral("]"));
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processrequestmessage : ") + what(e), &e);
    }
}

void aassettablemanager::processdatamessage(const QString& text)
{
    try {
        vo::debuglog::message(QStringLiteral("aassettablemanager.processdatamessage"));
        QString t = text;
        const std::uint16_t n = takerno(t);
        if (n == 0)
            return;
        QString error, packagedata;
        const QString hostport = getxmltag(t, 2);
        const QString fileref = getxmltag(t, 3);
        const int colon = hostport.lastIndexOf(QLatin1Char(':'));
        QByteArray package;
        adownloadchannel* channel = downloadchannel();
        if (channel && !fstopping &&
            channel->retrievestreamfile(colon >= 0 ? hostport.left(colon) : hostport,
                                        colon >= 0 ? hostport.mid(colon + 1).toInt() : 0, QStringLiteral("DOWNLOAD"),
                                        fileref, package, 10000)) {
            if (fsystem)
                fsystem->extractdbpackage(package, error, false, QString(), true, true, QString(), packagedata);
            else
                error = QStringLiteral("No system database");
        } else {
            vo::debuglog::error(QStringLiteral("executefiledownload Unable to download file"));
            error = QStringLiteral("Unable to download data from Server");
        }
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        zqassetmanagerecord* r = pendingrequests.value(n, nullptr);
        if (!r) {
            vo::debuglog::message(QStringLiteral("processdatamessage ... Unable to find request ") + num(n));
            return;
        }
        pendingrequests.remove(n);
        r->status = ascomplete;
        r->requestno = 0;
        if (!error.isEmpty()) {
            if (r->frequestnotifyevent)
                callback(r->frequestnotifyevent,
                         addxmltag(sendertxt(*r, r->primaryowner), QStringLiteral("ERROR"), error));
            return;
        }
        r->profiledata = getxmltag(packagedata, QStringLiteral("ProfileData"));
        QString warning;
        try {
            if (fpositionengine && fdb)
                fpositionengine->addlinkedlist(fdb->getsql(0), r->ownertype, r->tableprefix, r->owner);
            if (sendtracking(QStringLiteral("ADDREQUEST"), *r))
                vo::debuglog::message(QStringLiteral("processdatamessage ... Send Addrequest Message"));
            else
                warning = QStringLiteral("Unable to send Position Update ADD Request");
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("aassettablemanager.processdatamessage Send Position ADD Request : ") + what(e), &e);
            warning = QStringLiteral("System Error prevented Position Update ADD Request. Please notify your System Administrator");
        }
        for (auto it = r->requestlist.cbegin(); it != r->requestlist.cend(); ++it) {
            QString info = sendertxt(*r, it.key());
            if (!warning.isEmpty())
                info = addxmltag(info, QStringLiteral("WARNING"), warning);
            callback(it.value(), info);
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processdatamessage : ") + what(e), &e);
    }
}

void aassettablemanager::checkrequesttimeout()
{
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        if (pendingrequests.isEmpty()) {
            if (pendingtimechecker)
                pendingtimechecker->setactive(false);
            return;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (auto it = pendingrequests.begin(); it != pendingrequests.end();) {
            zqassetmanagerecord* r = it.value();
            if (r->requesttime.msecsTo(now) >= requesttimeoutms.load()) {
                it = pendingrequests.erase(it);
                if (r->frequestnotifyevent)
                    callback(r->frequestnotifyevent, addxmltag(sendertxt(*r, r->primaryowner), QStringLiteral("ERROR"),
                                                               QStringLiteral("Timeout for Asset Request")));
                r->status = ascomplete;
                r->requestno = 0;
            } else {
                ++it;
            }
        }
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.checkrequesttimeout : ") + what(e), &e);
    }
}

void aassettablemanager::removerequest(QObject* panel, aassetownertypes kind, std::uint32_t id)
{
    if (fstopping)
        return;
    QString step = QStringLiteral("A");
    try {
        std::lock_guard<std::recursive_mutex> guard(requestslock);
        const key k(static_cast<int>(kind), id);
        zqassetmanagerecord* r = requests.value(k, nullptr);
        if (!r)
            return;
        step = QStringLiteral("B");
        r->requestlist.remove(panel);
        if (!r->requestlist.isEmpty())
            return;
        step = QStringLiteral("C1");
        if (fsystem)
            fsystem->clearprefixedabstables(r->tableprefix);
        step = QStringLiteral("C2");
        if (fpositionengine)
            fpositionengine->removelinkedlist(r->ownertype, r->owner);
        if (r->status == asbusy && r->requestno != 0)
            pendingrequests.remove(r->requestno);
        step = QStringLiteral("C3");
        try {
            if (!sendtracking(QStringLiteral("DELREQUEST"), *r))
                logfaults(QStringLiteral("aassettablemanager.removerequest Send Position DEL Request : Unable to send request"));
        } catch (const std::exception& e) {
            logfaults(QStringLiteral("aassettablemanager.removerequest Send Position DEL Request : ") + what(e), &e);
        }
        requests.remove(k);
        delete r;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.removerequest [") + step + QStringLiteral("] : ") + what(e), &e);
    }
}

QString aassettablemanager::gettableprefix(aassetownertypes kind, std::uint32_t id)
{
    if (fstopping)
        return QString();
    std::lock_guard<std::recursive_mutex> guard(requestslock);
    zqassetmanagerecord* r = requests.value(key(static_cast<int>(kind), id), nullptr);
    return r ? r->tableprefix : QStringLiteral("ERROR");
}

QString aassettablemanager::getprofiledata(aassetownertypes kind, std::uint32_t id)
{
    if (fstopping)
        return QString();
    std::lock_guard<std::recursive_mutex> guard(requestslock);
    zqassetmanagerecord* r = requests.value(key(static_cast<int>(kind), id), nullptr);
    return r ? r->profiledata : QString();
}

auipositionrecord aassettablemanager::getassetposition(std::uint32_t assetid)
{
    if (fstopping || !fpositionengine) {
        auipositionrecord p;
        p.assetid = assetid;
        return p;
    }
    return fpositionengine->getassetposition(assetid);
}

zqvideodetailsrecord aassettablemanager::getassetvideodata(std::uint32_t assetid)
{
    if (fstopping || !fpositionengine)
        return {};
    return fpositionengine->getvideoinfo(assetid);
}

void aassettablemanager::registerCache(zqassetpositioncacheobject* cache)
{
    if (fpositionengine)
        fpositionengine->registerCache(cache);
}

void aassettablemanager::removecache(zqassetpositioncacheobject* cache)
{
    if (fpositionengine)
        fpositionengine->removecache(cache);
}

void aassettablemanager::addpositionrecord(const QString& message)
{
    if (fpositionengine && fpositionengine->positionbuffer && !fstopping)
        fpositionengine->positionbuffer->write(message);
}

void aassettablemanager::processpositionmessage(const QString& reply)
{
    try {
        const std::uint32_t m = unpackmsgid(reply);
        if (m == 16)
            addpositionrecord(reply.mid(2));
        else
            logfaults(QStringLiteral("aassettablemanager.processpositionmessage : Unknown CMD ID [") + num(m) +
                      QStringLiteral("]"));
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("aassettablemanager.processpositionmessage : ") + what(e), &e);
    }
}
