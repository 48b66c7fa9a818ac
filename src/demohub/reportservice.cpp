/*
 * Answers report requests from the movement history and makes the report files. answer() deals
 * with structure downloads and uploads at once; a report request is checked, queued and
 * acknowledged, and deliver() on the worker later runs package(), puts the archive on the side
 * server and pushes its name to the request's queue. package() collects rows per report, renders
 * them through a structure made by demotablereportstructure(), and adds spreadsheet, CSV and PDF
 * files when asked. demoxlsworkbook() writes the spreadsheet's binary form byte by byte. Uploaded
 * structures, the session lookup and the package counter are shared under flock.
 */
#include "demohub/reportservice.h"

#include "comms/zqscramble.h"
#include "data/datafiles.h"
#include "demohub/movementhistory.h"
#include "demohub/sideserver.h"
#include "demohub/wirebytes.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/codepage/codepage.h"
#include "platform/reportengine/reportengine.h"

#include <QLocale>
#include <QtEndian>

#include <cmath>
#include <tuple>

namespace {

using demowire::plainname;

// Appends the low 16 bits of v, low byte first whatever the host's byte order, as the spreadsheet
// format wants: 0x0809 becomes 09 08.
void xlsput16(QByteArray& b, int v)
{
    char c[2];
    qToLittleEndian<quint16>(quint16(v), c);
    b.append(c, 2);
}

void xlsput32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian<quint32>(v, c);
    b.append(c, 4);
}

// Each record is its type, the length of its body and the body. The length has 16 bits and the
// format allows 8224 bytes in a body, so a longer one has to be split by the caller.
void xlsrecord(QByteArray& stream, int type, const QByteArray& body)
{
    xlsput16(stream, type);
    xlsput16(stream, int(body.size()));
    stream += body;
}

// The length counts UTF-16 units, not bytes, so a string of n units takes 3 + 2n bytes. The
// splitting of the shared strings relies on that size.
QByteArray xlsstring(const QString& s)
{
    QByteArray b;
    xlsput16(b, int(s.size()));
    b.append(char(1)); // UTF-16LE characters
    for (const QChar c : s)
        xlsput16(b, c.unicode());
    return b;
}

// Text with a comma, a blank or a quote is put in quotes and its own quotes are doubled, so 5"
// pipe becomes "5"" pipe". Other text is returned as it is.
QString reportcsvfield(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('"')))
        return text;
    QString t = text;
    return QLatin1Char('"') + t.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Shown in the local time of the machine that makes the report. The C locale keeps the month names
// English whatever the system's language.
QString reporttime(std::uint32_t packed)
{
    return QLocale::c().toString(TDateTimeToDateTime(GetLocalTime(int2date(packed))), QStringLiteral("dd MMM yyyy hh:mm:ss"));
}

QString reportplace(double lon, double lat)
{
    return QString::number(lat, 'f', 5) + QLatin1Char(' ') + QString::number(lon, 'f', 5);
}

QString reportname(int number)
{
    switch (number) {
    case 1: return QStringLiteral("Asset Trips");
    case 4: return QStringLiteral("Asset Stoppage");
    case 21: return QStringLiteral("Asset Movements");
    default: return QStringLiteral("No Data");
    }
}

} // namespace

