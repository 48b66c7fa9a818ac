/*
 * Turns selected asset rows into the tagged texts that requests carry, and reads the rows of
 * ticked assets from an asset table. Each text builder opens a textbuffer on a local string, asks
 * for room for an element, then writes its tags and content in place. The string has its true
 * length only once the textbuffer is destroyed, so every builder closes that inner block before
 * returning. The builders differ in how they number elements and in when they use the current row
 * instead of the selection.
 */
#include "assets/assetselections.h"

#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/sqlitedb.h"

#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// The texts are written straight into one string: thousands of selected rows
// make one text while the operator waits, so no element is built on its own
// and no append checks the room for each piece.
class textbuffer
{
public:
    // Writing continues after whatever the string already holds. fused counts the characters
    // written, while the string's own size is the room made so far. The write pointers stay null
    // until room() is called, so that must come before the first put.
    explicit textbuffer(QString& out) : fout(out), fused(out.size()) {}
    // The string ends where the writing ended.
    ~textbuffer()
    {
        // room() grows the string ahead of the writing, and the unused tail would otherwise be
        // part of the text.
        if (fout.size() != fused)
            fout.resize(fused);
    }
    // Two buffers on one string would each cut it to their own count.
    textbuffer(const textbuffer&) = delete;
    textbuffer& operator=(const textbuffer&) = delete;

    qsizetype size() const { return fused; }
    // Makes room for n more characters; every put until the next call fits in them.
    void room(qsizetype n)
    {
        // At least doubling keeps the copying low over thousands of elements. An empty string
        // asked for 256 characters grows to 1280.
        if (fused + n > fout.size())
            fout.resize(std::max<qsizetype>(fout.size() * 2, fused + n + 1024));
        // Resizing can move the characters, so both pointers are taken again on each call.
        fat = fout.data() + fused;
        fend = fat + n;
    }
    void put(char16_t c)
    {
        // The bound is tested only where Q_ASSERT is active, so the room asked for must cover the
        // whole element.
        Q_ASSERT(fat < fend);
        *fat++ = QChar(c);
        ++fused;
    }
    void put(QStringView v)
    {
        Q_ASSERT(fat + v.size() <= fend);
        std::memcpy(static_cast<void*>(fat), v.data(), std::size_t(v.size()) * sizeof(QChar));
        fat += v.size();
        fused += v.size();
    }
    // The array length includes the closing null, which is not written: "<AD-1>" is an array of 7
    // and gives 6 characters.
    template <std::size_t n> void put(const char16_t (&literal)[n]) { put(QStringView(literal, qsizetype(n - 1))); }
    // The temporary keeps its digits until put has copied them.
    void number(qint64 v) { put(decimal(v).view()); }

    // A number in decimal, as QString::number writes it.
    struct decimal
    {
        // The longest qint64 takes 20 characters with its sign. Digits are filled from the end,
        // and at marks the first one used.
        char16_t digits[24];
        int at = 24;
        explicit decimal(qint64 v)
        {
            const bool negative = v < 0;
            // Negating as unsigned also works for the lowest qint64, whose positive counterpart
            // does not fit in a qint64.
            quint64 u = negative ? quint64(0) - quint64(v) : quint64(v);
            // The test comes last so that 0 still writes one digit. For 120 the loop writes 0, 2,
            // 1 backwards and leaves at on 21.
            do {
                digits[--at] = char16_t(u'0' + u % 10);
                u /= 10;
            } while (u != 0);
            if (negative)
                digits[--at] = u'-';
        }
        QStringView view() const { return QStringView(digits + at, 24 - at); }
    };

private:
    QString& fout;
    qsizetype fused;
    QChar* fat = nullptr;
    QChar* fend = nullptr;
};

// The room an element needs besides its description: its tags with numbers of
// up to 20 digits, and up to three items of a record.
constexpr qsizetype kelementroom = 256;

