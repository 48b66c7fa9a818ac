/*
 * Turns the levels of a position search into a sentence or a compact previous-result text, and
 * reads that text back into levels. The two directions share one layout, so buildprevresulttext
 * and readprevresultlevels must change together. breakoutdescriptiveposition is the full reading
 * path: it strips the marker and time, fills the levels, then lets addtodescription add one phrase
 * per found level in a fixed order. The query lists and base layer set are shared by the whole
 * process and filled once by buildupdescdefquerylist, which has to run before they are read.
 */
#include "gis/tatukgisfunc_descpos.h"

#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <QLocale>

#include <cmath>
#include <mutex>

namespace {

const QString kPre = QStringLiteral("*PRE*");
// Separates the two wordings of a template part: the one for a place within its catch distance,
// then the one for a place beyond it.
const QString kAlternatives = QStringLiteral("|*|");

struct querydefinition
{
    std::vector<descdeftypes> types;
    std::set<descdeftypes> conditions;
};

// The combinations a search tries, first to last: the first type must be found,
// and where there is a condition set at least one of its types too.
const std::vector<querydefinition>& querydefinitions()
{
    // The order is the priority. Combinations that start with a more specific kind come first,
    // each followed by looser ones with the same first kind, down to the country alone.
    static const std::vector<querydefinition> defs = {
        {{ddtpointofinterest, ddtareaofinterest, ddtroad, ddtsuburb, ddtbuiltarea, ddtprovince, ddtcountry},
         {ddtbuiltarea, ddtroad, ddtsuburb}},
        {{ddtpointofinterest, ddtareaofinterest, ddttown, ddtprovince, ddtcountry}, {ddttown}},
        {{ddtpointofinterest, ddtareaofinterest, ddtprovince, ddtcountry}, {}},
        {{ddtareaofinterest, ddtroad, ddtsuburb, ddtbuiltarea, ddtprovince, ddtcountry},
         {ddtbuiltarea, ddtroad, ddtsuburb}},
        {{ddtareaofinterest, ddttown, ddtprovince, ddtcountry}, {ddttown}},
        {{ddtareaofinterest, ddtprovince, ddtcountry}, {}},
        {{ddtroad, ddtsuburb, ddtbuiltarea, ddtprovince, ddtcountry}, {ddtbuiltarea, ddtsuburb}},
        {{ddtroad, ddttown, ddtprovince, ddtcountry}, {ddttown}},
        {{ddtroad, ddtprovince, ddtcountry}, {}},
        {{ddtsuburb, ddtbuiltarea, ddtprovince, ddtcountry}, {ddtbuiltarea}},
        {{ddtsuburb, ddttown, ddtprovince, ddtcountry}, {ddttown}},
        {{ddtbuiltarea, ddtprovince, ddtcountry}, {}},
        {{ddtsettlement, ddttown, ddtprovince, ddtcountry}, {}},
        {{ddttown, ddtprovince, ddtcountry}, {}},
        {{ddtprovince, ddtcountry}, {}},
        {{ddtcountry}, {}},
    };
    return defs;
}

std::mutex& querylistlock()
{
    static std::mutex m;
    return m;
}

QStringList& querylist()
{
    static QStringList list;
    return list;
}

std::set<descdeftypes>& baselayers()
{
    static std::set<descdeftypes> set;
    return set;
}

// Each type becomes one tag whose name is a letter and its position, C for a type in the condition
// set and Q otherwise, and whose value is the type number. Road, town, province, country with town
// as condition gives Q0 = 5, C1 = 9, Q2 = 6, Q3 = 4.
QString addqueryarray(const querydefinition& def)
{
    QString text;
    for (std::size_t p = 0; p < def.types.size(); ++p) {
        const descdeftypes t = def.types[p];
        const QString name = (def.conditions.count(t) ? QStringLiteral("C") : QStringLiteral("Q")) + QString::number(p);
        text = addxmltag(text, name, QString::number(int(t)));
    }
    return text;
}

// Exact comparison of a double is enough here, because the marker value is assigned and not
// calculated. Only x is looked at.
bool nocentroid(const afloatpoint& p)
{
    return p.x == descnocentroid;
}

// Whole-number text read strictly: an empty or partly numeric text is refused.
std::int64_t readinteger(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(("'" + text + "' is not a valid integer value").toStdString());
    return v;
}

double readdistance(QString text)
{
    // Accepts a decimal comma as well as a point, whatever the machine's regional settings: "12,5"
    // and "12.5" both give 12.5. Text with both, such as "1.234,5", ends up with two points and is
    // refused.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw EConvertError(("'" + text + "' is not a valid floating point value").toStdString());
    return v;
}

void reporterror(const adescerrorproc& onerror, const QString& text)
{
    if (onerror)
        onerror(text);
}

} // namespace