// Builds the record stream first, as workbook globals followed by one sheet, then wraps it in a
// compound file. Cells that read as numbers become number cells; other text is stored once in a
// shared list and referred to by its index. Rows may differ in length, and the widest sets the
// column count.
QByteArray demoxlsworkbook(const QList<QStringList>& rows)
{
    // The shared strings and the sheet's cells.
    QStringList strings;
    // Holds the full text, while the stored string is cut at 2000 characters, so two long texts
    // that differ only later still have entries of their own.
    QHash<QString, int> index;
    int columns = 0;
    for (const QStringList& row : rows) {
        columns = std::max(columns, int(row.size()));
        for (const QString& cell : row) {
            bool number = false;
            cell.toDouble(&number);
            if (!number && !index.contains(cell)) {
                index.insert(cell, int(strings.size()));
                strings << cell;
            }
        }
    }
    auto bof = [](int kind) {
        QByteArray b;
        xlsput16(b, 0x0600);
        xlsput16(b, kind);
        xlsput16(b, 0x0DBB);
        xlsput16(b, 0x07CC);
        xlsput32(b, 0);
        xlsput32(b, 0x06);
        return b;
    };
    QByteArray globals;
    xlsrecord(globals, 0x0809, bof(0x0005));
    {
        QByteArray cp;
        xlsput16(cp, 0x04B0);
        xlsrecord(globals, 0x0042, cp);
    }
    {
        QByteArray font;
        xlsput16(font, 200);
        xlsput16(font, 0);
        xlsput16(font, 0x7FFF);
        xlsput16(font, 400);
        xlsput16(font, 0);
        font.append(char(0)).append(char(0)).append(char(0)).append(char(0));
        font.append(char(5)).append(char(1));
        for (const QChar c : QStringLiteral("Arial"))
            xlsput16(font, c.unicode());
        for (int i = 0; i < 4; ++i)
            xlsrecord(globals, 0x0031, font);
    }
    // Cells refer to these records by position. The sixteenth, index 15, is the one the cells
    // below name, so adding or removing a record here changes what they point to.
    for (int i = 0; i < 16; ++i) {
        QByteArray xf;
        xlsput16(xf, 0);
        xlsput16(xf, 0);
        xlsput16(xf, i < 15 ? 0xFFF5 : 0x0001); // 15 style records, then the cell record
        xlsput16(xf, 0x0020);
        xlsput16(xf, 0);
        xlsput32(xf, 0);
        xlsput32(xf, 0);
        xlsput16(xf, 0x20C0);
        xlsrecord(globals, 0x00E0, xf);
    }
    // Remembers where the sheet's record starts, because the offset in it is known only when the
    // globals are complete.
    const qsizetype boundsheetat = globals.size();
    {
        QByteArray sheet;
        xlsput32(sheet, 0); // the sheet's offset, set below
        xlsput16(sheet, 0);
        const QByteArray name = "Sheet1";
        sheet.append(char(name.size())).append(char(0)).append(name);
        xlsrecord(globals, 0x0085, sheet);
    }
    {
        // SST, continued in whole strings so that no string is split.
        QByteArray head;
        xlsput32(head, quint32(strings.size()));
        xlsput32(head, quint32(strings.size()));
        QByteArray body = head;
        int type = 0x00FC;
        for (const QString& s : strings) {
            // A cut string takes at most 3 + 4000 = 4003 bytes, so it always fits an emptied body.
            // With three such strings the first two and the 8-byte head make 8014; the third would
            // pass 8224 and opens a continuing record.
            const QByteArray one = xlsstring(s.left(2000));
            if (body.size() + one.size() > 8224) {
                xlsrecord(globals, type, body);
                body.clear();
                type = 0x003C;
            }
            body += one;
        }
        xlsrecord(globals, type, body);
    }
    xlsrecord(globals, 0x000A, QByteArray());

    QByteArray sheet;
    xlsrecord(sheet, 0x0809, bof(0x0010));
    {
        QByteArray dim;
        xlsput32(dim, 0);
        xlsput32(dim, quint32(rows.size()));
        xlsput16(dim, 0);
        xlsput16(dim, columns);
        xlsput16(dim, 0);
        xlsrecord(sheet, 0x0200, dim);
    }
    // Each cell starts with row, column and format. A number follows as 8 bytes of double, a text
    // as the 4-byte index of its shared string.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c) {
            QByteArray cell;
            xlsput16(cell, r);
            xlsput16(cell, c);
            xlsput16(cell, 15);
            bool number = false;
            const double v = rows[r][c].toDouble(&number);
            if (number) {
                char d[8];
                qToLittleEndian<double>(v, d);
                cell.append(d, 8);
                xlsrecord(sheet, 0x0203, cell);
            } else {
                xlsput32(cell, quint32(index.value(rows[r][c])));
                xlsrecord(sheet, 0x00FD, cell);
            }
        }
    xlsrecord(sheet, 0x000A, QByteArray());
    // The sheet is appended right after the globals, so their size is its offset. The 4 bytes
    // skipped are the record's type and length, which stand before the field.
    qToLittleEndian<quint32>(quint32(globals.size()), globals.data() + boundsheetat + 4);
    QByteArray workbook = globals + sheet;
    // A compound file keeps streams under 4096 bytes in a separate small-sector area. Filling the
    // stream up to 4096 avoids that area, which is why the header below declares none.
    const quint32 streamsize = quint32(std::max<qsizetype>(workbook.size(), 4096));
    workbook.append(QByteArray(qsizetype(streamsize) - workbook.size(), '\0'));
    // Fills the last 512-byte sector: 5000 bytes leave 392 in it, so 120 are added and the stream
    // takes 10 sectors.
    const int pad = (512 - workbook.size() % 512) % 512;
    workbook.append(QByteArray(pad, '\0'));

    // The compound file: the stream's sectors, one directory sector, then the FAT.
    const quint32 w = quint32(workbook.size() / 512);
    quint32 nfat = 1;
    // A table sector has 128 entries and must cover the stream, the directory and the table
    // itself, so the count is raised until it fits. 126 stream sectors need one; 127 make 129
    // entries and need two, which then cover 130.
    while ((w + 1 + nfat + 127) / 128 > nfat)
        ++nfat;
    constexpr quint32 endofchain = 0xFFFFFFFE, freesect = 0xFFFFFFFF, fatsect = 0xFFFFFFFD, nostream = 0xFFFFFFFF;
    // The header fills exactly 512 bytes, so sector 0 starts right behind it. Sectors 0 to w - 1
    // hold the stream, sector w the directory and the table starts at w + 1; the numbers written
    // here depend on that order.
    QByteArray header;
    header.append(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    header.append(QByteArray(16, '\0'));
    xlsput16(header, 0x003E);
    xlsput16(header, 0x0003);
    xlsput16(header, 0xFFFE);
    xlsput16(header, 9);
    xlsput16(header, 6);
    header.append(QByteArray(6, '\0'));
    xlsput32(header, 0);
    xlsput32(header, nfat);
    xlsput32(header, w);
    xlsput32(header, 0);
    xlsput32(header, 4096);
    xlsput32(header, endofchain);
    xlsput32(header, 0);
    xlsput32(header, endofchain);
    xlsput32(header, 0);
    // The header's list of table sectors has 109 places, and the unused ones are marked free.
    for (quint32 i = 0; i < 109; ++i)
        xlsput32(header, i < nfat ? w + 1 + i : freesect);
    // An entry is always 128 bytes, with the name filled up to 64. The name's length is in bytes
    // and includes the closing zero: "Workbook" gives (8 + 1) * 2 = 18.
    auto direntry = [](const QString& name, int type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (const QChar c : name)
            xlsput16(e, c.unicode());
        e.append(QByteArray(64 - e.size(), '\0'));
        xlsput16(e, name.isEmpty() ? 0 : int(name.size() + 1) * 2);
        e.append(char(type)).append(char(name.isEmpty() ? 0 : 1));
        xlsput32(e, nostream);
        xlsput32(e, nostream);
        xlsput32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        xlsput32(e, start);
        xlsput32(e, size);
        xlsput32(e, 0);
        return e;
    };
    // Four entries fill the directory's one sector, hence the two empty ones. The root's child is
    // entry 1, the stream, which starts at sector 0.
    QByteArray dir = direntry(QStringLiteral("Root Entry"), 5, 1, endofchain, 0) +
                     direntry(QStringLiteral("Workbook"), 2, nostream, 0, streamsize) + direntry(QString(), 0, nostream, 0, 0) +
                     direntry(QString(), 0, nostream, 0, 0);
    QByteArray fat;
    // Each stream sector names the next and the last ends the chain. With 10 stream sectors,
    // entries 0 to 8 hold 1 to 9, entry 9 and the directory's entry 10 end their chains, entry 11
    // marks the table itself and the rest are free.
    for (quint32 i = 0; i < w; ++i)
        xlsput32(fat, i + 1 < w ? i + 1 : endofchain);
    xlsput32(fat, endofchain);
    for (quint32 i = 0; i < nfat; ++i)
        xlsput32(fat, fatsect);
    while (fat.size() < qsizetype(nfat) * 512)
        xlsput32(fat, freesect);
    return header + workbook + dir + fat;
}