// The description without its trailing blanks (and NULs).
QStringView description(const aselectionrow& r)
{
    // Only a view is cut, nothing is copied, so the row must outlive the result.
    QStringView d(r.description);
    qsizetype e = d.size();
    while (e > 0 && (d.at(e - 1) == QLatin1Char(' ') || d.at(e - 1).unicode() == 0))
        --e;
    return d.left(e);
}

// Item n of a record: "<P-n>value</P-n>".
void putitem(textbuffer& out, QStringView prefix, int n, QStringView value)
{
    // Kept as a named local because the views point into its own digits, which are used for both
    // tags.
    const textbuffer::decimal d(n);
    out.put(u'<');
    out.put(prefix);
    out.put(u'-');
    out.put(d.view());
    out.put(u'>');
    out.put(value);
    out.put(u"</");
    out.put(prefix);
    out.put(u'-');
    out.put(d.view());
    out.put(u'>');
}

// Writes what stands inside one element. For asset 12 with owner type 3 and owner 40, lskassetids
// gives <AD-1>12</AD-1><AD-2>3</AD-2><AD-3>40</AD-3>, and lsknos just 12. Every other kind gives
// the number and the description.
void putcontent(textbuffer& out, const aselectionrow& r, alistselectionkind kind, int ownertype,
                std::uint32_t ownerid)
{
    switch (kind) {
    case lskassetids:
        out.put(u"<AD-1>");
        out.number(r.assetid);
        out.put(u"</AD-1><AD-2>");
        out.number(ownertype);
        out.put(u"</AD-2><AD-3>");
        out.number(ownerid);
        out.put(u"</AD-3>");
        return;
    case lsknos:
        out.number(r.assetid);
        return;
    case lskassets:
    default:
        out.put(u"<AD-1>");
        out.number(r.assetid);
        out.put(u"</AD-1><AD-2>");
        out.put(description(r));
        out.put(u"</AD-2>");
        return;
    }
}

// One match is enough, either of the main device or of the video device.
bool typetest(const aselectionrow& r, adevicetypeset types)
{
    return indevicetypes(types, r.devtype) || indevicetypes(types, r.videodevtype);
}

void putgeneric(textbuffer& out, const aselectionrow& r)
{
    out.put(u"<DD-1>");
    out.number(r.assetid);
    out.put(u"</DD-1><DD-2>");
    out.put(description(r));
    out.put(u"</DD-2>");
}

void putassetid(textbuffer& out, const aselectionrow& r)
{
    out.number(r.assetid);
}

// One element "<" + letter + number + ">" with what element writes, closed.
template <typename F>
void putelement(textbuffer& out, char16_t letter, qsizetype number, const aselectionrow& r, F element)
{
    // The full description length is reserved even if element writes less or none of it. An
    // element writing more than kelementroom besides the description needs that constant raised.
    out.room(kelementroom + r.description.size());
    const textbuffer::decimal d(number);
    out.put(u'<');
    out.put(letter);
    out.put(d.view());
    out.put(u'>');
    element(out, r);
    out.put(u"</");
    out.put(letter);
    out.put(d.view());
    out.put(u'>');
}

// Rows named "D" + position over the selection (more than one row), else "D0"
// for the current row.
template <typename F>
QString byposition(const QList<aselectionrow>& selected, const aselectionrow* current, F element)
{
    QString text;
    {
        textbuffer out(text);
        if (selected.size() > 1) {
            for (int i = 0; i < selected.size(); ++i)
                putelement(out, u'D', i, selected[i], element);
        } else if (current) {
            putelement(out, u'D', 0, *current, element);
        }
    }
    return text;
}

// A read column as text and as a whole number, as the dataset's fields give them.
QString text(const QVariant& v)
{
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // Other types use the variant's own text form; doubles above get the shortest digits that read
    // back to the same value.
    return v.toString();
}

// A text column may hold a number or a truth value: "true" gives 1, "12" gives 12, "12.7" goes
// through double and is cut to 12, and text that is no number gives 0.
qint64 largeint(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        bool ok = false;
        const qint64 n = s.toLongLong(&ok);
        return ok ? n : static_cast<qint64>(s.toDouble());
    }
    return v.toLongLong();
}

} // namespace

