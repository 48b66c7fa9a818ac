/*
 * Turns "Key=Value" lines into the fields of a tlayerparams and answers whether a layer shows at a
 * given scale. The load methods cut each line at its first "=", look the upper-cased key up in one
 * table of setters, and hand the raw value text to the setter found, which passes it to a small
 * reader for its type. Nearly all readers leave their target alone when the text makes no sense,
 * so several loads can be stacked on one object and later lines win. Names without a setter go
 * through a mutex-guarded set to the debug log. visibleatscale works on the fractions that
 * readscale stored.
 */
#include "platform/mapcanvas/layerparams.h"

#include "platform/debuglog/debuglog.h"
#include "platform/mapcanvas/mapcondition.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace vo::mapcanvas {

namespace {

// Trims first because readmapnumber must consume the whole text and does not skip spaces itself.
std::optional<double> number(const QString& t)
{
    return readmapnumber(t.trimmed());
}

void readint(const QString& t, int& out)
{
    // The range test comes before the conversion, since lround of a value too large for its result
    // type gives no defined number. Fractions are rounded with halves away from zero: "2.5" gives
    // 3 and "-2.5" gives -3. "2000000" is out of range and leaves the current value in place.
    if (const auto v = number(t); v && *v >= -1e6 && *v <= 1e6)
        out = int(std::lround(*v));
}

// Takes three spellings for each state, in any case. Any other text, an empty one included,
// matches neither branch and keeps the current value.
void readbool(const QString& t, bool& out)
{
    const QString u = t.trimmed().toUpper();
    if (u == QLatin1String("YES") || u == QLatin1String("TRUE") || u == QLatin1String("1"))
        out = true;
    else if (u == QLatin1String("NO") || u == QLatin1String("FALSE") || u == QLatin1String("0"))
        out = false;
}

// A scale as a fraction: "1:50000" and numbers of 1 or more are denominators.
// A scale below 0 or beyond the doubles (a map set's params come from the
// service) is unreadable like any other bad value: what was there stays. 0 is
// kept, it is the "no limit" the map code's own texts write.
void readscale(const QString& t, double& out)
{
    const QString s = t.trimmed();
    // Stays empty unless one of the two forms can be read, so a half-readable ratio such as "1:x"
    // falls through to the test at the end and changes nothing.
    std::optional<double> scale;
    if (const int colon = int(s.indexOf(QLatin1Char(':'))); colon >= 0) {
        const auto n = number(s.left(colon));
        const auto d = number(s.mid(colon + 1));
        // The denominator must be positive, which rules out dividing by zero for "1:0". "1:50000"
        // gives 1 / 50000 = 2E-05.
        if (n && d && *d > 0)
            scale = *n / *d;
    } else if (const auto v = number(s)) {
        // "50000" becomes 1 / 50000 = 2E-05, the same as "1:50000", while "0.5" is below 1 and is
        // kept as the fraction it is. "1" gives 1 either way.
        scale = *v >= 1 ? 1.0 / *v : *v;
    }
    // The finite test is needed for ratios whose parts are each readable but whose quotient is
    // not, such as "1E300:1E-300", which overflows to infinity.
    if (scale && std::isfinite(*scale) && *scale >= 0)
        out = *scale;
}

// The text is upper-cased before the lookup, so the keys of every table passed in must be written
// in upper case or they are never found. An unknown name leaves the target as it was.
template <typename E> void readenum(const QString& t, E& out, const QHash<QString, E>& names)
{
    const auto it = names.constFind(t.trimmed().toUpper());
    if (it != names.constEnd())
        out = *it;
}

const QHash<QString, fillpattern>& patterns()
{
    // A function-local static is built once, on first use, and C++ makes that first use
    // thread-safe. It also lives on after the call, which the returned reference and the iterators
    // taken from it depend on. The other name tables here follow the same pattern.
    static const QHash<QString, fillpattern> h{
        {QStringLiteral("SOLID"), fillpattern::solid},         {QStringLiteral("CLEAR"), fillpattern::clear},
        {QStringLiteral("BDIAGONAL"), fillpattern::bdiagonal}, {QStringLiteral("FDIAGONAL"), fillpattern::fdiagonal},
        {QStringLiteral("CROSS"), fillpattern::cross},         {QStringLiteral("DIAGCROSS"), fillpattern::diagcross},
        {QStringLiteral("HORIZONTAL"), fillpattern::horizontal}, {QStringLiteral("VERTICAL"), fillpattern::vertical}};
    return h;
}

const QHash<QString, penstyle>& pens()
{
    static const QHash<QString, penstyle> h{
        {QStringLiteral("SOLID"), penstyle::solid},     {QStringLiteral("DASH"), penstyle::dash},
        {QStringLiteral("DOT"), penstyle::dot},         {QStringLiteral("DASHDOT"), penstyle::dashdot},
        {QStringLiteral("DASHDOTDOT"), penstyle::dashdotdot}, {QStringLiteral("CLEAR"), penstyle::clear}};
    return h;
}

const QHash<QString, markerstyle>& markers()
{
    static const QHash<QString, markerstyle> h{
        {QStringLiteral("BOX"), markerstyle::box},
        {QStringLiteral("CIRCLE"), markerstyle::circle},
        {QStringLiteral("CROSS"), markerstyle::cross},
        {QStringLiteral("DIAGCROSS"), markerstyle::diagcross},
        {QStringLiteral("TRIANGLEUP"), markerstyle::triangleup},
        {QStringLiteral("TRIANGLEDOWN"), markerstyle::triangledown},
        {QStringLiteral("TRIANGLELEFT"), markerstyle::triangleleft},
        {QStringLiteral("TRIANGLERIGHT"), markerstyle::triangleright}};
    return h;
}

const QHash<QString, labelposition>& positionnames()
{
    static const QHash<QString, labelposition> h{
        {QStringLiteral("UPLEFT"), labelposition::upleft},
        {QStringLiteral("UPCENTER"), labelposition::upcenter},
        {QStringLiteral("UPRIGHT"), labelposition::upright},
        {QStringLiteral("MIDDLELEFT"), labelposition::middleleft},
        {QStringLiteral("MIDDLECENTER"), labelposition::middlecenter},
        {QStringLiteral("MIDDLERIGHT"), labelposition::middleright},
        {QStringLiteral("DOWNLEFT"), labelposition::downleft},
        {QStringLiteral("DOWNCENTER"), labelposition::downcenter},
        {QStringLiteral("DOWNRIGHT"), labelposition::downright}};
    return h;
}

const QHash<QString, labelalignment>& alignments()
{
    static const QHash<QString, labelalignment> h{{QStringLiteral("SINGLE"), labelalignment::single},
                                                  {QStringLiteral("LEFTJUSTIFY"), labelalignment::leftjustify},
                                                  {QStringLiteral("CENTER"), labelalignment::center},
                                                  {QStringLiteral("RIGHTJUSTIFY"), labelalignment::rightjustify}};
    return h;
}

// Reads a colon-separated list and keeps its order and any repeats. Unknown names are dropped one
// by one: "UPLEFT:X:DOWNRIGHT" gives upleft and downright.
void readpositions(const QString& t, std::vector<labelposition>& out)
{
    std::vector<labelposition> list;
    for (const QString& p : t.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const auto it = positionnames().constFind(p.trimmed().toUpper());
        if (it != positionnames().constEnd())
            list.push_back(*it);
    }
    // The list is collected apart and stored only when it holds something, so a text without one
    // known name keeps the previous positions instead of leaving the label with none.
    if (!list.empty())
        out = list;
}

void readfontstyle(const QString& t, tlayerparams& p)
{
    auto& l = p.label;
    // The text states the whole style, so the four flags are cleared first: "BOLD" after an
    // earlier "ITALIC" gives bold alone. An empty text or one with only unknown names therefore
    // switches all four off, unlike the other readers, which keep the old value.
    l.bold = l.italic = l.underline = l.strikeout = false;
    for (const QString& s : t.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString u = s.trimmed().toUpper();
        if (u == QLatin1String("BOLD"))
            l.bold = true;
        else if (u == QLatin1String("ITALIC"))
            l.italic = true;
        else if (u == QLatin1String("UNDERLINE"))
            l.underline = true;
        else if (u == QLatin1String("STRIKEOUT"))
            l.strikeout = true;
    }
}

// Two fields are kept in step here. "CLEAR" sets the flag and leaves the stored colour alone, a
// readable colour stores it and drops the flag, and an unreadable text changes neither.
void readlabelcolor(const QString& t, tlayerparams& p)
{
    if (t.trimmed().compare(QLatin1String("CLEAR"), Qt::CaseInsensitive) == 0) {
        p.label.clear = true;
        return;
    }
    if (readcolor(t, p.label.color))
        p.label.clear = false;
}

using setter = std::function<void(tlayerparams&, const QString&)>;

// Drops the result of readcolor on purpose of the setters: on failure readcolor has not touched
// the colour, so the old one stays.
void color(QColor& c, const QString& t)
{
    readcolor(t, c);
}

// Maps each key to the code that stores its value. Keys must be in upper case, because load
// upper-cases what it looks up. Setters receive the text after "=" untrimmed, so those that store
// plain text trim it themselves. A new parameter needs an entry here, or load reports it as
// unknown.
const QHash<QString, setter>& keys()
{
    static const QHash<QString, setter> h{
        {QStringLiteral("AREA.COLOR"), [](tlayerparams& p, const QString& v) { color(p.area.color, v); }},
        {QStringLiteral("AREA.PATTERN"), [](tlayerparams& p, const QString& v) { readenum(v, p.area.pattern, patterns()); }},
        {QStringLiteral("AREA.OUTLINECOLOR"), [](tlayerparams& p, const QString& v) { color(p.area.outlinecolor, v); }},
        {QStringLiteral("AREA.OUTLINEWIDTH"), [](tlayerparams& p, const QString& v) { readint(v, p.area.outlinewidth); }},
        {QStringLiteral("AREA.OUTLINESTYLE"), [](tlayerparams& p, const QString& v) { readenum(v, p.area.outlinestyle, pens()); }},
        {QStringLiteral("AREA.SMARTSIZE"), [](tlayerparams& p, const QString& v) { readint(v, p.area.smartsize); }},
        {QStringLiteral("LINE.COLOR"), [](tlayerparams& p, const QString& v) { color(p.line.color, v); }},
        {QStringLiteral("LINE.WIDTH"), [](tlayerparams& p, const QString& v) { readint(v, p.line.width); }},
        {QStringLiteral("LINE.STYLE"), [](tlayerparams& p, const QString& v) { readenum(v, p.line.style, pens()); }},
        {QStringLiteral("LINE.OUTLINECOLOR"), [](tlayerparams& p, const QString& v) { color(p.line.outlinecolor, v); }},
        {QStringLiteral("LINE.OUTLINEWIDTH"), [](tlayerparams& p, const QString& v) { readint(v, p.line.outlinewidth); }},
        {QStringLiteral("MARKER.COLOR"), [](tlayerparams& p, const QString& v) { color(p.marker.color, v); }},
        {QStringLiteral("MARKER.SIZE"), [](tlayerparams& p, const QString& v) { readint(v, p.marker.size); }},
        {QStringLiteral("MARKER.STYLE"), [](tlayerparams& p, const QString& v) { readenum(v, p.marker.style, markers()); }},
        {QStringLiteral("MARKER.OUTLINECOLOR"), [](tlayerparams& p, const QString& v) { color(p.marker.outlinecolor, v); }},
        {QStringLiteral("MARKER.OUTLINEWIDTH"), [](tlayerparams& p, const QString& v) { readint(v, p.marker.outlinewidth); }},
        {QStringLiteral("MARKER.SYMBOL"), [](tlayerparams& p, const QString& v) { p.marker.symbol = v.trimmed(); }},
        {QStringLiteral("LABEL.FIELD"), [](tlayerparams& p, const QString& v) { p.label.field = v.trimmed(); }},
        {QStringLiteral("LABEL.VISIBLE"), [](tlayerparams& p, const QString& v) { readbool(v, p.label.visible); }},
        {QStringLiteral("LABEL.COLOR"), [](tlayerparams& p, const QString& v) { readlabelcolor(v, p); }},
        {QStringLiteral("LABEL.FONT.COLOR"), [](tlayerparams& p, const QString& v) { color(p.label.fontcolor, v); }},
        {QStringLiteral("LABEL.FONT.SIZE"), [](tlayerparams& p, const QString& v) { readint(v, p.label.fontsize); }},
        {QStringLiteral("LABEL.FONT.NAME"), [](tlayerparams& p, const QString& v) { p.label.fontname = v.trimmed(); }},
        {QStringLiteral("LABEL.FONT.STYLE"), [](tlayerparams& p, const QString& v) { readfontstyle(v, p); }},
        {QStringLiteral("LABEL.POSITION"), [](tlayerparams& p, const QString& v) { readpositions(v, p.label.positions); }},
        {QStringLiteral("LABEL.DUPLICATES"), [](tlayerparams& p, const QString& v) { readbool(v, p.label.duplicates); }},
        {QStringLiteral("LABEL.ALIGNMENT"), [](tlayerparams& p, const QString& v) { readenum(v, p.label.alignment, alignments()); }},
        {QStringLiteral("LABEL.OUTLINEWIDTH"), [](tlayerparams& p, const QString& v) { readint(v, p.label.outlinewidth); }},
        {QStringLiteral("LABEL.OUTLINECOLOR"), [](tlayerparams& p, const QString& v) { color(p.label.outlinecolor, v); }},
        {QStringLiteral("LABEL.ALLOCATOR"), [](tlayerparams& p, const QString& v) { readbool(v, p.label.allocator); }},
        {QStringLiteral("VISIBLE"), [](tlayerparams& p, const QString& v) { readbool(v, p.visible); }},
        {QStringLiteral("TRANSPARENCY"), [](tlayerparams& p, const QString& v) {
             readint(v, p.transparency);
             // readint accepts up to a million either way, so the result is brought into the 0 to
             // 100 range afterwards: "150" ends as 100 and "-5" as 0.
             p.transparency = std::clamp(p.transparency, 0, 100);
         }},
        {QStringLiteral("MINSCALE"), [](tlayerparams& p, const QString& v) { readscale(v, p.minscale); }},
        {QStringLiteral("MAXSCALE"), [](tlayerparams& p, const QString& v) { readscale(v, p.maxscale); }},
        {QStringLiteral("QUERY"), [](tlayerparams& p, const QString& v) { p.query = v.trimmed(); }},
    };
    return h;
}

// Guards g_unknown, which is shared by every load in the process.
std::mutex g_unknownlock;
QSet<QString> g_unknown;

// Names are compared as written, so "Foo" and "FOO" are logged separately. Once 256 names are
// held, further new ones are not logged at all.
void reportunknown(const QString& key)
{
    {
        std::lock_guard g(g_unknownlock);
        // Texts come from map sets: the names kept are bounded.
        if (g_unknown.contains(key) || g_unknown.size() >= 256)
            return;
        g_unknown.insert(key);
    }
    // Logged after the inner block has released the lock, so other threads do not wait on the log
    // output.
    vo::debuglog::message(QStringLiteral("Layer parameter not used: ") + key);
}

} // namespace

