#pragma once
// The fixed rules behind the sentences that say where an asset is ("At City
// Fuel Depot, on Main Road, Riverton, Westland"): the kinds of place the map
// layers can name, how each kind is worded, the ordered combinations of kinds a
// search tries, the level record that carries one kind's result, the
// previous-result text ("*PRE*") a search hands back instead of a sentence, and
// the routines that turn results into words. Plain data and string work: no
// threads, no map layers (the search fills the levels from those).

#include "foundation/GISFunc.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <set>

// The value is also the level index of a search, the number in the query lists,
// the element name in a previous-result text and the catalogue's layer tag.
enum descdeftypes : std::uint8_t {
    ddunknown = 0,
    ddtareaofinterest = 1,
    ddtpointofinterest = 2,
    ddtbuiltarea = 3,
    ddtcountry = 4,
    ddtroad = 5,
    ddtprovince = 6,
    ddtsettlement = 7,
    ddtsuburb = 8,
    ddttown = 9,
};
constexpr int descdeftypecount = 10;

struct zqdescriptrecord
{
    QString description;  // the kind's display name
    QString blanklabel;   // name for an object with an empty name field; empty: ignore it
    QString definition;   // the wording template (tagged text)
};

// One record per type, indexed by the type value.
const std::array<zqdescriptrecord, descdeftypecount>& descdeftable();

enum asearchstatus : std::uint8_t { sspending = 0, ssfound = 1, ssdone = 2 };

// The centroid that means "no place to measure from": outside any coordinate.
constexpr double descnocentroid = 200.0;

// One kind's result of a search. The map layers a search looks in for this
// level are kept by the search itself, beside its levels.
class ttatuksearchlevelobject
{
public:
    asearchstatus status = sspending;
    QString searchresult;
    // Metres to the found point or line; an area's size for an area; -1 when
    // nothing was found.
    double searchdistance = -1.0;
    afloatpoint searchcentroid{descnocentroid, descnocentroid};
    std::uint32_t mindistance = 0;  // the layer's catch distance in metres; 0 none

    void reset();
};

using adescsearchlevels = std::array<ttatuksearchlevelobject, descdeftypecount>;

// The 16 query lists in the order they are tried; built once, never changed.
const QStringList& desdefquerylist();
// The types a raw-results search records as searched and not found.
const std::set<descdeftypes>& descdefbaselayers();
// Fills the query lists and the base layer set when they are still empty.
void buildupdescdefquerylist();

// The types in the order breakoutdescriptiveposition words them.
const std::array<descdeftypes, 9>& descdefbuildorder();

// What the phrase builder reads of the sentence under construction.
struct adescsentence
{
    afloatpoint position;          // the searched position
    ameasureformat unit = mfmetric;
    QString lastname;              // the last name added to the sentence
};

// The text so far with the phrase of one found level appended (", " between);
// a phrase whose name repeats the last one added is left out. Throws only on a
// broken template.
QString addtodescription(const ttatuksearchlevelobject& level, descdeftypes type, const QString& sofar,
                         bool firstphrase, adescsentence& sentence);

// The previous-result text of the levels, stamped with the given packed UTC time
// (date2int of GMTNow at the caller).
QString buildprevresulttext(const adescsearchlevels& levels, std::uint32_t packedtime);

using adescerrorproc = std::function<void(const QString&)>;

// Reads the level elements of a previous-result text (without its "*PRE*" and
// "time") into the levels: each element named by a level index below 10 whose
// index is not below firstlevel sets that level's status and, when found, its
// result. An element that cannot be read goes to onelementerror (its name and
// the error text) and the next one is read.
void readprevresultlevels(const QString& text, adescsearchlevels& levels, int firstlevel,
                          const std::function<void(const QString& name, const QString& error)>& onelementerror);

// The sentence of a position from a previous text: blank or a bare "*PRE*" gives
// the coordinate text, a plain sentence comes back unchanged, a previous-result
// text is worded. Never throws; faults go to onerror when it is set.
QString breakoutdescriptiveposition(const afloatpoint& position, const QString& previous, const adescerrorproc& onerror,
                                    ameasureformat unit, tcoordformat coordformat);

// The short form of a sentence: its first comma-separated part without a
// leading "in ", "at ", "on " or "near ".
QString removedescriptivechitchat(const QString& sentence);
