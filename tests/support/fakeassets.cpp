/*
 * Scripts the asset-table answers of a fake hub and builds the client session that tests run
 * against it. A test stores packages or refusals under a requester's type and id, and the answerer
 * added in the constructor looks them up as requests arrive. Positions go out as pushes, without a
 * request. One mutex guards the script and the request record. The session builds the data module,
 * the engine and the manager in that order and frees them in reverse.
 */
#include "support/fakeassets.h"

#include "support/fakehub.h"
#include "support/fakeside.h"
#include "support/hubsession.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"

#include <QDate>
#include <QDir>
#include <QTime>

#include <QStringList>

FakeAssetService::FakeAssetService(FakeHub& hub) : m_hub(hub)
{
    // Returning nullopt leaves the request to other answerers, while an empty list takes it
    // without replying.
    m_answerer = m_hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        const auto q = assetservice::readrequest(r);
        if (!q)
            return std::nullopt;
        // Held until the answer is built, so a setter cannot change the script between recording
        // the request and answering it.
        std::lock_guard g(m_lock);
        m_requests.push_back(*q);
        // Registrations and releases are not answered.
        if (q->dataid != QLatin1String("ASSETTABLE"))
            return QStringList{};
        // Refusals are checked first: a requester with both a refusal and a package is refused,
        // and a later setPackage does not lift that.
        const key k(q->type, q->id);
        if (m_refusals.contains(k))
            return QStringList{assetservice::refusal(*q, m_refusals.value(k))};
        if (m_packages.contains(k))
            return QStringList{assetservice::tablesready(*q, m_packages[k].first, m_packages[k].second)};
        return QStringList{};
    });
}

FakeAssetService::~FakeAssetService()
{
    // The answerer captures this, so it must leave the hub before the members go. The hub has to
    // outlive this object.
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeAssetService::setPackage(int type, quint32 id, const QString& server, const QString& fileref)
{
    std::lock_guard g(m_lock);
    m_packages[key(type, id)] = {server, fileref};
}

void FakeAssetService::setRefusal(int type, quint32 id, const QString& text)
{
    std::lock_guard g(m_lock);
    m_refusals[key(type, id)] = text;
}

std::vector<FakeAssetService::Request> FakeAssetService::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

int FakeAssetService::count(const QString& dataid) const
{
    int n = 0;
    // requests() takes the lock itself and returns a copy. Locking here too would deadlock, as
    // std::mutex is not recursive.
    for (const Request& r : requests())
        n += r.dataid == dataid ? 1 : 0;
    return n;
}

void FakeAssetService::pushposition(const QString& message)
{
    m_hub.pushRequestData(0, {assetservice::position(message)});
}

QString fixmessage(std::uint32_t assetid, double longitude, double latitude)
{
    apositionrecord p;
    p.valid = true;
    p.date = EncodeDateTime(QDate(2026, 7, 1), QTime(10, 15));
    p.longitude = longitude;
    p.latitude = latitude;
    p.statusbytes = QStringLiteral("03");
    // The id is written in hexadecimal, so asset 26 becomes "1a".
    return addxmltag(addxmltag(QString(), QStringLiteral("POS-1"), QString::number(assetid, 16)),
                     QStringLiteral("POS-2"), buildpositionstring(p));
}

void FakeAssetService::pushpositionfile(int type, quint32 id, const QString& server, const QString& fileref)
{
    m_hub.pushRequestData(0, {assetservice::positionfile(type, id, server, fileref)});
}

tassetdatasession::tassetdatasession() = default;

tassetdatasession::~tassetdatasession()
{
    close();
}

bool tassetdatasession::open(FakeHub& hub, const QString& folder)
{
    ds = std::make_unique<Tdatasystem>();
    datasystem = ds.get();
    ds->fdatafolder = QDir(folder).filePath(QStringLiteral("data"));
    ds->ferrorproc = [](const QString&, const std::exception*) {};
    ds->opensystemdatabase();
    engine = startfastengine();
    // After a failure the data module stays set up until close() or the destructor frees it.
    if (!engine || !logontofakehub(*engine, hub))
        return false;
    ds->fcommsengine = engine.get();
    // The manager holds raw pointers to the data module and the engine, so it is made last and
    // freed first.
    ds->AssetTableManager = std::make_unique<aassettablemanager>(ds.get(), QDir(folder).filePath(QStringLiteral("positions")),
                                                                 engine.get());
    return true;
}

void tassetdatasession::close()
{
    if (ds)
        ds->AssetTableManager.reset();
    engine.reset();
    // Cleared only while it still points here, so that closing this session leaves another
    // session's data module in place.
    if (datasystem == ds.get())
        datasystem = nullptr;
    ds.reset();
}

void publishorgassets(FakeSide& side, FakeAssetService& service, const QString& scratch, quint32 org,
                      const std::vector<tpackageasset>& assets, const std::vector<tpackagegroup>& groups)
{
    const QString prefix = aassettablemanager::tableprefixof(aotorg, org);
    side.setFile(QStringLiteral("assets.zip"), assetservice::requestorpackage(scratch, prefix, assets, groups));
    // Named only once the file is on side, so no requester is sent to a file that is not there
    // yet.
    service.setPackage(aotorg, org, side.address(), QStringLiteral("assets.zip"));
}

std::vector<tpackageasset> numberedassets(int count, quint32 org, int devtype)
{
    std::vector<tpackageasset> assets;
    for (int i = 1; i <= count; ++i) {
        tpackageasset a;
        a.assetid = std::uint32_t(i);
        // Three digits are a minimum: 7 gives "Asset 007", 1000 gives "Asset 1000".
        a.description = QStringLiteral("Asset %1").arg(i, 3, 10, QLatin1Char('0'));
        a.orgid = org;
        a.device = 500 + i;
        a.devtype = devtype;
        assets.push_back(a);
    }
    return assets;
}