const std::array<zqdescriptrecord, descdeftypecount>& descdeftable()
{
    // The records must stay in the order of the enum values, since the type is used directly as
    // index. In a template, a tag name ending in * marks a word that is used only in a first
    // phrase.
    static const std::array<zqdescriptrecord, descdeftypecount> table = {{
        {QStringLiteral("Unknown"), QString(), QString()},
        {QStringLiteral("Area of Interest"), QString(), QStringLiteral("<f1>in</f1><f2>[field]</f2>")},
        {QStringLiteral("Point of Interest"), QString(), QStringLiteral("<f1>at</f1><f2>[field]</f2>")},
        {QStringLiteral("Built Up Area"), QString(), QStringLiteral("<f1*>in</f1*><f2>[field]</f2>")},
        {QStringLiteral("Country"), QString(), QStringLiteral("<f1*>in</f1*><f2>[field]</f2>")},
        {QStringLiteral("Road"), QStringLiteral("Unnamed Road"), QStringLiteral("<f1>on|*|near</f1><f2>[field]</f2>")},
        {QStringLiteral("Province"), QString(), QStringLiteral("<f1*>in</f1*><f2>[field]</f2>")},
        {QStringLiteral("Settlement"), QString(), QStringLiteral("<f1>near</f1><f2>[field]</f2>")},
        {QStringLiteral("Suburb"), QString(), QStringLiteral("<f1*>in</f1*><f2>[field]</f2>")},
        {QStringLiteral("Town"), QString(),
         QStringLiteral("<f1>distance()</f1><f2>direction()</f2><f3>[field]</f3>")},
    }};
    return table;
}

void ttatuksearchlevelobject::reset()
{
    status = sspending;
    searchresult.clear();
    searchdistance = -1.0;
    searchcentroid = afloatpoint{descnocentroid, descnocentroid};
    mindistance = 0;
}

void buildupdescdefquerylist()
{
    // The lock covers the test and both fills, so two threads starting together cannot fill the
    // list twice. The accessors below take no lock; they rely on this having finished before they
    // are called.
    std::lock_guard<std::mutex> guard(querylistlock());
    if (!querylist().isEmpty())
        return;
    for (const querydefinition& def : querydefinitions())
        querylist().append(addqueryarray(def));
    baselayers() = {ddtbuiltarea, ddtcountry, ddtroad, ddtprovince, ddtsettlement, ddtsuburb, ddttown};
}

const QStringList& desdefquerylist()
{
    return querylist();
}

const std::set<descdeftypes>& descdefbaselayers()
{
    return baselayers();
}

const std::array<descdeftypes, 9>& descdefbuildorder()
{
    static const std::array<descdeftypes, 9> order = {ddtpointofinterest, ddtareaofinterest, ddtroad,
                                                      ddtsuburb,          ddtbuiltarea,      ddttown,
                                                      ddtsettlement,      ddtprovince,       ddtcountry};
    return order;
}