// Makes a landscape page with a title band and one data band whose columns follow the given
// headings. The period and user variables are declared empty here and filled in by package(); a
// column without a width gets 3. With no columns the data band stays empty, which serves the "No
// Data" report.
QByteArray demotablereportstructure(const QString& title, const QStringList& columns, const QList<double>& widths)
{
    using namespace vo::reportengine;
    Template t;
    t.setvariable(QStringLiteral("reportname"), quoted(title));
    t.setvariable(QStringLiteral("reqstartdate"), quoted(QString()));
    t.setvariable(QStringLiteral("reqenddate"), quoted(QString()));
    t.setvariable(QStringLiteral("reportrequser"), quoted(QString()));
    Page p;
    p.name = QStringLiteral("page1");
    p.landscape = true;
    Band head;
    head.name = QStringLiteral("title");
    head.height = 2.2;
    Object name;
    name.name = QStringLiteral("titletext");
    name.left = 0;
    name.top = 0;
    name.width = 25;
    name.height = 1;
    name.fontsize = 16;
    name.bold = true;
    name.content = QStringLiteral("[reportname]");
    // Copied from the title, so left edge and width carry over and only what differs is set.
    Object period = name;
    period.name = QStringLiteral("periodtext");
    period.top = 1;
    period.height = 0.8;
    period.fontsize = 9;
    period.bold = false;
    period.content = QStringLiteral("[reqstartdate] to [reqenddate]    [reportrequser]");
    head.objects << name << period;
    Band data;
    data.name = QStringLiteral("rows");
    data.data = true;
    data.height = 0.6;
    for (int i = 0; i < columns.size(); ++i)
        data.columns << Column{columns[i], widths.value(i, 3)};
    p.bands << head << data;
    t.pages << p;
    return save(t);
}

