/*
 * Turns typed search text into a query, collects matching places from the local sources and
 * converts web predictions to the same record type, so both can be merged into one list sorted by
 * title. The query from parsesearchtext drives findlocalitems: its flags choose the sources and
 * its words are what they search for. The result set keeps its own state, which beginsearch resets
 * for a new text and searchfilterclick narrows to one kind. The wheel gate and the distance text
 * serve the display of that list and share no state with the search.
 */
#include "webpanel/googlemapfuncfrme_search.h"

#include "webservice/placesearchclient.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

// Search word used when a local prefix has nothing after it. parsesearchtext recognises it again
// after preparesearchtext, so that call must leave it unchanged.
const QString kallitems = QStringLiteral("\u20ACALL\u20AC");

namespace {

// ASCII letters compare as capitals: "[" (after "Z") sorts after every letter.
QChar asciiupper(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 32) : c;
}

bool asciiless(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar x = asciiupper(a[i]), y = asciiupper(b[i]);
        if (x != y)
            return x < y;
    }
    // With an equal start the shorter text comes first, "Bar" before "barn"; "Bar" and "BAR" tie.
    return a.size() < b.size();
}

// A template because the sources fill different containers, std::vector or QList. Points hold
// longitude in x and latitude in y, and distance is set only when there is a reference point.
template <typename List>
void appendlocal(std::vector<zqplacerecord>& out, const List& list, agooglemapsearchtypes kind,
                 const std::optional<afloatpoint>& reference)
{
    for (const zqtextsearchrecord& r : list) {
        zqplacerecord p;
        p.placetype = kind;
        p.maintext = r.title;
        p.secondarytext = r.secondtext;
        p.itemid = r.id;
        p.location = afloatpoint{r.longitude, r.latitude};
        p.locationlocked = true;
        if (reference) {
            p.distanceactive = true;
            p.distance = Distance(r.longitude, r.latitude, reference->x, reference->y, dum);
        }
        out.push_back(std::move(p));
    }
}

} // namespace

asearchquery parsesearchtext(const QString& text)
{
    asearchquery q;
    if (text.trimmed().isEmpty())
        return q;
    const QString prefix = text.left(2).toLower();
    QString rest = text;
    if (prefix == QLatin1String("#v") || prefix == QLatin1String("#p") || prefix == QLatin1String("#a")
        || prefix == QLatin1String("#g")) {
        // Only two characters are tested, in either case, so "#Valve" searches assets for "alve".
        rest = text.mid(2);
        q.assets = prefix == QLatin1String("#v");
        q.poi = prefix == QLatin1String("#p");
        q.aoi = prefix == QLatin1String("#a");
        q.web = prefix == QLatin1String("#g");
        // "#p" alone becomes a search for kallitems, while "#g" alone stays empty and ends with
        // web switched off.
        if (!q.web && rest.trimmed().isEmpty())
            rest = kallitems;
    } else {
        q.assets = q.poi = q.aoi = q.web = true;
    }
    q.webtext = preparesearchtext(rest);
    // Split before webtext is cleared below, so local sources still receive kallitems as a word
    // while the web gets no text.
    q.words = q.webtext.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (q.webtext == kallitems)
        q.webtext.clear();
    if (q.webtext.isEmpty())
        q.web = false;
    return q;
}

std::vector<zqplacerecord> findlocalitems(const asearchquery& query, const asearchsources& sources,
                                          const std::optional<afloatpoint>& reference)
{
    std::vector<zqplacerecord> out;
    if (query.words.isEmpty())
        return out;
    // A source runs only if the query asks for it and it is set. The order of these blocks decides
    // the order of equal titles after merging.
    if (query.poi && sources.poi) {
        std::vector<zqtextsearchrecord> list;
        sources.poi(list, query.words);
        appendlocal(out, list, gmstpoi, reference);
    }
    if (query.aoi && sources.aoi) {
        std::vector<zqtextsearchrecord> list;
        sources.aoi(list, query.words);
        appendlocal(out, list, gmstaoi, reference);
    }
    if (query.assets && sources.assets) {
        QList<zqtextsearchrecord> list;
        sources.assets(list, query.words);
        appendlocal(out, list, gmstasset, reference);
    }
    return out;
}