// Walks the type's template tag by tag and joins the parts with spaces. [field] becomes the found
// name, direction() and distance() are worked out from the level, and other text is taken
// literally. Town gives distance, direction and name; a part that has no data is just left out.
QString addtodescription(const ttatuksearchlevelobject& level, descdeftypes type, const QString& sofar,
                         bool firstphrase, adescsentence& sentence)
{
    // Guards the table lookup below, which has no record for higher values.
    if (int(type) >= descdeftypecount)
        return sofar;
    const QString& definition = descdeftable()[type].definition;
    const QString space = QStringLiteral(" ");
    QString phrase;
    QString name;
    QString value = getfirstxmltag(definition, name);
    while (!name.isEmpty()) {
        if (value.compare(QLatin1String("[field]"), Qt::CaseInsensitive) == 0) {
            phrase = tokenadd(phrase, level.searchresult, space);
        } else if (value == QLatin1String("direction()")) {
            if (!nocentroid(level.searchcentroid)) {
                // The centroid comes first and the position second, because the phrase places the
                // position relative to the town, not the other way round.
                const double bearing = LongLatAngle(level.searchcentroid, sentence.position);
                const auto degrees = static_cast<std::uint16_t>(std::rint(bearing));
                phrase = tokenadd(phrase, txtdirection(degrees, false) + QStringLiteral(" of"), space);
            }
        } else if (value == QLatin1String("distance()")) {
            // A level without a result has distance -1, so the test above zero also keeps that
            // marker out of the sentence.
            if (!nocentroid(level.searchcentroid) && level.searchdistance > 0)
                phrase = tokenadd(phrase, distancelabel(level.searchdistance, sentence.unit), space);
        } else if (!(name.endsWith(QLatin1Char('*')) && !firstphrase)) {
            const qsizetype alt = value.indexOf(kAlternatives);
            if (alt < 0) {
                phrase = tokenadd(phrase, value, space);
            } else {
                // A road with a catch distance of 20 found at 12 metres reads "on Main Road"; at
                // 35 metres it reads "near Main Road". A catch distance of 0 means there is no
                // limit, and gives the first wording.
                const bool on = level.mindistance == 0 || double(level.mindistance) >= level.searchdistance;
                phrase = tokenadd(phrase, on ? value.left(alt) : value.mid(alt + kAlternatives.size()), space);
            }
        }
        value = getnextxmltag(definition, name);
    }
    // Suburb "Riverton" followed by built up area "RIVERTON" is worded once. Only the name added
    // last is compared, so the same name can return after a different one.
    if (empty(phrase) || level.searchresult.compare(sentence.lastname, Qt::CaseInsensitive) == 0)
        return sofar;
    sentence.lastname = level.searchresult;
    return tokenadd(sofar, phrase, QStringLiteral(", "));
}

// Found levels are written in full, and base layer types that were searched in vain as a bare
// status 2. Pending levels, and points or areas of interest that were not found, leave no element
// and read back as pending. The base layer set must have been filled first, or no status 2 is
// written.
QString buildprevresulttext(const adescsearchlevels& levels, std::uint32_t packedtime)
{
    QString text = addxmltag(QString(), QStringLiteral("time"), QString::number(packedtime));
    for (int i = 0; i < descdeftypecount; ++i) {
        const ttatuksearchlevelobject& level = levels[std::size_t(i)];
        if (level.status == ssfound) {
            // The reader fetches these by position, 1 to 6, so the order is part of the format.
            // The distance is rounded to three decimals: 12.3456 is stored as 12.346.
            const QStringList items = {
                QStringLiteral("1"),
                level.searchresult,
                QString::number(level.searchdistance, 'f', 3),
                longlat2hex(level.searchcentroid.x, true),
                longlat2hex(level.searchcentroid.y, false),
                QString::number(level.mindistance),
            };
            text = addxmltag(text, QString::number(i), buildxmlstr(items, QStringLiteral("I")));
        } else if (level.status == ssdone && descdefbaselayers().count(descdeftypes(i))) {
            text = addxmltag(text, QString::number(i), buildxmlstr({QStringLiteral("2")}, QStringLiteral("I")));
        }
    }
    return kPre + text;
}