// The structure offered when no uploaded one exists for a number. It has no data band: under the
// title lies one picture, MapPicture, and the texts come from variables that are declared empty
// here.
QByteArray demomapreportstructure()
{
    using namespace vo::reportengine;
    Template t;
    for (const char* v : {"reportname", "reqstartdate", "reqenddate", "reportrequser", "reportreqdate", "reportcomment"})
        t.setvariable(QString::fromLatin1(v), quoted(QString()));
    t.setvariable(QStringLiteral("distanceunit"), QStringLiteral("0"));
    Page p;
    p.name = QStringLiteral("page1");
    p.landscape = true;
    Band head;
    head.name = QStringLiteral("title");
    head.height = 1.6;
    Object name;
    name.name = QStringLiteral("titletext");
    name.width = 20;
    name.height = 0.9;
    name.fontsize = 14;
    name.bold = true;
    name.content = QStringLiteral("[reportname]");
    Object sub = name;
    sub.name = QStringLiteral("subtext");
    sub.top = 0.9;
    sub.height = 0.6;
    sub.fontsize = 8;
    sub.bold = false;
    sub.content = QStringLiteral("[reportcomment]    [reportrequser]    [reportreqdate]");
    head.objects << name << sub;
    Band map;
    map.name = QStringLiteral("mapband");
    map.height = 15.6;
    Object picture;
    picture.kind = Object::picture;
    picture.name = QStringLiteral("MapPicture");
    picture.width = 25;
    picture.height = 15;
    map.objects << picture;
    p.bands << head << map;
    t.pages << p;
    return save(t);
}

treportservice::treportservice(tsideserver* files, const tmovementhistory* history, std::uint16_t key, pushproc push,
                               uploadtaker take)
    : ffiles(files), fhistory(history), fkey(key), fpush(std::move(push)), ftake(std::move(take))
{
    // Set at the start because a structure download names this file whenever nothing was uploaded
    // for the number asked.
    if (ffiles)
        ffiles->setFile(QStringLiteral("MapReport.vrs"), demomapreportstructure());
    // Made after the other members are set, since its thread calls deliver(), which uses them.
    fworker = std::make_unique<tdemojobworker<job>>([this](const job& j) { deliver(j); });
}

// Stops the worker while the members its jobs use still exist.
treportservice::~treportservice()
{
    fworker->stop();
}

QMap<int, QByteArray> treportservice::structures() const
{
    std::lock_guard g(flock);
    return fstructures;
}

