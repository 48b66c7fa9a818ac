/*
 * Turns a report package's header text into groups, reports and files, builds the contents tree
 * from them, and loads a report's CSV or XLS file into a spreadsheet grid. The header is parsed
 * first, and the tree builder relies on the ranges that parsing enforces. CSV bytes and the
 * workbook reader's answer both end up in treportcells, which the grid model takes over and serves
 * to a view. A workbook is read in a forked child that sends its cells through a pipe as a compact
 * byte answer, and the parent checks that answer while decoding it.
 */
#include "reports/reportpackage.h"

#include "foundation/strfunc_xml.h"
#include "platform/codepage/codepage.h"
#include "platform/zipfile/zipfile.h"
#include "reports/reportfunc.h"

#include <QColor>
#include <QLocale>

#include <QElapsedTimer>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <freexl.h>
// A sanitizer build gives the reading child its own death handler (and no
// address-space limit, which the sanitizer's shadow memory would exceed).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VO_REPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VO_REPORT_SANITIZED 1
#endif
#endif
#ifdef VO_REPORT_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Gives 0 for text that is not an unsigned 32-bit number, and for the number 0 itself, so a
// missing date and a zero date look the same to the caller.
TDateTime reportlocaltime(const QString& packed)
{
    bool ok = false;
    const std::uint32_t v = packed.trimmed().toUInt(&ok);
    return ok && v ? GetLocalTime(int2date(v)) : 0;
}

} // namespace

// INFO and COMMENT are read and then cut out of the package text, so that what remains to be
// expanded is the list of report elements. An element that fails a check is skipped without
// failing the whole header; the result is false only when no element was accepted.
bool readreportheader(const QString& header, treportheader& out)
{
    out = treportheader();
    out.userdata = getxmltag(header, QStringLiteral("UserData"));
    out.pfn = getxmltag(out.userdata, QStringLiteral("PFN"));
    QString package = getxmltag(header, QStringLiteral("PackageData"));
    const QString info = getxmltag(package, QStringLiteral("INFO"));
    out.user = getxmltag(info, 1);
    out.org = getxmltag(info, 2);
    out.reportdate = reportlocaltime(getxmltag(info, 3));
    out.start = reportlocaltime(getxmltag(info, 4));
    out.end = reportlocaltime(getxmltag(info, 5));
    if (xmltagexists(package, QStringLiteral("COMMENT"))) {
        out.comment = getxmltag(package, QStringLiteral("COMMENT"));
        package = deletexmltag(package, QStringLiteral("COMMENT"));
    }
    package = deletexmltag(package, QStringLiteral("INFO"));
    // Each element holds the report number in field 1, the file kind in field 2 and the entry name
    // in field 3.
    QStringList elements;
    expandxml(package, elements);
    for (const QString& element : elements) {
        bool ok = false;
        const int number = getxmltag(element, 1).trimmed().toInt(&ok);
        // buildreporttree stores the number in eight bits, so a larger one would come out as
        // another report.
        if (!ok || number < 0 || number > 255)
            continue;
        const int kind = getxmltag(element, 2).trimmed().toInt(&ok);
        // The kind later indexes reportfilenames, so the range has to be enforced here.
        if (!ok || kind < rtdb || kind > rtmap)
            continue;
        const QString entry = getxmltag(element, 3);
        const int groupid = reportrecord(number).groupid;
        auto group = std::find_if(out.groups.begin(), out.groups.end(),
                                  [groupid](const treportgroupentry& g) { return g.groupid == groupid; });
        if (group == out.groups.end()) {
            out.groups.append(treportgroupentry{groupid, {}});
            // Appending can move the list's storage, so the iterator is taken anew instead of
            // being reused.
            group = out.groups.end() - 1;
        }
        auto report = std::find_if(group->reports.begin(), group->reports.end(),
                                   [number](const treportentry& r) { return r.number == number; });
        if (report == group->reports.end()) {
            group->reports.append(treportentry{number, {}});
            report = group->reports.end() - 1;
        }
        // The first file of a kind wins; a later one with the same report number and kind is
        // dropped, even when it names another entry.
        const bool have = std::any_of(report->files.begin(), report->files.end(),
                                      [kind](const treportfile& f) { return f.kind == kind; });
        if (!have)
            report->files.append(treportfile{kind, entry});
    }
    return !out.groups.isEmpty();
}

