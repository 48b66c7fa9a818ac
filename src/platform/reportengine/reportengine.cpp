/*
 * Reads a report template from XML, writes it back, and draws it as a PDF with document details.
 * parse() fills a Template of pages, bands and objects; the caller may change it through the
 * lookup methods and variables; renderpdf() puts the variables into the text while it draws, so
 * the template itself stays as it was. Boxes are measured in centimetres up to the drawing calls.
 * The finished PDF then goes through withdocumentinfo(), which finds the catalog by way of the
 * cross-reference table and appends the details behind the old bytes.
 */
#include "platform/reportengine/reportengine.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdlib>

namespace vo::reportengine {

namespace {

// Refuses absurd lengths from a template so that rendering stays bounded.
double enginelength(const QString& text, double fallback)
{
    // The range check also refuses NaN, for which v >= 0 is false. "12.5" gives 12.5, while "-1",
    // "1001", "abc" and a missing attribute give the fallback.
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && v >= 0 && v <= 1000 ? v : fallback;
}

QString enginevalue(const QString& expression)
{
    // Of the expressions a variable can hold, just the quoted string is worked out: 'It''s' gives
    // It's. Anything else, a lone quote mark included, comes back trimmed but otherwise as
    // written.
    const QString e = expression.trimmed();
    if (e.size() >= 2 && e.startsWith(QLatin1Char('\'')) && e.endsWith(QLatin1Char('\'')))
        return e.mid(1, e.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return e;
}

QString enginefill(const Template& t, const QString& text)
{
    QString out;
    // Goes through the text once, from bracket to bracket. With X set to 'A', "No [X] [Z" gives
    // "No A [Z": the value is put in, and a bracket without an end is copied with the rest. An
    // unknown name keeps its brackets, and inserted values are not searched again.
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char(']'), open);
        if (open < 0 || close < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const QString name = text.mid(open + 1, close - open - 1);
        out += t.hasvariable(name) ? enginevalue(t.variable(name)) : text.mid(open, close - open + 1);
        i = close + 1;
    }
    return out;
}

} // namespace

Page* Template::page(const QString& name)
{
    // Case does not matter and the first match counts. The pointer leads into the pages list, so
    // it must not be kept while pages are added or removed.
    for (Page& p : pages)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Band* Template::band(const QString& name)
{
    // Pages are searched in order, so of two bands with the same name the one on the earlier page
    // is found.
    for (Page& p : pages)
        for (Band& b : p.bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
    return nullptr;
}

Object* Template::object(const QString& name)
{
    // parse() leaves the image of a picture empty; it can be set through the pointer found here
    // before renderpdf() draws it.
    for (Page& p : pages)
        for (Band& b : p.bands)
            for (Object& o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

void Template::setvariable(const QString& name, const QString& expression)
{
    // Variable names, unlike page and band names, must match in case. A known name keeps its place
    // in the list and gets the new expression, so no name is added twice.
    for (auto& v : variables)
        if (v.first == name) {
            v.second = expression;
            return;
        }
    variables.append({name, expression});
}

bool Template::hasvariable(const QString& name) const
{
    return std::any_of(variables.begin(), variables.end(), [&](const auto& v) { return v.first == name; });
}

QString Template::variable(const QString& name) const
{
    for (const auto& v : variables)
        if (v.first == name)
            return v.second;
    // An unknown name looks the same as a variable set to nothing; hasvariable() tells the two
    // apart, which is why enginefill() asks it first.
    return QString();
}

QString quoted(const QString& text)
{
    // The counterpart of enginevalue(): It's becomes 'It''s' and is read back as It's. Plain text
    // put into a variable without this loses the spaces around it, and quote marks that enclose
    // it.
    QString t = text;
    return QLatin1Char('\'') + t.replace(QStringLiteral("'"), QStringLiteral("''")) + QLatin1Char('\'');
}

bool parse(const QByteArray& xml, Template& out, QString& error)
{
    // The result is emptied first and filled while reading, so after a false return it can hold
    // part of a template.
    out = Template();
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement() || r.name() != QLatin1String("report")) {
        error = QStringLiteral("Not a report structure");
        return false;
    }
    // Both point to the last element of a list. They stay valid because a page is appended only
    // while no page is open, and a band only while no band is open, so neither list grows under
    // its pointer.
    Page* page = nullptr;
    Band* band = nullptr;
    int objects = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) {
            if (r.name() == QLatin1String("page"))
                page = nullptr;
            else if (r.name() == QLatin1String("band") || r.name() == QLatin1String("data"))
                band = nullptr;
            continue;
        }
        if (!r.isStartElement())
            continue;
        // A structure is a small document: refuse one that would take long to draw.
        if (++objects > 10000) {
            error = QStringLiteral("The report structure is too large");
            return false;
        }
        const auto a = r.attributes();
        const auto name = r.name();
        // An element in an unexpected place, such as a variable inside a page or a column outside
        // a data band, matches no branch and is passed over without an error.
        if (name == QLatin1String("variable") && !page) {
            out.setvariable(a.value(QLatin1String("name")).toString(), a.value(QLatin1String("value")).toString());
        } else if (name == QLatin1String("page") && !page) {
            Page p;
            p.name = a.value(QLatin1String("name")).toString();
            p.landscape = a.value(QLatin1String("orientation")) == QLatin1String("landscape");
            if (a.hasAttribute(QLatin1String("size")))
                p.size = a.value(QLatin1String("size")).toString();
            out.pages.append(p);
            page = &out.pages.last();
        } else if ((name == QLatin1String("band") || name == QLatin1String("data")) && page && !band) {
            Band b;
            b.name = a.value(QLatin1String("name")).toString();
            b.data = name == QLatin1String("data");
            b.height = enginelength(a.value(QLatin1String("height")).toString(), 1);
            page->bands.append(b);
            band = &page->bands.last();
        } else if ((name == QLatin1String("text") || name == QLatin1String("picture")) && band) {
            Object o;
            o.kind = name == QLatin1String("text") ? Object::text : Object::picture;
            o.name = a.value(QLatin1String("name")).toString();
            o.left = enginelength(a.value(QLatin1String("left")).toString(), 0);
            o.top = enginelength(a.value(QLatin1String("top")).toString(), 0);
            o.width = enginelength(a.value(QLatin1String("width")).toString(), 1);
            o.height = enginelength(a.value(QLatin1String("height")).toString(), 1);
            // A size of 2 becomes 4 and one of 100 becomes 72, but 2000 is already refused by
            // enginelength() and gives the default of 10.
            o.fontsize = std::clamp(enginelength(a.value(QLatin1String("size")).toString(), 10), 4.0, 72.0);
            o.bold = a.value(QLatin1String("bold")) == QLatin1String("1");
            // Reading the text also takes the end tag. A child element inside it raises a reader
            // error, which ends the loop and is reported as damage below.
            if (o.kind == Object::text)
                o.content = r.readElementText();
            band->objects.append(o);
        } else if (name == QLatin1String("column") && band && band->data) {
            band->columns.append(Column{a.value(QLatin1String("title")).toString(),
                                        enginelength(a.value(QLatin1String("width")).toString(), 2)});
        }
    }
    if (r.hasError()) {
        error = QStringLiteral("The report structure is damaged: ") + r.errorString();
        return false;
    }
    if (out.pages.isEmpty()) {
        error = QStringLiteral("The report structure has no page");
        return false;
    }
    return true;
}

QByteArray save(const Template& t)
{
    QByteArray data;
    QXmlStreamWriter w(&data);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("report"));
    for (const auto& v : t.variables) {
        w.writeEmptyElement(QStringLiteral("variable"));
        w.writeAttribute(QStringLiteral("name"), v.first);
        w.writeAttribute(QStringLiteral("value"), v.second);
    }
    // Six significant digits: 2.54 stays 2.54, while 1.2345678 becomes 1.23457. The decimal sign
    // is a point in every locale, as enginelength() expects when the file is read back.
    auto num = [](double v) { return QString::number(v, 'g', 6); };
    for (const Page& p : t.pages) {
        w.writeStartElement(QStringLiteral("page"));
        w.writeAttribute(QStringLiteral("name"), p.name);
        w.writeAttribute(QStringLiteral("orientation"), p.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        w.writeAttribute(QStringLiteral("size"), p.size);
        for (const Band& b : p.bands) {
            w.writeStartElement(b.data ? QStringLiteral("data") : QStringLiteral("band"));
            w.writeAttribute(QStringLiteral("name"), b.name);
            w.writeAttribute(QStringLiteral("height"), num(b.height));
            for (const Object& o : b.objects) {
                w.writeStartElement(o.kind == Object::text ? QStringLiteral("text") : QStringLiteral("picture"));
                // Attributes have to come before the content, since the writer can add none once
                // characters have closed the start tag. Of a picture just the name and box are
                // saved, not the image.
                w.writeAttribute(QStringLiteral("name"), o.name);
                w.writeAttribute(QStringLiteral("left"), num(o.left));
                w.writeAttribute(QStringLiteral("top"), num(o.top));
                w.writeAttribute(QStringLiteral("width"), num(o.width));
                w.writeAttribute(QStringLiteral("height"), num(o.height));
                if (o.kind == Object::text) {
                    w.writeAttribute(QStringLiteral("size"), num(o.fontsize));
                    if (o.bold)
                        w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
                    w.writeCharacters(o.content);
                }
                w.writeEndElement();
            }
            for (const Column& c : b.columns) {
                w.writeEmptyElement(QStringLiteral("column"));
                w.writeAttribute(QStringLiteral("title"), c.title);
                w.writeAttribute(QStringLiteral("width"), num(c.width));
            }
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return data;
}

QByteArray xmpmetadata(const DocumentInfo& info)
{
    // The details are free text; an unescaped & or < in a title would make the whole packet
    // unreadable as XML.
    auto esc = [](const QString& s) { return s.toHtmlEscaped().toUtf8(); };
    QByteArray x;
    x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
         " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + esc(info.title) + "</rdf:li></rdf:Alt></dc:title>\n";
    x += "<dc:creator><rdf:Seq><rdf:li>" + esc(info.author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + esc(info.subject) +
         "</rdf:li></rdf:Alt></dc:description>\n";
    x += "<xmp:CreatorTool>" + esc(info.creator) + "</xmp:CreatorTool>\n";
    // Without a valid date the element is left out rather than written empty.
    if (info.created.isValid())
        x += "<xmp:CreateDate>" + info.created.toString(Qt::ISODate).toUtf8() + "</xmp:CreateDate>\n";
    x += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

namespace {

bool pdfspace(char c)
{
    // The six characters that PDF counts as white space, the null byte included.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The end (one past ">>") of the dictionary opening at pos, or -1.
qsizetype pdfdictend(const QByteArray& d, qsizetype pos)
{
    // pos must be at the "<<" itself. Nested dictionaries raise and lower the depth, while strings
    // and comments are stepped over: in << /T (a>>b) >> the marks inside the parentheses do not
    // end the dictionary.
    int depth = 0;
    for (qsizetype i = pos; i < d.size(); ++i) {
        const char c = d[i];
        if (c == '(') {
            // Parentheses may nest inside a PDF string, and a backslash takes the next character
            // with it, so an escaped parenthesis does not count.
            int parens = 1;
            for (++i; i < d.size() && parens > 0; ++i) {
                if (d[i] == '\\')
                    ++i;
                else if (d[i] == '(')
                    ++parens;
                else if (d[i] == ')')
                    --parens;
            }
            // The inner loop stopped one past the closing parenthesis, and the outer loop steps on
            // by itself; without this the character after the string would be skipped.
            --i;
        } else if (c == '%') {
            while (i < d.size() && d[i] != '\n' && d[i] != '\r')
                ++i;
        } else if (c == '<' && i + 1 < d.size() && d[i + 1] == '<') {
            ++depth;
            ++i;
        } else if (c == '<') {
            // A hexadecimal string ends at its first '>'. In <</A <41>>> that one closes the
            // string and the two that remain close the dictionary.
            while (i < d.size() && d[i] != '>')
                ++i;
        } else if (c == '>' && i + 1 < d.size() && d[i + 1] == '>') {
            ++i;
            if (--depth == 0)
                return i + 1;
        }
    }
    return -1;
}

// The reference "n g R" after a key of a dictionary's text.
bool pdfreference(const QByteArray& dict, const char* key, int& number, int& generation)
{
    // "/Root 12 0 R" gives 12 and 0. The white space asked for after the key keeps longer names
    // that begin alike from matching. Latin-1 turns each byte into one character, so binary bytes
    // do not upset the search.
    const QRegularExpression re(QLatin1Char('/') + QLatin1String(key) + QStringLiteral("\\s+(\\d+)\\s+(\\d+)\\s+R"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(dict));
    if (!m.hasMatch())
        return false;
    number = m.captured(1).toInt();
    generation = m.captured(2).toInt();
    return true;
}

bool pdfnumber(const QByteArray& dict, const char* key, qint64& value)
{
    // The look-ahead refuses a reference: in "/Size 12 0 R" the 12 is followed by digits, spaces
    // and an R. Its \d also stops the match from falling back to the 1 of 12. "/Size 25 /Root 1 0
    // R" gives 25, because the slash comes before any R.
    const QRegularExpression re(QLatin1Char('/') + QLatin1String(key) + QStringLiteral("\\s+(\\d+)(?![\\d\\s]*R)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(dict));
    if (!m.hasMatch())
        return false;
    value = m.captured(1).toLongLong();
    return true;
}

// Offset of object n in the classic cross-reference section at pos, following
// earlier sections; -1 when not found or not classic. trailer: the newest one.
qint64 pdfobjectoffset(const QByteArray& d, qint64 pos, int number, QByteArray* trailer)
{
    // The limit of 64 sections ends the walk when /Prev links lead round in a circle.
    for (int sections = 0; sections < 64 && pos >= 0 && pos < d.size(); ++sections) {
        qsizetype i = qsizetype(pos);
        // In a file that keeps its table as a cross-reference stream, an object starts here
        // instead of the word xref.
        if (d.mid(i, 4) != "xref")
            return -1;
        i += 4;
        qint64 found = -1;
        for (;;) {
            while (i < d.size() && pdfspace(d[i]))
                ++i;
            if (d.mid(i, 7) == "trailer")
                break;
            qsizetype end = i;
            while (end < d.size() && d[end] != '\n' && d[end] != '\r')
                ++end;
            // A heading such as "5 3" announces entries for the objects 5, 6 and 7. At the end of
            // the data the heading is empty and refused below, so a table without a trailer cannot
            // keep the loop running.
            const QList<QByteArray> head = d.mid(i, end - i).simplified().split(' ');
            bool ok1 = false, ok2 = false;
            const qint64 first = head.size() == 2 ? head[0].toLongLong(&ok1) : 0;
            const qint64 count = head.size() == 2 ? head[1].toLongLong(&ok2) : 0;
            // An entry takes 20 bytes, so no real count can exceed a twentieth of the file. This
            // also keeps count * 20 from overflowing.
            if (!ok1 || !ok2 || count < 0 || count > d.size() / 20)
                return -1;
            i = end;
            while (i < d.size() && (d[i] == '\n' || d[i] == '\r'))
                ++i;
            if (found < 0 && number >= first && number < first + count) {
                // The fixed entry length allows a direct jump: under "5 3", object 7 is found 40
                // bytes on. The first ten characters are its offset, and the eighteenth is n when
                // the object is in use.
                const QByteArray entry = d.mid(i + qsizetype(number - first) * 20, 18);
                if (entry.size() == 18 && entry[17] == 'n')
                    found = entry.left(10).toLongLong();
            }
            i += qsizetype(count) * 20;
            if (i > d.size())
                return -1;
        }
        const qsizetype open = d.indexOf("<<", i);
        const qsizetype close = open < 0 ? -1 : pdfdictend(d, open);
        if (close < 0)
            return -1;
        const QByteArray dict = d.mid(open, close - open);
        // The walk goes from the newest section back to older ones, so the first trailer met is
        // kept and later ones do not replace it.
        if (trailer && trailer->isEmpty())
            *trailer = dict;
        // Returned before /Prev is followed, so that an entry in a newer section hides the older
        // one for the same object.
        if (found >= 0)
            return found;
        qint64 prev = -1;
        if (!pdfnumber(dict, "Prev", prev))
            return -1;
        pos = prev;
    }
    return -1;
}

QByteArray pdftext(const QString& text)
{
    // Writes UTF-16 as a hexadecimal string behind its byte order mark: "Aé" gives <FEFF004100E9>.
    // In this form parentheses and backslashes need no escaping, and a character beyond 16 bits
    // simply takes two groups of four digits.
    QByteArray out = "<FEFF";
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + '>';
}

QByteArray pdfdate(const QDateTime& t)
{
    // In minutes. An offset of 330 is written as +05'30' and one of -210 as -03'30'; the sign is
    // written apart, so the hours and minutes are taken from the absolute value.
    const int offset = t.offsetFromUtc() / 60;
    QByteArray out = "(D:" + t.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (offset == 0)
        out += 'Z';
    else
        out += (offset < 0 ? "-" : "+") + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') + '\'' +
               QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0') + '\'';
    return out + ')';
}

} // namespace

bool withdocumentinfo(const QByteArray& pdf, const DocumentInfo& info, QByteArray& out)
{
    // Works as an incremental update: the old bytes stay as they are, so their offsets remain
    // valid, and new objects, a table and a trailer go behind them. The last startxref is the one
    // in force, since each earlier update leaves its own in the file. out is set on success only.
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (!pdf.startsWith("%PDF-") || sx < 0)
        return false;
    bool ok = false;
    const qint64 xref = pdf.mid(sx + 9, 32).simplified().split(' ').value(0).toLongLong(&ok);
    if (!ok)
        return false;
    QByteArray trailer;
    int root = 0, rootgen = 0;
    // The number -1 matches no entry in tables numbered from 0, so this call just walks the
    // sections and brings back the newest trailer; -1 is the expected answer. An encrypted file is
    // refused because the strings added below are written in plain form.
    if (pdfobjectoffset(pdf, xref, -1, &trailer) != -1 || trailer.isEmpty() ||
        !pdfreference(trailer, "Root", root, rootgen) || trailer.contains("/Encrypt"))
        return false;
    qint64 size = 0;
    if (!pdfnumber(trailer, "Size", size) || size <= 0)
        return false;
    const qint64 at = pdfobjectoffset(pdf, xref, root, nullptr);
    if (at < 0 || at >= pdf.size())
        return false;
    // The offset must lead to the catalog's own heading, such as "12 0 obj"; a table that points
    // elsewhere is refused before anything is built on it.
    const QByteArray header = QByteArray::number(root) + ' ' + QByteArray::number(rootgen) + " obj";
    const qsizetype open = pdf.indexOf("<<", qsizetype(at));
    if (!pdf.mid(qsizetype(at), open - qsizetype(at)).simplified().startsWith(header))
        return false;
    const qsizetype close = pdfdictend(pdf, open);
    if (close < 0)
        return false;
    // The inside of the dictionary without its marks: for "<</A 1>>" starting at 0, close is 8,
    // and four bytes from position 2 give "/A 1".
    QByteArray catalog = pdf.mid(open + 2, close - open - 4);
    // An old metadata reference is taken out, or the key would stand twice once the new one is
    // added. The way through Latin-1 and back keeps every byte.
    catalog = QString::fromLatin1(catalog)
                  .remove(QRegularExpression(QStringLiteral("/Metadata\\s+\\d+\\s+\\d+\\s+R")))
                  .toLatin1();
    // /Size is one more than the highest object number, so it is the first free one. With /Size 20
    // the Info dictionary becomes object 20, the metadata object 21, and the new trailer says 22.
    const qint64 infono = size, metano = size + 1;
    const QByteArray xmp = xmpmetadata(info);

    QByteArray update = pdf;
    if (!update.endsWith('\n'))
        update += '\n';
    // Table offsets count from the first byte of the file, so each is taken as the length reached
    // just before its object is appended. Nothing may be inserted ahead of them afterwards.
    const qint64 infoat = update.size();
    update += QByteArray::number(infono) + " 0 obj\n<<\n/Title " + pdftext(info.title) + "\n/Author " +
              pdftext(info.author) + "\n/Subject " + pdftext(info.subject) + "\n/Creator " + pdftext(info.creator);
    if (info.created.isValid())
        update += "\n/CreationDate " + pdfdate(info.created);
    update += "\n>>\nendobj\n";
    const qint64 metaat = update.size();
    update += QByteArray::number(metano) + " 0 obj\n<<\n/Type /Metadata\n/Subtype /XML\n/Length " +
              QByteArray::number(xmp.size()) + "\n>>\nstream\n" + xmp + "\nendstream\nendobj\n";
    const qint64 rootat = update.size();
    // The catalog is written again under its old number and generation. The newer table entry then
    // hides the old one, and references to the catalog need no change.
    update += header + "\n<<" + catalog + "\n/Metadata " + QByteArray::number(metano) + " 0 R\n>>\nendobj\n";
    const qint64 xrefat = update.size();
    auto entry = [](qint64 offset, int generation) {
        // Ten digits, a space, five digits, a space, the n and a two-byte line end make exactly 20
        // bytes, the step that readers of the table, pdfobjectoffset() among them, count on.
        return QByteArray::number(offset).rightJustified(10, '0') + ' ' +
               QByteArray::number(generation).rightJustified(5, '0') + " n\r\n";
    };
    // Two subsections: one for the catalog alone, one for the two new objects, whose numbers
    // follow each other.
    update += "xref\n" + QByteArray::number(root) + " 1\n" + entry(rootat, rootgen) + QByteArray::number(infono) +
              " 2\n" + entry(infoat, 0) + entry(metaat, 0);
    // /Prev leads to the old table, where the objects not written again are still found.
    update += "trailer\n<<\n/Size " + QByteArray::number(size + 2) + "\n/Root " + QByteArray::number(root) + ' ' +
              QByteArray::number(rootgen) + " R\n/Info " + QByteArray::number(infono) + " 0 R\n/Prev " +
              QByteArray::number(xref);
    // The file identifier of the old trailer is carried over as it stands.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("/ID\\s*\\[[^\\]]*\\]")).match(QString::fromLatin1(trailer));
    if (id.hasMatch())
        update += '\n' + id.captured(0).toLatin1();
    update += "\n>>\nstartxref\n" + QByteArray::number(xrefat) + "\n%%EOF\n";
    out = std::move(update);
    return true;
}

QByteArray renderpdf(const Template& t, const Table* table, const DocumentInfo& info, QString& error)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives in this inner block so that it is finished and gone before the bytes in
        // out are used below.
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(info.title);
        writer.setCreator(info.creator);
        writer.setDocumentXmpMetadata(xmpmetadata(info));
        // Device units per centimetre, about 118.11 at 300 dpi, so a box 2 cm wide takes about 236
        // units.
        const double dpcm = 300 / 2.54;
        QPainter painter;
        bool first = true;
        for (const Page& page : t.pages) {
            // Any size other than Letter, an unknown name included, is drawn as A4.
            QPageSize size(page.size.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0 ? QPageSize::Letter
                                                                                                 : QPageSize::A4);
            // Set before the painter begins or newPage() is called, because a layout applies to
            // the page started after it.
            writer.setPageLayout(QPageLayout(size, page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
            if (first) {
                if (!painter.begin(&writer)) {
                    error = QStringLiteral("The PDF document cannot be written");
                    return QByteArray();
                }
                first = false;
            } else {
                // Beginning the painter already opens the first page, so newPage() is needed from
                // the second template page on.
                writer.newPage();
            }
            // The height inside the margins, in centimetres: an A4 portrait page that opens the
            // document has 29.7 - 2 = 27.7.
            const double pageheight = painter.viewport().height() / dpcm;
            double y = 0;
            auto font = [&](double pt, bool bold) {
                QFont f(QStringLiteral("Sans Serif"));
                f.setPointSizeF(pt);
                f.setBold(bold);
                painter.setFont(f);
            };
            auto cm = [dpcm](double v) { return v * dpcm; };
            for (const Band& band : page.bands) {
                if (!band.data) {
                    for (const Object& o : band.objects) {
                        // An object's top counts from its band, y being where the band starts on
                        // the page: a top of 0.5 in a band at 3 is drawn at 3.5 cm.
                        const QRectF box(cm(o.left), cm(y + o.top), cm(o.width), cm(o.height));
                        if (o.kind == Object::picture) {
                            // A picture without an image is drawn as an empty frame, so its place
                            // stays visible.
                            if (!o.image.isNull())
                                painter.drawImage(box, o.image);
                            else
                                painter.drawRect(box);
                        } else {
                            font(o.fontsize, o.bold);
                            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                                             enginefill(t, o.content));
                        }
                    }
                    // The next band starts after the band's stated height, even where an object
                    // reaches beyond it.
                    y += band.height;
                    continue;
                }
                // The data band: a heading row, then one row per table row.
                auto drawrow = [&](const QStringList& cells, bool heading) {
                    // With a height of 27.7 and rows of 1 cm, 27 rows fit; the row starting at 27
                    // would end at 28 and goes to the top of a new page. y is shared with the
                    // bands, so what follows the table continues below its last row.
                    if (y + band.height > pageheight) {
                        writer.newPage();
                        y = 0;
                    }
                    font(8, heading);
                    double x = 0;
                    for (int c = 0; c < band.columns.size(); ++c) {
                        // The text keeps 0.05 cm clear on both sides. A row shorter than the
                        // column list is filled up with blanks, and cells beyond the last column
                        // are not drawn.
                        const QRectF box(cm(x), cm(y), cm(band.columns[c].width), cm(band.height));
                        painter.drawText(box.adjusted(cm(0.05), 0, -cm(0.05), 0), Qt::AlignLeft | Qt::AlignVCenter,
                                         c < cells.size() ? cells[c] : QString());
                        x += band.columns[c].width;
                    }
                    // x has by now reached the sum of the column widths, so the line runs under
                    // the whole heading.
                    if (heading)
                        painter.drawLine(QPointF(0, cm(y + band.height)), QPointF(cm(x), cm(y + band.height)));
                    y += band.height;
                };
                QStringList titles;
                for (const Column& c : band.columns)
                    titles << c.title;
                drawrow(titles, true);
                // Without a table the band shows its heading row alone.
                if (table)
                    for (const QStringList& row : table->rows)
                        drawrow(row, false);
            }
        }
        // Still true when the template has no pages; the painter was never begun then.
        if (first) {
            error = QStringLiteral("The report structure has no page");
            return QByteArray();
        }
        painter.end();
    }
    // The writer has no author nor subject of its own: the Info dictionary is
    // written again with all of the document's details.
    QByteArray updated;
    // Skipped when no detail is set. If the details cannot be appended, the PDF is returned as the
    // writer made it, which already carries the title, the creator and the XMP packet.
    if (!(info.title.isEmpty() && info.author.isEmpty() && info.subject.isEmpty() && info.creator.isEmpty() &&
          !info.created.isValid()) &&
        withdocumentinfo(out, info, updated))
        return updated;
    return out;
}

} // namespace vo::reportengine