// Returns nothing when the message or its DATAID is not for this service, and otherwise one reply.
// Structure messages are finished here; a report request is only queued, and its result is pushed
// later with its reqid.
std::optional<QStringList> treportservice::answer(const thubserver::Received& r)
{
    const QString mdata = thubserver::requestField(r, QStringLiteral("mdata"));
    if (mdata.left(2) != packmsgid(ccreportrequest))
        return std::nullopt;
    const QString dataid = getxmltag(mdata, QStringLiteral("DATAID"));
    const QString rid = thubserver::requestField(r, QStringLiteral("rid"));
    const auto rno = quint16(thubserver::requestField(r, QStringLiteral("rno")).toUInt());
    const QString ok = thubserver::dataElement(rid, rno, packmsgid(crcmdok), QString());
    auto error = [&](const QString& text) {
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crerror),
                                                   addxmltag(QString(), QStringLiteral("errmsg"), text))};
    };
    if (dataid == QLatin1String("DOWNLOADREPORTSTRUCTURE")) {
        // "0_0" + the number is the main window's check at log-on, answered
        // on the notice queue; a bare number is a viewer's download, answered
        // as its reply.
        QString asked = getxmltag(mdata, QStringLiteral("PACDATA")).trimmed();
        const bool atlogon = asked.startsWith(QLatin1String("0_0"));
        // "0_021" asks for 21, just as a plain "21" does. Text that is no number becomes 0.
        if (atlogon)
            asked = asked.mid(3);
        const int number = asked.toInt();
        QString name = QStringLiteral("MapReport.vrs");
        {
            std::lock_guard g(flock);
            if (fstructures.contains(number)) {
                name = QStringLiteral("Structure%1.vrs").arg(number);
                // Put on the side server at each download, so the file holds the structure stored
                // last for that number.
                ffiles->setFile(name, fstructures.value(number));
            }
        }
        QString reply = addxmltag(QString(), QStringLiteral("RN"), QString::number(number));
        reply = addxmltag(reply, QStringLiteral("SRV"), ffiles->address());
        reply = addxmltag(reply, QStringLiteral("FN"), name);
        if (atlogon)
            return QStringList{thubserver::dataElement(QStringLiteral("NOTIFY"), 0, packmsgid(crmsreturndata), reply)};
        return QStringList{thubserver::dataElement(rid, rno, packmsgid(crmsreturndata), reply)};
    }
    if (dataid == QLatin1String("UPLOADREPORTSTRUCTURE")) {
        const QString body = getxmltag(mdata, QStringLiteral("PACDATA"));
        const int number = getxmltag(body, QStringLiteral("RI-1")).trimmed().toInt();
        const std::optional<QByteArray> data = ftake ? ftake(getxmltag(body, QStringLiteral("RI-2")), r.connection) : std::nullopt;
        vo::reportengine::Template t;
        QString why;
        // Only a structure that parses is stored, replacing an earlier one of the same number. The
        // missing upload is tested before parse() because *data needs a value.
        if (number < 0 || number > 26 || !data || !vo::reportengine::parse(*data, t, why))
            return error(QStringLiteral("The report structure was not received"));
        std::lock_guard g(flock);
        fstructures.insert(number, *data);
        return QStringList{ok};
    }
    if (dataid != QLatin1String("REPORTREQUEST"))
        return std::nullopt;
    const QString body = thubserver::requestData(mdata);
    job j;
    j.connection = r.connection;
    j.reqid = getxmltag(body, QStringLiteral("reqid"));
    j.queue = getxmltag(body, QStringLiteral("nqueue"));
    if (!plainname(j.queue))
        j.queue = QStringLiteral("NOTIFYCTRL");
    j.prefix = getxmltag(body, QStringLiteral("PFN"));
    const QString data = getxmltag(body, QStringLiteral("ReportData"));
    // Keeps the numbers 1 to 27, each once and in the order asked: "4;1;4;99" gives 4 and 1.
    for (const QString& n : getxmltag(data, QStringLiteral("R-Reports")).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const int v = n.trimmed().toInt(); v > 0 && v < 28 && !j.reports.contains(v))
            j.reports << v;
    QStringList assets;
    expandxml(getxmltag(data, QStringLiteral("R-Assets")), assets);
    // Entries without a usable id are left out. One without a name stays, and package() then calls
    // it "Asset" and its id.
    for (const QString& a : assets)
        if (const std::uint32_t id = getxmltag(a, QStringLiteral("AD-2")).trimmed().toUInt()) {
            j.assets << id;
            const QString text = getxmltag(a, QStringLiteral("AD-3")).trimmed();
            if (!text.isEmpty())
                j.assetnames.insert(id, text);
        }
    {
        // The lookup can be replaced by setsessionof() at any time, so it is read under the lock.
        // Without one, user and organisation stay empty and deliver() fills in its defaults.
        std::lock_guard g(flock);
        if (fsessionof)
            std::tie(j.user, j.org) = fsessionof(r.connection);
    }
    const QString values = getxmltag(data, QStringLiteral("TimeValues"));
    j.start = getxmltag(values, QStringLiteral("Start")).toUInt();
    j.end = getxmltag(values, QStringLiteral("End")).toUInt();
    j.items = getxmltag(data, QStringLiteral("REPITEM"));
    // Checked before the acknowledgement, so that a request that cannot be served is refused at
    // once and not by a later push.
    if (!plainname(j.prefix) || j.reports.isEmpty() || j.assets.isEmpty() || j.end < j.start)
        return error(QStringLiteral("The report request is not valid"));
    fworker->push(j);
    return QStringList{ok};
}