// A report node carries one of its files itself and gets a child node for each of the others. With
// files of kinds rtdb, rtfs and rtcsv the report node holds rtfs, and rtdb and rtcsv become its
// children.
std::vector<treportnode> buildreporttree(const treportheader& header)
{
    std::vector<treportnode> tree;
    for (const auto& group : header.groups) {
        treportnode g;
        g.data.nodetype = rntgroup;
        // The remainder keeps the look-up inside the name table for a group id beyond its end.
        g.data.caption = reportgroupname[std::size_t(group.groupid) % reportgroupname.size()];
        for (const auto& report : group.reports) {
            treportnode r;
            r.data.nodetype = rntreport;
            r.data.reportno = std::uint8_t(report.number);
            r.data.caption = reportrecord(report.number).description.left(50);
            // Without a file of kind rtfs the first listed file, index 0, is the one the report
            // node holds.
            int held = 0;
            for (int i = 0; i < report.files.size(); ++i)
                if (report.files[i].kind == rtfs) {
                    held = i;
                    break;
                }
            // A report without files keeps file kind 0 and an empty entry name.
            if (!report.files.isEmpty()) {
                r.data.filekind = std::uint8_t(report.files[held].kind);
                r.data.entryname = report.files[held].entry;
            }
            for (int i = 0; i < report.files.size(); ++i) {
                if (i == held)
                    continue;
                const treportfile& f = report.files[i];
                treportnode c;
                c.data.nodetype = rntfile;
                c.data.reportno = r.data.reportno;
                c.data.caption = reportfilenames[std::size_t(f.kind)];
                c.data.filekind = std::uint8_t(f.kind);
                c.data.entryname = f.entry;
                // The flags are set only when the report node itself holds the rtfs file, and only
                // for kinds up to rtcsv; this test also limits the index into the small flag
                // array.
                if (r.data.filekind == rtfs && f.kind <= rtcsv)
                    r.data.extrafileflag[std::size_t(f.kind)] = true;
                r.children.push_back(std::move(c));
            }
            g.children.push_back(std::move(r));
        }
        tree.push_back(std::move(g));
    }
    return tree;
}

int reporttreeimage(const tRepData& node)
{
    if (node.nodetype == rntgroup)
        return -1;
    // Images follow the file kind upwards from 37, except that rtmap has its own at 44.
    return node.filekind == rtmap ? 44 : 37 + node.filekind;
}

// Returns the archive's own spelling, so the result can be used for an exact look-up afterwards.
// If several entries differ only in case, the first one in the archive's list is taken.
QString getzipentry(const vo::zipfile::ZipReader& zip, const QString& name)
{
    if (name.isEmpty())
        return QString();
    for (const QString& entry : zip.entryNames())
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

// Backslashes count as separators too, and characters outside the permitted set are dropped, not
// replaced: "docs\my file.txt" becomes "myfile.txt". Different names can therefore give the same
// result.
QString reportplainentry(const QString& name)
{
    QString last = name;
    last.replace(QLatin1Char('\\'), QLatin1Char('/'));
    last = last.mid(last.lastIndexOf(QLatin1Char('/')) + 1);
    QString plain;
    for (const QChar c : last)
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
            c == QLatin1Char('-'))
            plain += c;
    // An empty text has 0 dots and size 0, so this one test covers both nothing left and names
    // such as "..".
    if (plain.count(QLatin1Char('.')) == plain.size())
        return QString();
    return plain;
}