void readprevresultlevels(const QString& text, adescsearchlevels& levels, int firstlevel,
                          const std::function<void(const QString& name, const QString& error)>& onelementerror)
{
    QString name;
    QString value = getfirstxmltag(text, name);
    while (!name.isEmpty()) {
        try {
            const std::int64_t index = readinteger(name);
            // Numbers outside the range are passed over without a report, unlike names that are
            // not numbers. firstlevel is the only lower bound on the index, so it must not be
            // negative.
            if (index >= firstlevel && index < descdeftypecount) {
                ttatuksearchlevelobject& level = levels[std::size_t(index)];
                const std::int64_t status = readinteger(getxmltag(value, 1));
                // Fields are set as they are read, so an element that fails part way keeps its
                // status and whatever came before the fault.
                level.status = asearchstatus(status);
                if (status == ssfound) {
                    level.searchresult = getxmltag(value, 2);
                    level.searchdistance = readdistance(getxmltag(value, 3));
                    level.searchcentroid.x = hex2longlat(getxmltag(value, 4), true);
                    level.searchcentroid.y = hex2longlat(getxmltag(value, 5), false);
                    level.mindistance = std::uint32_t(readinteger(getxmltag(value, 6)));
                }
            }
        } catch (const std::exception& e) {
            if (onelementerror)
                onelementerror(name, QString::fromStdString(e.what()));
        }
        value = getnextxmltag(text, name);
    }
}

QString breakoutdescriptiveposition(const afloatpoint& position, const QString& previous, const adescerrorproc& onerror,
                                    ameasureformat unit, tcoordformat coordformat)
{
    QString result;
    try {
        // The coordinate text is the fallback: it is what remains when the previous text is blank,
        // no level is found or a fault occurs further on.
        result = geoposlabel(position, coordformat, 5);
        adescsearchlevels levels;
        if (empty(previous))
            return result;
        QString text = previous;
        // The time has to go before the levels are read, since its name is not a number and would
        // be reported as a faulty element.
        if (xmltagexists(text, QStringLiteral("time")))
            text = deletexmltag(text, QStringLiteral("time"));
        // Neither marked nor tagged means it is already a finished sentence.
        if (!text.startsWith(kPre) && !isxmldata(text))
            return previous;
        if (text.startsWith(kPre))
            text.remove(0, kPre.size());
        try {
            readprevresultlevels(text, levels, 0, [&](const QString& name, const QString& error) {
                reporterror(onerror, QStringLiteral("tatukgisfunc breakoutdescriptiveposition Populate Prev Query "
                                                    "Result Loop (") +
                                         name + QStringLiteral(")[") + previous + QStringLiteral("] : ") + error);
            });
        } catch (const std::exception& e) {
            // Levels read before the fault are kept and still worded below.
            reporterror(onerror, QStringLiteral("tatukgisfunc breakoutdescriptiveposition Populate Prev Query Result [") +
                                     previous + QStringLiteral("]  : ") + QString::fromStdString(e.what()));
        }
        buildupdescdefquerylist();
        adescsentence sentence{position, unit, QString()};
        QString words;
        for (const descdeftypes type : descdefbuildorder()) {
            const ttatuksearchlevelobject& level = levels[type];
            if (level.status != ssfound)
                continue;
            try {
                // firstphrase is false for every level, so starred words are left out even at the
                // start: a built up area alone gives "Riverton". The one sentence object carries
                // the last name from level to level.
                words = addtodescription(level, type, words, false, sentence);
            } catch (const std::exception& e) {
                reporterror(onerror, QStringLiteral("tatukgisfunc breakoutdescriptiveposition addtodescription : ") +
                                         QString::fromStdString(e.what()));
            }
        }
        if (!words.isEmpty()) {
            // Templates start in lower case, so the capital is set once the first phrase is known:
            // "at City Fuel Depot" becomes "At City Fuel Depot".
            words[0] = words[0].toUpper();
            result = words;
        }
    } catch (const std::exception& e) {
        reporterror(onerror, QStringLiteral("tatukgisfunc breakoutdescriptiveposition : ") +
                                 QString::fromStdString(e.what()));
    }
    return result;
}

// "At City Fuel Depot, on Main Road" gives "City Fuel Depot". At most one leading word is removed,
// and the space in each prefix keeps names such as "Industrial Park" whole.
QString removedescriptivechitchat(const QString& sentence)
{
    const qsizetype comma = sentence.indexOf(QLatin1Char(','));
    QString first = comma < 0 ? sentence : sentence.left(comma);
    for (const char* prefix : {"in ", "at ", "on "}) {
        // All three prefixes are three characters long, which is why one fixed cut serves them; a
        // prefix of another length needs its own branch, like "near " below.
        if (first.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return first.mid(3);
    }
    if (first.startsWith(QLatin1String("near "), Qt::CaseInsensitive))
        return first.mid(5);
    return first;
}