void treportservice::waitidle()
{
    fworker->waitidle();
}

// Runs on the worker. An exception ends the whole request with one error message that carries its
// reqid; no file is set then.
void treportservice::deliver(const job& j)
{
    QString name;
    QByteArray data;
    try {
        data = package(j.prefix, j.reports, j.assets, j.start, j.end, j.items,
                       j.user.isEmpty() ? QStringLiteral("demo") : j.user,
                       j.user.isEmpty() ? QStringLiteral("Demonstration") : j.org, j.assetnames);
        // The lock covers the counter alone, not the making of the report, so answer() is not held
        // up by a long one.
        std::lock_guard g(flock);
        name = QStringLiteral("report%1.vrf").arg(++fpackages);
    } catch (const std::exception& e) {
        fpush(j.connection, {thubserver::dataElement(
                                j.queue, 0, packmsgid(crerror),
                                addxmltag(addxmltag(QString(), QStringLiteral("reqid"), j.reqid), QStringLiteral("errmsg"),
                                          QStringLiteral("The report could not be made: ") + QString::fromUtf8(e.what())))});
        return;
    }
    // Set before the result is pushed, so that the name the client receives can be fetched.
    ffiles->setFile(name, data);
    QString result = addxmltag(QString(), QStringLiteral("reqid"), j.reqid);
    result = addxmltag(result, QStringLiteral("A"), QStringLiteral("0"));
    result = addxmltag(result, QStringLiteral("B"), ffiles->address());
    result = addxmltag(result, QStringLiteral("C"), name);
    fpush(j.connection, {thubserver::dataElement(j.queue, 0, packmsgid(crrequestresult), result)});
}

void treportservice::setsessionof(sessionlookup lookup)
{
    std::lock_guard g(flock);
    fsessionof = std::move(lookup);
}