bool reportplainprefix(const QString& text)
{
    if (text.isEmpty())
        return false;
    // isLetterOrNumber also accepts letters and digits of other scripts; the bound of 128 narrows
    // it to ASCII.
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    return true;
}

// The limit 702 is 26 one-letter names plus 26 * 26 two-letter names. Column 53 gives n = 26, so
// the letters are 'A' + 1 and 'A' + 0, which is "BA".
QString cellidname(int column)
{
    if (column < 1 || column > 702)
        return QString();
    if (column <= 26)
        return QString(QChar(u'A' + column - 1));
    const int n = column - 27;
    return QString(QChar(u'A' + n / 26)) + QChar(u'A' + n % 26);
}

namespace {

// The comma-text rule over one line; out takes each field's characters in
// pieces (append) and its end (endcell).
template <typename Out>
void commafields(QStringView line, Out& out)
{
    const QChar* d = line.constData();
    const qsizetype n = line.size();
    // Every character up to and including the space counts as blank, so tabs and other control
    // characters separate fields as well.
    auto blank = [d](qsizetype k) { return d[k].unicode() <= u' '; };
    auto plain = [d, &blank](qsizetype k) { return !blank(k) && d[k] != QLatin1Char(','); };
    qsizetype i = 0;
    // Leading blanks before the first field are not a field of their own.
    while (i < n && blank(i))
        ++i;
    // An empty or blank line ends here without a single field.
    if (i >= n)
        return;
    while (true) {
        // Index i is below n at each start of the loop, since every way back to it has checked
        // that first.
        if (d[i] == QLatin1Char('"')) {
            qsizetype start = ++i;
            while (i < n) {
                if (d[i] == QLatin1Char('"')) {
                    if (i + 1 < n && d[i + 1] == QLatin1Char('"')) {
                        // A doubled quote stands for one: the piece up to and including the first
                        // quote is passed on and the second is skipped. For "a""b" the pieces are
                        // a" and b, which join to a"b.
                        out.append(d + start, i - start + 1);
                        i += 2;
                        start = i;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            out.append(d + start, i - start);
            // When the closing quote is missing, the rest of the line has become the field and
            // there is nothing left to step over.
            if (i < n)
                ++i;
            // Text after the closing quote up to the separator belongs to the field.
            start = i;
            while (i < n && plain(i))
                ++i;
            out.append(d + start, i - start);
        } else {
            const qsizetype start = i;
            while (i < n && plain(i))
                ++i;
            out.append(d + start, i - start);
        }
        out.endcell();
        while (i < n && blank(i))
            ++i;
        if (i >= n)
            break;
        // The comma is optional once blanks have been passed: "a b" and "a , b" both give two
        // fields. With "a,,b" the next turn starts on the second comma and yields an empty field.
        if (d[i] == QLatin1Char(',')) {
            ++i;
            while (i < n && blank(i))
                ++i;
            // A comma at the end of the line still opens a last, empty field, so "a," gives two.
            if (i >= n) {
                out.endcell();
                break;
            }
        }
    }
}

// Receives the pieces from commafields as separate strings; treportcells has the same two methods
// and can take its place. Ending a cell moves the text out and leaves an empty string for the next
// one.
struct tfieldlist
{
    QStringList fields;
    QString field;
    void append(const QChar* text, qsizetype size) { field.append(text, size); }
    void endcell() { fields << std::exchange(field, QString()); }
};

} // namespace

QStringList reportcommatext(const QString& line)
{
    return reportcommatext(QStringView(line));
}

QStringList reportcommatext(QStringView line)
{
    tfieldlist out;
    commafields(line, out);
    return out.fields;
}

bool reportnumericcell(QStringView text)
{
    // [sign] digits [. digits] [e [sign] digits], at least one digit before the exponent.
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digit = [&t](qsizetype k) { return t[k] >= QLatin1Char('0') && t[k] <= QLatin1Char('9'); };
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    // Digits before and after the point are counted together, so "5." and ".5" are accepted while
    // "." and "+" are not.
    qsizetype digits = 0;
    while (i < n && digit(i))
        ++i, ++digits;
    if (i < n && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && digit(i))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            ++i;
        qsizetype exponent = 0;
        while (i < n && digit(i))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    // Anything left over makes the text no number, so "12%", "1 000" and "1,5" are refused.
    return i == n;
}

// The size becomes capacity only: fsize stays 0, and the adopted characters are raw input until
// append and endcell make cells of them. Earlier cells are discarded.
void treportcells::adopt(std::unique_ptr<char16_t[]> text, qsizetype size)
{
    clear();
    fbuffer = std::move(text);
    fcapacity = fbuffer ? size : 0;
}

// Text may lie in this object's own buffer only as long as the buffer need not grow, because
// growing releases the old storage before the characters are copied.
void treportcells::append(const QChar* text, qsizetype size)
{
    if (size <= 0)
        return;
    if (fsize + size > fcapacity) {
        // Only text from elsewhere grows the buffer; adopted text is never longer than itself.
        const qsizetype capacity = std::max(fsize + size, 2 * fcapacity);
        auto grown = std::make_unique_for_overwrite<char16_t[]>(std::size_t(capacity));
        if (fsize)
            std::memcpy(grown.get(), fbuffer.get(), std::size_t(fsize) * sizeof(char16_t));
        fbuffer = std::move(grown);
        fcapacity = capacity;
    }
    // With adopted text the source and the target can overlap, which memcpy does not allow.
    std::memmove(fbuffer.get() + fsize, text, std::size_t(size) * sizeof(char16_t));
    fsize += size;
}

void treportcells::clear()
{
    fbuffer.reset();
    fcapacity = fsize = 0;
    fcellends.clear();
    frowends.clear();
}

// Row ends are running cell counts, so a row's length is the difference from the row before. With
// cell ends 3, 3, 7 and row ends 2, 3, row 0 has two cells, the second empty, and row 1 has one
// cell of four characters.
int treportcells::cellcount(int row) const
{
    if (row < 0 || row >= rowcount())
        return 0;
    return int(frowends[std::size_t(row)] - firstcell(row));
}

// The view points into the buffer and is valid only until the cells are cleared, adopt new text or
// grow.
QStringView treportcells::cellat(std::size_t index) const
{
    if (index >= fcellends.size())
        return {};
    const qsizetype start = index == 0 ? 0 : fcellends[index - 1];
    return QStringView(fbuffer.get() + start, fcellends[index] - start);
}

QStringView treportcells::cell(int row, int column) const
{
    if (column < 0 || column >= cellcount(row))
        return {};
    return cellat(firstcell(row) + std::size_t(column));
}

QStringList treportcells::row(int row) const
{
    QStringList out;
    const int n = cellcount(row);
    out.reserve(n);
    for (int c = 0; c < n; ++c)
        out << cell(row, c).toString();
    return out;
}

// The fixed letter row is counted only when there is something to show, so an empty model has no
// headings either. A valid parent has no children, as a table model must report.
int treportgridmodel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || (fcells.rowcount() == 0 && fcolumns == 0) ? 0 : fcells.rowcount() + 1;
}

int treportgridmodel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || (fcells.rowcount() == 0 && fcolumns == 0) ? 0 : fcolumns + 1;
}

// Model positions are one beyond those of the stored cells: row 2, column 3 shows the cell at row
// 1, column 2. A position past the end of a short row gives empty text.
QString treportgridmodel::cell(int row, int column) const
{
    if (row == 0)
        return column == 0 ? QString() : cellidname(column);
    if (column == 0)
        return QString::number(row);
    return fcells.cell(row - 1, column - 1).toString();
}

QVariant treportgridmodel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row(), column = index.column();
    if (role == Qt::DisplayRole)
        return cell(row, column);
    if (role == Qt::TextAlignmentRole) {
        if (row == 0 || column == 0)
            return int(Qt::AlignCenter);
        // Rows may hold fewer cells than the grid has columns. The length test must come first, or
        // the index would run into the next row's flags or past their end.
        const bool numeric =
            column - 1 < fcells.cellcount(row - 1) && fnumeric[fcells.firstcell(row - 1) + std::size_t(column - 1)];
        return int((numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    if (role == Qt::BackgroundRole && (row == 0 || column == 0))
        return QColor(0xF0, 0xF0, 0xF0);
    return {};
}

// Whether a cell is numeric is decided once here, so that painting only looks up a flag. The flags
// share the index of fcells and must be rebuilt whenever the cells change, inside the same model
// reset.
void treportgridmodel::setcells(treportcells cells, int columns)
{
    beginResetModel();
    fcells = std::move(cells);
    fcolumns = std::max(columns, 0);
    fnumeric.assign(fcells.cellcount(), false);
    for (std::size_t i = 0; i < fnumeric.size(); ++i)
        fnumeric[i] = reportnumericcell(fcells.cellat(i));
    endResetModel();
}

void treportgridmodel::clear()
{
    setcells({}, 0);
}

// A line end at the very end of the text does not produce a further empty line, but empty lines in
// between are reported. Lines are split before quotes are looked at, so a quoted field cannot
// continue on the next line.
void reportcsvlines(QStringView text, const std::function<void(QStringView line)>& online)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype eol = text.indexOf(QLatin1Char('\n'), pos);
        if (eol < 0)
            eol = text.size();
        QStringView line = text.mid(pos, eol - pos);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // For a last line without a line end this moves past the size, which ends the loop.
        pos = eol + 1;
        online(line);
    }
}

void reportcsvcells(const QByteArray& data, treportcells& cells, int& columns)
{
    columns = 0;
    const qsizetype n = data.size();
    // Each byte becomes one 16-bit character, so the byte count is enough for the whole text.
    auto text = std::make_unique_for_overwrite<char16_t[]>(std::size_t(std::max<qsizetype>(n, 1)));
    const char* bytes = data.constData();
    for (qsizetype i = 0; i < n; ++i)
        text[std::size_t(i)] = vo::codepage::charFromByte(static_cast<unsigned char>(bytes[i])).unicode();
    // The cells are written over the text they are read from: a cell never
    // ends after the place its characters were read.
    cells.adopt(std::move(text), n);
    // The lines are views into the buffer that the cells now own, so it must not be replaced
    // during the loop. For a line "a","b" the letter a is read at 1 and written at 0, and b is
    // read at 5 and written at 1, so append never needs to grow it.
    reportcsvlines(QStringView(cells.buffer(), n), [&cells, &columns](QStringView line) {
        commafields(line, cells);
        cells.endrow();
        // Longer lines further down keep their surplus cells in storage, but the grid shows no
        // more columns than this.
        if (cells.rowcount() == 1)
            columns = cells.cellcount(0);
    });
}

namespace {

// Exit codes of the reading child.
constexpr int kchilddone = 0;
constexpr int kchildmemory = 90;  // its memory limit was reached
constexpr int kchildfault = 91;   // a sanitizer found a fault

// Installed as the handler for failed new. Such a handler must not simply return, as new would
// then try again and call it once more; ending with this code lets the parent name the memory
// limit as the cause.
[[noreturn]] void childoutofmemory()
{
    _exit(kchildmemory);
}

#ifdef VO_REPORT_SANITIZED
void childsanitizerdeath()
{
    _exit(kchildfault);
}
#endif

// A pipe may take only part of the data at a time, so the rest is offered again until all is
// written. An interrupted call is repeated; any other failure ends the write.
bool writeall(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Seven bits go into each byte, the lowest first, and the top bit tells that more follow. 300
// becomes 0xAC 0x02, and 0 still takes one byte.
void putvarint(std::string& out, std::uint64_t v)
{
    do {
        const auto byte = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
        out.push_back(static_cast<char>(byte | (v ? 0x80 : 0)));
    } while (v);
}

// Returns false when the input ends inside a number or when the tenth byte still announces
// another. On success pos stands just behind the number.
bool getvarint(const QByteArray& in, qsizetype& pos, std::uint64_t& v)
{
    v = 0;
    for (int shift = 0; shift < 64 && pos < in.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(in[pos++]);
        v |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The answer starts with these four characters and a status byte. After xlsok come the column
// count, the row count and, row by row, each cell as a length in bytes followed by its text;
// counts and lengths are written by putvarint. Both sides of the pipe depend on this layout.
constexpr char kxlsmagic[] = "VOXL";
enum : unsigned char { xlsok = 0, xlsnotworkbook = 1, xlsnosheet = 2 };

// Closes the workbook on every way out of the read.
struct xlsclose
{
    const void* handle = nullptr;
    ~xlsclose()
    {
        if (handle)
            freexl_close(handle);
    }
};

// Numbers with a point, whatever the program's locale, for this thread only.
struct clocalenumbers
{
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    // The order of the two members matters: the new locale has to exist before it is put in use
    // and the former one is remembered.
    locale_t before = c ? uselocale(c) : locale_t(nullptr);
    ~clocalenumbers()
    {
        // The thread goes back to its former locale first, since a locale still in use must not be
        // freed.
        if (c) {
            uselocale(before);
            freelocale(c);
        }
    }
};

} // namespace

// Each outcome, also a failed open, is written as an answer with its status byte; the return value
// only tells whether the writing worked.
bool reportxlsanswer(const char* path, const std::function<bool(const char* data, std::size_t size)>& write)
{
    const clocalenumbers numbers;
    std::string out(kxlsmagic, 4);
    xlsclose workbook;
    if (freexl_open(path, &workbook.handle) != FREEXL_OK) {
        out.push_back(char(xlsnotworkbook));
        return write(out.data(), out.size());
    }
    unsigned int nrows = 0;
    unsigned short ncols = 0;
    if (freexl_select_active_worksheet(workbook.handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(workbook.handle, &nrows, &ncols) != FREEXL_OK) {
        out.push_back(char(xlsnosheet));
        return write(out.data(), out.size());
    }
    // A sheet without columns has no cells, whatever number of rows its
    // dimensions claim: there is nothing of them to pass back or show.
    if (ncols == 0)
        nrows = 0;
    out.push_back(char(xlsok));
    putvarint(out, ncols);
    putvarint(out, nrows);
    char number[64];
    for (unsigned int r = 0; r < nrows; ++r) {
        for (unsigned short c = 0; c < ncols; ++c) {
            FreeXL_CellValue v;
            // A cell that cannot be read, or whose type is not handled below, goes out with length
            // 0. It must not be left out, because the decoder finds cells purely by counting them.
            const char* text = "";
            std::size_t length = 0;
            if (freexl_get_cell_value(workbook.handle, r, c, &v) == FREEXL_OK) {
                switch (v.type) {
                case FREEXL_CELL_INT:
                    length = std::size_t(std::snprintf(number, sizeof number, "%d", v.value.int_value));
                    text = number;
                    break;
                case FREEXL_CELL_DOUBLE:
                    // The shortest text that reads back as the same number.
                    for (int precision = 1; precision <= 17; ++precision) {
                        // 0.1 already matches at one digit, while a third needs sixteen. Seventeen
                        // significant digits are enough for any finite double, so the loop needs
                        // no further step.
                        length = std::size_t(std::snprintf(number, sizeof number, "%.*g", precision,
                                                           v.value.double_value));
                        if (std::strtod(number, nullptr) == v.value.double_value)
                            break;
                    }
                    text = number;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value) {
                        text = v.value.text_value;
                        length = std::strlen(text);
                    }
                    break;
                default: break;
                }
            }
            putvarint(out, length);
            out.append(text, length);
        }
        // Checked after whole rows, so memory use stays bounded for a long sheet and a row is not
        // split between pieces.
        if (out.size() >= (1u << 20)) {
            if (!write(out.data(), out.size()))
                return false;
            out.clear();
        }
    }
    // The remainder can be empty if the last row was just sent; writeall accepts that and writes
    // nothing.
    return write(out.data(), out.size());
}

// The parent collects the child's output until the pipe closes or a limit is reached, then reaps
// the child and turns its end into a result. On failure out may hold a partial answer, so only a
// true result makes it usable.
bool reportisolated(const std::function<void(int fd)>& work, const treportreaderlimits& limits, QByteArray& out,
                    QString& error)
{
    out.clear();
    int pipefd[2];
    // Close-on-exec keeps a program started from another thread at this moment from inheriting the
    // write end and holding the pipe open after the child has ended.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        error = QStringLiteral("The reader process cannot be started");
        return false;
    }
    // The child starts with this process's address space: its limit is what
    // it may take beyond that.
    [[maybe_unused]] std::size_t mapped = 0;
    // The first figure in statm is the total mapped size in pages.
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) == 1)
            mapped = std::size_t(pages) * std::size_t(::sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        error = QStringLiteral("The reader process cannot be started");
        return false;
    }
    if (child == 0) {
        ::close(pipefd[0]);
        // Nothing the reader says reaches the program's own output.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        // Handlers and limits are set before the work starts, so that they cover all of it.
        std::set_new_handler(childoutofmemory);
#ifdef VO_REPORT_SANITIZED
        __sanitizer_set_death_callback(childsanitizerdeath);
#else
        const rlimit memory{rlim_t(mapped + limits.memorybytes), rlim_t(mapped + limits.memorybytes)};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // The limit counts whole seconds, so it is rounded up past the wall-clock time: 20000 ms
        // gives 21. The soft limit raises SIGXCPU, and the hard one a second later kills. The
        // kernel enforces this without the parent's help.
        const rlim_t cpu = rlim_t(limits.milliseconds / 1000 + 1);
        const rlimit cpulimit{cpu, cpu + 1};
        ::setrlimit(RLIMIT_CPU, &cpulimit);
        work(pipefd[1]);
        _exit(kchilddone);
    }
    ::close(pipefd[1]);
    QElapsedTimer clock;
    clock.start();
    enum { running, finished, timedout, toolarge } state = running;
    char buffer[65536];
    while (state == running) {
        // The time left is worked out anew in each turn, so a child that keeps sending small
        // pieces cannot extend its time.
        const qint64 left = limits.milliseconds - clock.elapsed();
        if (left <= 0) {
            state = timedout;
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<qint64>(left, 1000)));
        // The state stays running here, so the child is killed below and the call fails.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A read of 0 means that no write end is open any more, which is why the parent has closed
        // its own copy before the loop. Whether the child ended well is decided later from its
        // exit status.
        if (n <= 0) {
            state = finished;
            break;
        }
        // Tested before appending, so out never grows beyond the limit.
        if (std::size_t(out.size()) + std::size_t(n) > limits.outputbytes) {
            state = toolarge;
            break;
        }
        out.append(buffer, n);
    }
    ::close(pipefd[0]);
    // Without the kill, a child stuck in a long computation would keep waitpid blocked.
    if (state != finished)
        ::kill(child, SIGKILL);
    int status = 0;
    // The child is waited for on every path, which keeps it from staying behind as a zombie
    // process.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const QString seconds = QString::number(limits.milliseconds / 1000.0, 'g', 3);
    // These two states are reported first: the child was then killed from here, and its status
    // would otherwise read as a fault of the reader.
    if (state == timedout) {
        error = QStringLiteral("The file could not be read within ") + seconds + QStringLiteral(" seconds");
        return false;
    }
    if (state == toolarge) {
        error = QStringLiteral("The file holds more cells than can be shown");
        return false;
    }
    // SIGXCPU comes from the processor time limit and gets the same message as the wall clock
    // running out.
    if (WIFSIGNALED(status)) {
        error = WTERMSIG(status) == SIGXCPU
                    ? QStringLiteral("The file could not be read within ") + seconds + QStringLiteral(" seconds")
                    : QStringLiteral("The file could not be read: its reader stopped on a fault (signal ") +
                          QString::number(WTERMSIG(status)) + QLatin1Char(')');
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kchilddone) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        error = code == kchildmemory ? QStringLiteral("The file could not be read within the reader's memory limit")
                                     : QStringLiteral("The file could not be read: its reader stopped on a fault");
        return false;
    }
    return true;
}

