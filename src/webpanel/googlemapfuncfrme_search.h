#pragma once
// Place search of the side panel without its widgets: the result record and
// result set, the search text and its source prefixes, the four sources and
// their merge by name, the source filter and the wheel's pace.

#include "foundation/GISFunc.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "webservice/mapwebservice.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum agooglemapsearchtypes : std::uint8_t { gmstasset = 0, gmstpoi = 1, gmstaoi = 2, gmstgoogle = 3 };

struct zqplacerecord
{
    agooglemapsearchtypes placetype = gmstgoogle;
    QString maintext;
    QString secondarytext;
    QString locationtext;
    std::uint32_t itemid = 0;
    bool locationlocked = false;
    afloatpoint location{200, 200};
    QString placeid;
    QString searchtoken;
    bool distanceactive = false;
    double distance = 0;
};

// The results of one search owner.
class asearchresultrecord
{
public:
    QString lastsearchtext;
    std::vector<zqplacerecord> resultlist;
    std::uint8_t filter = 0; // bit n: kind n shown; none set: every kind
    std::int32_t selectindex = -1;
    bool fulllistdisplay = false;
    // The search whose web answer the set waits for: an answer to another
    // one (an older text of this owner) is not the set's.
    std::uint64_t searchserial = 0;
};

// What a search text asks for: the sources to look in, the words for the
// local ones and the prepared text for the web one.
struct asearchquery
{
    bool assets = false, poi = false, aoi = false, web = false;
    QStringList words;
    QString webtext;
};

// The text every local source takes to mean every item.
extern const QString kallitems;

asearchquery parsesearchtext(const QString& text);

// The sources of one search; an empty function is a source that is not there
// (no owner map, not a live map).
struct asearchsources
{
    std::function<void(std::vector<zqtextsearchrecord>& list, const QStringList& words)> poi, aoi;
    std::function<void(QList<zqtextsearchrecord>& list, const QStringList& words)> assets;
};

// The local results (points, areas, assets in that order), with distances
// from the reference point when there is one.
std::vector<zqplacerecord> findlocalitems(const asearchquery& query, const asearchsources& sources,
                                          const std::optional<afloatpoint>& reference);
// The web results of an autocomplete, found in session token.
std::vector<zqplacerecord> webitems(const std::vector<amapserviceprediction>& predictions, const QString& token);
// local and web together, sorted by name (ASCII letters without regard to case).
std::vector<zqplacerecord> mergesearchitems(std::vector<zqplacerecord> local, const std::vector<zqplacerecord>& web);

// A search of text into the set: true (and the set cleared, text kept) when
// the text differs from the one the set holds results for, as typed.
bool beginsearch(asearchresultrecord& set, const QString& text);

bool filterpasses(std::uint8_t filter, agooglemapsearchtypes kind);
// A filter button: a kind already filtered on clears the filter, else it
// becomes the only kind (an empty set keeps an empty filter). The selection ends.
void searchfilterclick(asearchresultrecord& set, agooglemapsearchtypes kind);
// The lowest kind of the filter (asset, points, areas, web), -1 for none.
int lowestfilterkind(std::uint8_t filter);

// The mouse wheel moves the selection at most once per interval.
class asearchwheelgate
{
public:
    explicit asearchwheelgate(std::function<qint64()> clockms = {}, qint64 intervalms = 50);
    // The row index the wheel moves to from index among count rows (a
    // negative delta: the next row), or index itself when it may not move.
    int step(int index, int count, int delta);

private:
    std::function<qint64()> fclock;
    qint64 finterval;
    std::optional<qint64> flast;
};

// Distance text of a row: kilometres rounded half to even, " km" after; empty
// for a distance that is none (not finite, negative, beyond the Earth's circumference).
QString distancetext(double metres);
