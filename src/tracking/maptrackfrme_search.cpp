// The live tracking map panel: the asset search list, live position
// subscriptions, assets dropped on the map, the layers' owners and the
// organisation filter.

#include "tracking/maptrackfrme.h"

#include "comms/commsobject_engine.h"
#include "data/datafiles_assets.h"
#include "data/datasystem.h"
#include "data/gen3func.h"
#include "data/options.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "gis/mapfrme.h"
#include "gis/tatukgisfunc_search.h"
#include "platform/debuglog/debuglog.h"

#include <algorithm>

namespace {

// Builds the asset search list, passes position records on to subscribers, and answers which
// owners and organisations the map's layers belong to. Subscriptions are kept by asset id under
// positionreportlock, and the position flow calls reportposition to serve them. The search copies
// ids and titles under fmapmonitorlistlock and looks up positions afterwards. The organisation
// filter is built from the same groups and assets and handed on as tagged text.
const QString allwords = QStringLiteral("\u20ACALL\u20AC");

// Every word (up to "€ALL€") is in the title, ignoring case.
bool titlematches(const QString& title, const QStringList& words)
{
    int count = 0;
    int needed = int(words.size());
    for (int i = 0; i < words.size(); ++i) {
        if (words[i] == allwords) {
            needed = count;
            break;
        }
        // A word may stand anywhere in the title and in any order: "an" and "3" both count for "3
        // Van".
        if (title.contains(words[i], Qt::CaseInsensitive))
            ++count;
    }
    return count == needed;
}

} // namespace

// ---------------------------------------------------------------- search list

void Tmaptrackframe::populateAssetSearchList(QList<zqtextsearchrecord>& searchlist, const QStringList& wordlist)
{
    // Cleared before the early return, so an empty word list gives an empty result and not the
    // previous one.
    searchlist.clear();
    if (wordlist.isEmpty() || fstopping)
        return;
    aassettablemanager* m = manager();
    const auto addline = [&](std::uint32_t assetid, const QString& title) {
        // The title is tested first, so a position is looked up only for assets that match.
        if (!titlematches(title, wordlist) || !m)
            return;
        const auipositionrecord p = m->getassetposition(assetid);
        // An asset without a valid position is left out, since its line would have no coordinates
        // to go to.
        if (!p.posvalid || !p.posrecordvalid)
            return;
        zqtextsearchrecord line;
        line.title = title;
        line.secondtext = p.posdesc;
        line.longitude = p.longitude;
        line.latitude = p.latitude;
        line.id = assetid;
        searchlist << line;
    };
    QList<QPair<std::uint32_t, QString>> live, managed;
    {
        // Only copies are made under the lock. routerecord needs the same lock, so position
        // lookups in here would hold up the markers.
        std::lock_guard guard(fmapmonitorlistlock);
        if (zqmapmonitorrecord* g = livemapmonitorrecord) {
            vo::debuglog::message(QStringLiteral("populateAssetSearchList owner ") + QString::number(g->owner));
            for (std::uint32_t id : std::as_const(g->assetids))
                live << qMakePair(id, RTrim(g->descriptions.value(id)));
        }
        for (const auto& [id, rec] : fmapassetmonitorlist)
            managed << qMakePair(id, rec.assetname);
    }
    try {
        for (const auto& [id, title] : std::as_const(live))
            addline(id, title);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populateAssetSearchList Process Asset List"), &e);
    }
    // A separate try block: a failure among the live group's assets still lets the panel's own be
    // added.
    try {
        for (const auto& [id, title] : std::as_const(managed))
            addline(id, title);
    } catch (const std::exception& e) {
        fault(QStringLiteral("populateAssetSearchList"), &e);
    }
    // Ordinal order of the titles: upper case before lower case.
    std::stable_sort(searchlist.begin(), searchlist.end(),
                     [](const zqtextsearchrecord& a, const zqtextsearchrecord& b) {
                         // The sort is stable, so lines with equal titles keep their order, the
                         // live group's before the panel's own.
                         return QString::compare(a.title, b.title, Qt::CaseSensitive) < 0;
                     });
}

// ---------------------------------------------------------------- position subscriptions

void Tmaptrackframe::registerAssetSearchPosition(std::uint32_t passetid, const zqpositionsubscription& reportproc)
{
    if (fstopping || !reportproc.subscriber || !reportproc.proc)
        return;
    std::lock_guard guard(positionreportlock);
    QList<zqpositionsubscription>& list = positionreportlist[passetid];
    // The same subscription is stored once per asset; a second copy would call the subscriber
    // twice for each record.
    for (const zqpositionsubscription& s : std::as_const(list))
        if (s.sameas(reportproc))
            return;
    vo::debuglog::message(QStringLiteral("registerAssetSearchPosition ADD ") + QString::number(passetid));
    list << reportproc;
}