bool readcolor(const QString& text, QColor& c)
{
    // These values are red-green-blue, the opposite byte order to the numeric texts read below:
    // RED is 0xFF0000 here, yet "$FF0000" is blue.
    static const QHash<QString, QRgb> names{
        {QStringLiteral("BLACK"), 0x000000},  {QStringLiteral("MAROON"), 0x800000}, {QStringLiteral("GREEN"), 0x008000},
        {QStringLiteral("OLIVE"), 0x808000},  {QStringLiteral("NAVY"), 0x000080},   {QStringLiteral("PURPLE"), 0x800080},
        {QStringLiteral("TEAL"), 0x008080},   {QStringLiteral("GRAY"), 0x808080},   {QStringLiteral("SILVER"), 0xC0C0C0},
        {QStringLiteral("RED"), 0xFF0000},    {QStringLiteral("LIME"), 0x00FF00},   {QStringLiteral("YELLOW"), 0xFFFF00},
        {QStringLiteral("BLUE"), 0x0000FF},   {QStringLiteral("FUCHSIA"), 0xFF00FF}, {QStringLiteral("AQUA"), 0x00FFFF},
        {QStringLiteral("WHITE"), 0xFFFFFF}};
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty())
        return false;
    if (const auto it = names.constFind(t); it != names.constEnd()) {
        // fromRgb ignores the alpha byte, which is zero in this table, and gives an opaque colour.
        c = QColor::fromRgb(*it);
        return true;
    }
    bool ok = false;
    const qulonglong v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    // Only 24 bits carry colour, so larger numbers are refused rather than cut down. A lone "$"
    // fails the conversion and ends here too.
    if (!ok || v > 0xFFFFFF)
        return false;
    // The lowest byte is red: "$0000FF" gives red 255, green 0, blue 0.
    c = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
    return true;
}

