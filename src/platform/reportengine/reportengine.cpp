#include "platform/reportengine/reportengine.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vo::reportengine {

namespace {

// Refuses absurd lengths from a template so that rendering stays bounded.
double enginelength(const QString& text, double fallback)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && v >= 0 && v <= 1000 ? v : fallback;
}

QString enginevalue(const QString& expression)
{
    const QString e = expression.trimmed();
    if (e.size() >= 2 && e.startsWith(QLatin1Char('\'')) && e.endsWith(QLatin1Char('\'')))
        return e.mid(1, e.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return e;
}

QString enginefill(const Template& t, const QString& text)
{
    QString out;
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
    for (Page& p : pages)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Band* Template::band(const QString& name)
{
    for (Page& p : pages)
        for (Band& b : p.bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                return &b;
    return nullptr;
}

Object* Template::object(const QString& name)
{
    for (Page& p : pages)
        for (Band& b : p.bands)
            for (Object& o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    return &o;
    return nullptr;
}

void Template::setvariable(const QString& name, const QString& expression)
{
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
    return QString();
}

QString quoted(const QString& text)
{
    QString t = text;
    return QLatin1Char('\'') + t.replace(QStringLiteral("'"), QStringLiteral("''")) + QLatin1Char('\'');
}

bool parse(const QByteArray& xml, Template& out, QString& error)
{
    out = Template();
    QXmlStreamReader r(xml);
    if (!r.readNextStartElement() || r.name() != QLatin1String("report")) {
        error = QStringLiteral("Not a report structure");
        return false;
    }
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
            o.fontsize = std::clamp(enginelength(a.value(QLatin1String("size")).toString(), 10), 4.0, 72.0);
            o.bold = a.value(QLatin1String("bold")) == QLatin1String("1");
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
    if (info.created.isValid())
        x += "<xmp:CreateDate>" + info.created.toString(Qt::ISODate).toUtf8() + "</xmp:CreateDate>\n";
    x += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

QByteArray renderpdf(const Template& t, const Table* table, const DocumentInfo& info, QString& error)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setTitle(info.title);
        writer.setCreator(info.creator);
        writer.setDocumentXmpMetadata(xmpmetadata(info));
        const double dpcm = 300 / 2.54;
        QPainter painter;
        bool first = true;
        for (const Page& page : t.pages) {
            QPageSize size(page.size.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0 ? QPageSize::Letter
                                                                                                 : QPageSize::A4);
            writer.setPageLayout(QPageLayout(size, page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                             QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
            if (first) {
                if (!painter.begin(&writer)) {
                    error = QStringLiteral("The PDF document cannot be written");
                    return QByteArray();
                }
                first = false;
            } else {
                writer.newPage();
            }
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
                        const QRectF box(cm(o.left), cm(y + o.top), cm(o.width), cm(o.height));
                        if (o.kind == Object::picture) {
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
                    y += band.height;
                    continue;
                }
                // The data band: a heading row, then one row per table row.
                auto drawrow = [&](const QStringList& cells, bool heading) {
                    if (y + band.height > pageheight) {
                        writer.newPage();
                        y = 0;
                    }
                    font(8, heading);
                    double x = 0;
                    for (int c = 0; c < band.columns.size(); ++c) {
                        const QRectF box(cm(x), cm(y), cm(band.columns[c].width), cm(band.height));
                        painter.drawText(box.adjusted(cm(0.05), 0, -cm(0.05), 0), Qt::AlignLeft | Qt::AlignVCenter,
                                         c < cells.size() ? cells[c] : QString());
                        x += band.columns[c].width;
                    }
                    if (heading)
                        painter.drawLine(QPointF(0, cm(y + band.height)), QPointF(cm(x), cm(y + band.height)));
                    y += band.height;
                };
                QStringList titles;
                for (const Column& c : band.columns)
                    titles << c.title;
                drawrow(titles, true);
                if (table)
                    for (const QStringList& row : table->rows)
                        drawrow(row, false);
            }
        }
        if (first) {
            error = QStringLiteral("The report structure has no page");
            return QByteArray();
        }
        painter.end();
    }
    return out;
}

} // namespace vo::reportengine
