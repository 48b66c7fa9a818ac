/*
 * Keeps the preferred hosts of each asset in memory and answers the requests that read or set
 * them, along with unit calls and position corrections. answer sorts by command first and by
 * DATAID second, then logs the call and acts on it under one lock. The same lock covers the
 * getters, which return copies.
 */
#include "demohub/assethostservice.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"

std::vector<tassethostservice::call> tassethostservice::calls() const
{
    std::lock_guard g(flock);
    return fcalls;
}

tassethostservice::hosts tassethostservice::hostsof(std::uint32_t assetid) const
{
    std::lock_guard g(flock);
    // An asset that was never set yields the default hosts, and the lookup adds no entry.
    return fhosts.value(assetid);
}

std::optional<QStringList> tassethostservice::answer(const thubserver::Received& r)
{
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    const QString command = mdata.left(2);
    const QString ok = thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString());
    // Tested before any tag is read, since the body follows the two command digits directly.
    if (command == packmsgid(30)) {
        // A unit call carries its packed body alone.
        std::lock_guard g(flock);
        fcalls.push_back({command, QString(), unpackifpacked(mdata.mid(2))});
        return QStringList{ok};
    }
    if (command != packmsgid(ccfuncrequest))
        return std::nullopt;
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    // Other names leave before the log, so another service can still answer them.
    if (dataid != QLatin1String("GETASSETHOSTDATA") && dataid != QLatin1String("SETASSETHOSTDATA") &&
        dataid != QLatin1String("REMOVEFUTUREPOSITIONS"))
        return std::nullopt;
    const QString body = unpackifpacked(getxmltag(mdata, QStringLiteral("PACDATA")));
    std::lock_guard g(flock);
    fcalls.push_back({command, dataid, body});
    if (dataid == QLatin1String("GETASSETHOSTDATA")) {
        // Reads through value as hostsof does, so an unset asset is answered with the defaults.
        const hosts h = fhosts.value(getxmltag(body, QStringLiteral("ASSET")).toUInt());
        QString data = addxmltag(QString(), QStringLiteral("GSMHost"), h.gsmhost);
        data = addxmltag(data, QStringLiteral("GSMPort"), h.gsmport);
        data = addxmltag(data, QStringLiteral("WIFIHost"), h.wifihost);
        data = addxmltag(data, QStringLiteral("WIFIPort"), h.wifiport);
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crmsreturndata), data)};
    }
    if (dataid == QLatin1String("SETASSETHOSTDATA")) {
        // The asset id sits one level deeper than the values: DD-1 inside PD-2, with the hosts in
        // PD-3.
        const QString asset = getxmltag(getxmltag(body, QStringLiteral("PD-2")), QStringLiteral("DD-1"));
        const QString values = getxmltag(body, QStringLiteral("PD-3"));
        hosts h;
        // All four fields are assigned, so a request replaces the asset's whole set and does not
        // merge with the stored one.
        h.gsmhost = getxmltag(values, QStringLiteral("GSMHOST"));
        h.gsmport = getxmltag(values, QStringLiteral("GSMPORT"));
        h.wifihost = getxmltag(values, QStringLiteral("WIFIHOST"));
        h.wifiport = getxmltag(values, QStringLiteral("WIFIPORT"));
        fhosts.insert(asset.toUInt(), h);
    }
    // Reached by SETASSETHOSTDATA after storing and by REMOVEFUTUREPOSITIONS, which is only
    // logged.
    return QStringList{ok};
}