// Makes one archive with the files of all the reports asked and a text that describes them. An
// asset without history adds no rows. If a report cannot be rendered the whole package fails with
// an exception, which deliver() turns into an error message.
QByteArray treportservice::package(const QString& prefix, const QList<int>& reports, const QList<std::uint32_t>& assets,
                                   std::uint32_t start, std::uint32_t end, const QString& items, const QString& user,
                                   const QString& org, const QMap<std::uint32_t, QString>& assetnames) const
{
    if (!plainname(prefix))
        throw std::runtime_error("the table prefix is not plain");
    QByteArray archive;
    adbpackager packager(&archive, addxmltag(QString(), QStringLiteral("PFN"), prefix));
    const QString now = QString::number(date2int(GMTNow()));
    QString text = addxmltag(QString(), QStringLiteral("INFO"),
                             buildxmlstr({user, org, now,
                                          QString::number(start), QString::number(end)},
                                         QStringLiteral("I")));
    // Each character from the second on switches one extra format: "0101" asks for spreadsheet and
    // PDF but no CSV. A string too short leaves the later ones off.
    const bool excel = items.size() > 1 && items[1] == QLatin1Char('1');
    const bool csv = items.size() > 2 && items[2] == QLatin1Char('1');
    const bool pdf = items.size() > 3 && items[3] == QLatin1Char('1');
    // Lists one file in the package text under its report number and kind: 1 for the pages, 2
    // spreadsheet, 3 CSV, 4 PDF. Report 4 as CSV gets the tag RF4_3.
    auto describe = [&text](int number, int kind, const QString& entry) {
        text = addxmltag(text, QStringLiteral("RF%1_%2").arg(number).arg(kind),
                         buildxmlstr({QString::number(number), QString::number(kind), entry, QString()}, QStringLiteral("RD")));
    };
    for (int number : reports) {
        QStringList columns;
        QList<double> widths;
        QList<QStringList> rows;
        if (number == 1 || number == 21 || number == 4) {
            for (std::uint32_t a : assets) {
                // A copy, so the loops below need no lock although live positions go on arriving.
                const tmovementhistory::vehicle v = fhistory ? fhistory->kept(a) : tmovementhistory::vehicle();
                const QString asset = assetnames.value(a, QStringLiteral("Asset %1").arg(a));
                if (number == 4) {
                    // Stops inside a trip are left out; only parked periods count. Like the trips
                    // below, a period that overlaps the asked time is listed with its full times.
                    for (const auto& p : v.periods)
                        if (p.stoptype == 3 && p.etime >= start && p.stime <= end)
                            rows << QStringList{asset, reporttime(p.stime), reporttime(p.etime),
                                                QString::number((p.etime - p.stime) / 60), reportplace(p.lon, p.lat)};
                } else {
                    for (const auto& t : v.trips)
                        if (t.etime >= start && t.stime <= end)
                            rows << QStringList{asset, reporttime(t.stime), reporttime(t.etime), reportplace(t.slon, t.slat),
                                                reportplace(t.elon, t.elat), QString::number(t.eodo - t.sodo),
                                                QString::number(t.maxspeed)};
                }
            }
            if (number == 4) {
                // The headings, the widths and the cells of each row above must keep the same
                // order and number.
                columns = {QStringLiteral("Asset"), QStringLiteral("Parked From"), QStringLiteral("Parked To"),
                           QStringLiteral("Minutes"), QStringLiteral("Location")};
                widths = {3.5, 4.5, 4.5, 2.5, 6};
            } else {
                columns = {QStringLiteral("Asset"), QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("From"),
                           QStringLiteral("To"), QStringLiteral("km"), QStringLiteral("Max Speed")};
                widths = {3, 4, 4, 4.5, 4.5, 1.8, 2.2};
            }
        }
        // A number with no table here has no columns and is shown as report 22, "No Data". A known
        // report without rows still has its columns, so it keeps its own number and headings.
        const int shown = columns.isEmpty() ? 22 : number;
        vo::reportengine::Template t;
        QString error;
        vo::reportengine::parse(demotablereportstructure(reportname(shown), columns, widths), t, error);
        using vo::reportengine::quoted;
        // Set after parsing, because the structure itself carries these variables as empty texts.
        t.setvariable(QStringLiteral("reqstartdate"), quoted(reporttime(start)));
        t.setvariable(QStringLiteral("reqenddate"), quoted(reporttime(end)));
        t.setvariable(QStringLiteral("reportrequser"), quoted(user + QLatin1Char('@') + org));
        vo::reportengine::Table table;
        table.rows = rows;
        const QByteArray pages = vo::reportengine::renderpdf(t, &table, {}, error);
        if (pages.isEmpty())
            throw std::runtime_error(error.toStdString());
        const QString base = QStringLiteral("Report%1").arg(shown);
        packager.addfilestream(pages, base + QStringLiteral(".vrp"));
        describe(shown, 1, base + QStringLiteral(".vrp"));
        // The "No Data" report has nothing to export, so it gets its pages and no other format.
        if (shown == 22)
            continue;
        // The exports get the headings as their first row; the rendered pages take them from the
        // structure instead.
        QList<QStringList> sheet = rows;
        sheet.prepend(columns);
        if (excel) {
            // The spreadsheet and CSV bytes go through ZQEnDecryptBytes() with the service's key,
            // while the page files are added as rendered, so a reader has to treat the two kinds
            // differently.
            packager.addfilestream(ZQEnDecryptBytes(demoxlsworkbook(sheet), fkey), base + QStringLiteral(".xls"));
            describe(shown, 2, base + QStringLiteral(".xls"));
        }
        if (csv) {
            QString lines;
            for (const QStringList& row : sheet) {
                QStringList fields;
                for (const QString& f : row)
                    fields << reportcsvfield(f);
                lines += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
            }
            packager.addfilestream(ZQEnDecryptBytes(vo::codepage::toBytes(lines), fkey), base + QStringLiteral(".csv"));
            describe(shown, 3, base + QStringLiteral(".csv"));
        }
        if (pdf) {
            packager.addfilestream(pages, base + QStringLiteral(".pdf"));
            describe(shown, 4, base + QStringLiteral(".pdf"));
        }
    }
    // The description is complete only after the last report and is handed over before
    // closepackage() finishes the archive.
    packager.packagetxt = text;
    packager.closepackage();
    return archive;
}