QString buildlistselection(const QList<aselectionrow>& rows, alistselectionkind kind, int ownertype,
                           std::uint32_t ownerid)
{
    QString text;
    {
        textbuffer out(text);
        const auto element = [kind, ownertype, ownerid](textbuffer& b, const aselectionrow& r) {
            putcontent(b, r, kind, ownertype, ownerid);
        };
        // Elements are named by the offset at which they start, which keeps names unique but not
        // consecutive. With lsknos, assets 5 and 7 give <A0>5</A0><A10>7</A10>, as the first
        // element is 10 characters long.
        for (const aselectionrow& r : rows)
            putelement(out, u'A', out.size(), r, element);
    }
    return text;
}

QString buildlistsingle(const aselectionrow& tile, alistselectionkind kind, int ownertype, std::uint32_t ownerid)
{
    QString text;
    {
        textbuffer out(text);
        putelement(out, u'A', 1, tile, [kind, ownertype, ownerid](textbuffer& b, const aselectionrow& r) {
            putcontent(b, r, kind, ownertype, ownerid);
        });
    }
    return text;
}

// Keeps the rows of one device type, read from devtype for device kind 0 and from videodevtype
// otherwise. type works both ways: passed as dtnoncomms, it takes the type of the rows until one
// has another type, and the caller gets that type back.
QList<aselectionrow> filterdeviceassets(const QList<aselectionrow>& rows, int devicekind, adevicetype& type)
{
    QList<aselectionrow> out;
    for (const aselectionrow& r : rows) {
        const adevicetype t = devicekind == 0 ? r.devtype : r.videodevtype;
        if (type == dtnoncomms)
            type = t;
        if (t == type)
            out << r;
    }
    return out;
}

// Returns the rows in order of assetid, not of ids. An id ticked twice gives one row, and one
// absent from the table gives none. Without withtypes the device fields keep their defaults.
QList<aselectionrow> readtickedassets(vo::db::Query* query, const QString& table, const QList<std::uint32_t>& ids,
                                      bool withtypes)
{
    QList<aselectionrow> rows;
    if (!query || ids.isEmpty())
        return rows;
    // A table name cannot be bound as a parameter and is joined into the SQL, so anything but a
    // plain identifier is refused.
    if (!vo::db::isPlainIdentifier(table))
        throw std::invalid_argument("asset table name is not a plain identifier");
    // Sorted on a copy and freed of duplicates: ids 7, 3, 7 become the array [3,7].
    QList<std::uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The query only lends its connection: it is left closed, as after any read.
    query->close();
    vo::db::Database* db = query->database();
    if (!db)
        throw vo::db::DbError(QStringLiteral("Dataset has no database"));
    // Every id goes in one bound array, so the table is searched once however
    // many assets are ticked (a list of marks per id would search it once per
    // batch of marks), and no SQL is built from the ids.
    QByteArray array;
    // Only an estimate of 8 bytes per id with its comma; the array grows by itself for longer
    // ones.
    array.reserve(sorted.size() * 8 + 2);
    array += '[';
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i)
            array += ',';
        array += QByteArray::number(sorted[i]);
    }
    array += ']';
    const QString columns = withtypes ? QStringLiteral("assetid,description,devtype,videodevtype,device,videodevice")
                                      : QStringLiteral("assetid,description");
    // json_each turns the bound array into one row per id, so the statement text is the same for
    // any number of ids.
    vo::db::Statement st(*db,
                         QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table +
                             QStringLiteral(" WHERE assetid IN (SELECT value FROM json_each(?)) ORDER BY assetid"),
                         query->inMemory());
    st.bind(1, QString::fromLatin1(array));
    rows.reserve(sorted.size());
    while (st.step()) {
        aselectionrow r;
        r.assetid = std::uint32_t(largeint(st.column(0)));
        r.description = text(st.column(1));
        if (withtypes) {
            r.devtype = adevicetype(int(largeint(st.column(2))));
            r.videodevtype = adevicetype(int(largeint(st.column(3))));
            r.device = std::uint32_t(largeint(st.column(4)));
            r.videodevice = std::uint32_t(largeint(st.column(5)));
        }
        rows << r;
    }
    return rows;
}