std::vector<zqplacerecord> webitems(const std::vector<amapserviceprediction>& predictions, const QString& token)
{
    std::vector<zqplacerecord> out;
    for (const amapserviceprediction& w : predictions) {
        zqplacerecord p;
        p.placetype = gmstgoogle;
        p.maintext = w.maintext;
        p.secondarytext = w.secondarytext;
        p.placeid = w.placeid;
        p.searchtoken = token;
        p.distanceactive = w.distanceactive;
        // An inactive distance is stored as 0 rather than passing on the prediction's value.
        p.distance = w.distanceactive ? w.distance : 0;
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<zqplacerecord> mergesearchitems(std::vector<zqplacerecord> local, const std::vector<zqplacerecord>& web)
{
    local.insert(local.end(), web.begin(), web.end());
    // The sort must be stable: titles that tie keep their input order, local items ahead of web
    // ones.
    std::stable_sort(local.begin(), local.end(),
                     [](const zqplacerecord& a, const zqplacerecord& b) { return asciiless(a.maintext, b.maintext); });
    return local;
}

bool beginsearch(asearchresultrecord& set, const QString& text)
{
    // Repeating the same text keeps the results, filter and selection. The comparison is exact, so
    // a change of case starts a new search.
    if (text == set.lastsearchtext)
        return false;
    set.resultlist.clear();
    set.filter = 0;
    set.selectindex = -1;
    set.fulllistdisplay = false;
    set.searchserial = 0;
    set.lastsearchtext = text;
    return true;
}

bool filterpasses(std::uint8_t filter, agooglemapsearchtypes kind)
{
    // Each kind owns the bit at its enum value, and a filter of 0 lets every kind through.
    return filter == 0 || (filter & (1u << kind)) != 0;
}

void searchfilterclick(asearchresultrecord& set, agooglemapsearchtypes kind)
{
    const std::uint8_t bit = std::uint8_t(1u << kind);
    // Clicking the active kind again, or clicking with no results, removes the filter; otherwise
    // the new kind replaces the old one.
    if (set.resultlist.empty() || (set.filter & bit))
        set.filter = 0;
    else
        set.filter = bit;
    set.selectindex = -1;
}

int lowestfilterkind(std::uint8_t filter)
{
    // Relies on gmstasset and gmstgoogle bounding the kinds in the enum; with no bit set in that
    // range the result is -1.
    for (int kind = gmstasset; kind <= gmstgoogle; ++kind)
        if (filter & (1u << kind))
            return kind;
    return -1;
}

asearchwheelgate::asearchwheelgate(std::function<qint64()> clockms, qint64 intervalms)
    : fclock(clockms ? std::move(clockms) : [] { return QDateTime::currentMSecsSinceEpoch(); }), finterval(intervalms)
{
}

int asearchwheelgate::step(int index, int count, int delta)
{
    if (count <= 0)
        return index;
    const qint64 now = fclock();
    // flast is empty until the first move, so that one is never held back. With an interval of
    // 100, after a move at 1000 a tick at 1050 is ignored and one at 1100 counts.
    if (flast && now - *flast < finterval)
        return index;
    const int to = delta < 0 ? index + 1 : index - 1;
    if (to < 0 || to >= count)
        return index;
    // Only a real move restarts the interval; ticks that are ignored or hit either end of the list
    // do not.
    flast = now;
    return to;
}

QString distancetext(double metres)
{
    // No place lies further than once round the Earth: beyond it, or not a
    // number, there is no distance to show.
    if (!mapservicedistancevalid(metres))
        return QString();
    // Rounds to whole kilometres, halves going to the even number in the default rounding mode:
    // 1500 and 2500 both give "2 km", and 400 gives "0 km".
    return QString::number(static_cast<qint64>(std::nearbyint(metres / 1000.0))) + QStringLiteral(" km");
}