void Tmaptrackframe::deregisterAssetSearchPosition(std::uint32_t passetid, const zqpositionsubscription& reportproc)
{
    if (fstopping)
        return;
    std::lock_guard guard(positionreportlock);
    const auto it = positionreportlist.find(passetid);
    if (it == positionreportlist.end())
        return;
    for (qsizetype i = 0; i < it->size(); ++i)
        if (it->at(i).sameas(reportproc)) {
            vo::debuglog::message(QStringLiteral("deregisterAssetSearchPosition DELETE ") + QString::number(passetid));
            it->removeAt(i);
            break;
        }
    // An emptied list is removed, so subscriptioncount gives -1 for the asset again and
    // reportposition finds nothing to do.
    if (it->isEmpty())
        positionreportlist.erase(it);
}

int Tmaptrackframe::subscriptioncount(std::uint32_t passetid)
{
    std::lock_guard guard(positionreportlock);
    const auto it = positionreportlist.constFind(passetid);
    return it == positionreportlist.constEnd() ? -1 : int(it->size());
}

// Subscribers are called with positionreportlock held, so they should return quickly: registering
// and deregistering on other threads wait meanwhile. An exception from one subscriber is reported
// and the next still gets the record.
void Tmaptrackframe::reportposition(const auipositionrecord& r)
{
    std::lock_guard guard(positionreportlock);
    const auto it = positionreportlist.constFind(r.assetid);
    if (it == positionreportlist.constEnd())
        return;
    for (const zqpositionsubscription& s : *it) {
        try {
            s.proc(r);
        } catch (const std::exception& e) {
            fault(QStringLiteral("positiondatareceived Position Report"), &e);
        }
    }
}

// ---------------------------------------------------------------- dropped assets, layer owners

void Tmaptrackframe::registerdragassets(const QString& text, bool follow)
{
    if (fstopping || !xmltagexists(text, QStringLiteral("assets")))
        return;
    const QString orgtext = getxmltag(text, QStringLiteral("org"));
    // An organisation that is not numeric becomes 0, and the assets are registered all the same.
    const auto org = isnumeric(orgtext) ? std::uint32_t(orgtext.toLongLong()) : 0u;
    registermonitorasset(getxmltag(text, QStringLiteral("assets")), org, follow);
}

void Tmaptrackframe::getassetownerinfo(std::uint32_t layerid, std::uint8_t& ownertype, std::uint32_t& ownerid)
{
    // Cleared first, so an unknown layer or a stopping panel gives type 0 and owner 0.
    ownertype = 0;
    ownerid = 0;
    if (fstopping)
        return;
    if (layerid == fpanelid) {
        // The panel's own layer has no requestor, so the owner id stays 0.
        ownertype = aotspecified;
        return;
    }
    std::lock_guard guard(fmapmonitorlistlock);
    const auto g = fmapmonitorlist.find(layerid);
    if (g == fmapmonitorlist.end())
        return;
    ownertype = std::uint8_t(g->second->requestortype);
    ownerid = g->second->requestorid;
}

// ---------------------------------------------------------------- organisation filter

void Tmaptrackframe::updatemaporgids()
{
    if (fstopping)
        return;
    try {
        QString text;
        // From this user level up the filter is the user's own organisation alone, whatever the
        // map shows; 0 is used when there is no comms engine.
        if (options().userlevel >= ulorg) {
            const std::uint32_t org =
                datasystem && datasystem->fcommsengine ? datasystem->fcommsengine->OrgID() : 0;
            text = addxmltag(QString(), QStringLiteral("Org1"), QString::number(org));
        } else {
            QList<std::uint32_t> orgs;
            const auto add = [&orgs](std::uint32_t id) {
                if (!orgs.contains(id))
                    orgs << id;
            };
            {
                std::lock_guard guard(fmapmonitorlistlock);
                // With a live group only its organisation counts; without one, those of all groups
                // do. The panel's own assets are added in both cases.
                if (zqmapmonitorrecord* live = livemapmonitorrecord)
                    add(live->orgid);
                else
                    for (const auto& [key, g] : fmapmonitorlist)
                        add(g->orgid);
                for (const auto& [id, a] : fmapassetmonitorlist)
                    add(a.orgid);
            }
            if (feditmap)
                add(feditorgid);
            // Duplicates are already gone and the order of adding is kept: organisations 12 and 40
            // become Org0 with 12 and Org1 with 40.
            for (qsizetype i = 0; i < orgs.size(); ++i)
                text = addxmltag(text, QStringLiteral("Org") + QString::number(i), QString::number(orgs[i]));
        }
        // With no groups, assets or edit map there is nothing to filter by, and the previous
        // filter stays in force.
        if (text.isEmpty())
            return;
        florgids = text;
        setorgids(text);
    } catch (const std::exception& e) {
        fault(QStringLiteral("updatemaporgids"), &e);
    }
}