// Nothing is reset first: fields without a line here keep what they had, and a key given twice
// ends with its last readable value.
void tlayerparams::load(const QStringList& lines)
{
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')))
            continue;
        // Only the first "=" separates, so a value may contain more of them: "Query=A=1" gives the
        // key "Query" and the value "A=1".
        const int eq = int(line.indexOf(QLatin1Char('=')));
        // Covers a line without "=" and one that begins with it. Neither has a key, so the whole
        // line is reported in its place.
        if (eq <= 0) {
            reportunknown(line);
            continue;
        }
        const QString key = line.left(eq).trimmed().toUpper();
        const auto it = keys().constFind(key);
        if (it == keys().constEnd()) {
            reportunknown(line.left(eq).trimmed());
            continue;
        }
        (*it)(*this, line.mid(eq + 1));
    }
}

void tlayerparams::load(const QString& text)
{
    // The two-character line end is tried first so that it counts as one break and not two.
    load(text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))));
}

bool tlayerparams::visibleatscale(double scale) const
{
    // The two limits may be given in either order; the smaller fraction becomes the lower bound.
    // With 2E-05 and 1E-04, a view at 4E-05 is shown whichever of them is minscale.
    const double lo = std::min(minscale, maxscale > 0 ? maxscale : minscale);
    double hi = maxscale > 0 ? std::max(minscale, maxscale) : std::numeric_limits<double>::max();
    // Without an upper limit only minscale counts, and at its default of 0 every scale from 0 up
    // passes.
    if (maxscale <= 0)
        return scale >= minscale;
    // "MinScale=0" with the largest number (1.7E308) read as a denominator
    // leaves no upper bound but a tiny one: both limits are open.
    if (hi < 1e-300)
        hi = std::numeric_limits<double>::max();
    return scale >= lo && scale <= hi;
}

} // namespace vo::mapcanvas