bool reportxlscells(const QString& path, treportcells& cells, int& columns, QString& error,
                    const treportreaderlimits& limits)
{
    cells.clear();
    columns = 0;
    // Converted before the fork, so the child needs only the finished bytes. The lambda may hold a
    // reference to them because reportisolated returns only after the child has ended.
    const QByteArray name = path.toLocal8Bit();
    QByteArray answer;
    const auto work = [&name](int fd) {
        // The result of the write is not passed on; an answer cut short by a failed write is
        // recognised by its counts and lengths in reportxlsanswercells.
        reportxlsanswer(name.constData(), [fd](const char* data, std::size_t size) { return writeall(fd, data, size); });
    };
    if (!reportisolated(work, limits, answer, error))
        return false;
    return reportxlsanswercells(answer, cells, columns, error);
}

bool reportxlsanswercells(const QByteArray& answer, treportcells& cells, int& columns, QString& error)
{
    cells.clear();
    columns = 0;
    // Four characters of the mark and the status byte; the counts begin behind them.
    qsizetype pos = 5;
    if (answer.size() < pos || !answer.startsWith(kxlsmagic)) {
        error = QStringLiteral("The file could not be read: its reader gave no answer");
        return false;
    }
    switch (static_cast<unsigned char>(answer[4])) {
    case xlsok: break;
    case xlsnosheet: error = QStringLiteral("The workbook has no sheet"); return false;
    default: error = QStringLiteral("The file is not an Excel workbook"); return false;
    }
    // Dividing the remaining bytes by the columns avoids a product that could overflow: with 10
    // bytes left and 3 columns at most 3 rows are accepted. The column bound matches the 16-bit
    // count on the reader's side.
    std::uint64_t ncols = 0, nrows = 0;
    // Each cell takes at least its length byte: counts beyond the answer are not
    // the reader's, and neither are rows without columns, which it never sends.
    if (!getvarint(answer, pos, ncols) || !getvarint(answer, pos, nrows) || ncols > 0xFFFF ||
        (ncols == 0 && nrows != 0) || (ncols && nrows > std::uint64_t(answer.size() - pos) / ncols)) {
        error = QStringLiteral("The file could not be read: its reader's answer is broken");
        return false;
    }
    columns = int(ncols);
    for (std::uint64_t r = 0; r < nrows; ++r) {
        for (std::uint64_t c = 0; c < ncols; ++c) {
            std::uint64_t length = 0;
            if (!getvarint(answer, pos, length) || length > std::uint64_t(answer.size() - pos)) {
                // The cells decoded so far are dropped, so the caller gets either the whole sheet
                // or none of it.
                cells.clear();
                columns = 0;
                error = QStringLiteral("The file could not be read: its reader's answer is broken");
                return false;
            }
            // The length counts UTF-8 bytes, not characters, so pos moves on by the length and not
            // by the size of the decoded text.
            const QString text = QString::fromUtf8(answer.constData() + pos, qsizetype(length));
            pos += qsizetype(length);
            cells.append(text);
            cells.endcell();
        }
        cells.endrow();
    }
    return true;
}