QString buildgenericselected(const QList<aselectionrow>& selected, const aselectionrow* current)
{
    return byposition(selected, current, putgeneric);
}

QString buildgenericassetidselected(const QList<aselectionrow>& selected, const aselectionrow* current)
{
    return byposition(selected, current, putassetid);
}

// Several rows are numbered from 0 by position, but a lone current row is named A1, not A0.
QString buildselectedidrecords(const QList<aselectionrow>& selected, const aselectionrow* current, int ownertype,
                               std::uint32_t ownerid)
{
    const auto element = [ownertype, ownerid](textbuffer& b, const aselectionrow& r) {
        putcontent(b, r, lskassetids, ownertype, ownerid);
    };
    QString text;
    {
        textbuffer out(text);
        if (selected.size() > 1) {
            for (int i = 0; i < selected.size(); ++i)
                putelement(out, u'A', i, selected[i], element);
        } else if (current) {
            putelement(out, u'A', 1, *current, element);
        }
    }
    return text;
}

// Names elements by record number, and uses the selection even when it holds one row; the current
// row, named A0, serves only when nothing is selected. Record 12 with asset 345 gives
// <A12><A12-1>0</A12-1><A12-2>345</A12-2></A12>.
QString buildprofileselected(const QList<aselectionrow>& selected, const aselectionrow* current)
{
    QString text;
    {
        textbuffer out(text);
        auto add = [&out](int number, const aselectionrow& r) {
            const textbuffer::decimal d(number);
            // Room for the letter and the 24 characters a decimal can hold.
            QChar name[25] = {u'A'};
            std::copy(d.view().begin(), d.view().end(), name + 1);
            const QStringView prefix(name, d.view().size() + 1);
            // No description is written here, so the fixed room is enough: the name has at most 12
            // characters and occurs six times.
            out.room(kelementroom);
            out.put(u'<');
            out.put(prefix);
            out.put(u'>');
            putitem(out, prefix, 1, u"0");
            putitem(out, prefix, 2, textbuffer::decimal(r.assetid).view());
            out.put(u"</");
            out.put(prefix);
            out.put(u'>');
        };
        if (!selected.isEmpty()) {
            for (const aselectionrow& r : selected)
                add(r.recno, r);
        } else if (current) {
            add(0, *current);
        }
    }
    return text;
}

QString buildassetsetupselect(const QList<aselectionrow>& selected, const aselectionrow* current,
                              adevicetypeset types)
{
    QString text;
    {
        textbuffer out(text);
        if (selected.size() > 1) {
            for (int i = 0; i < selected.size(); ++i) {
                const aselectionrow& r = selected[i];
                // Skipped rows leave gaps, since the number is the position in the selection: if
                // the second of three is skipped, D0 and D2 remain.
                if (r.device == 0 && r.videodevice == 0)
                    continue;
                if (typetest(r, types))
                    putelement(out, u'D', i, r, putgeneric);
            }
        } else if (current && typetest(*current, types)) {
            putelement(out, u'D', 0, *current, putgeneric);
        }
    }
    return text;
}

// Applies the same tests as buildassetsetupselect, so true means that no row would be left out
// there. Change both together: in a multiple selection each row needs a device and a matching
// type, while a lone current row is judged by type only, and a null one gives false.
bool validassetsetupselect(const QList<aselectionrow>& selected, const aselectionrow* current, adevicetypeset types)
{
    if (selected.size() > 1)
        return std::all_of(selected.begin(), selected.end(), [types](const aselectionrow& r) {
            return (r.device != 0 || r.videodevice != 0) && typetest(r, types);
        });
    return current && typetest(*current, types);
}
