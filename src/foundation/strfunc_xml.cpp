#include "foundation/strfunc_xml.h"

#include "foundation/strfunc_text.h"

#include <QSet>

namespace {

QString openTag(const QString& name)
{
    return QLatin1Char('<') + name + QLatin1Char('>');
}
QString closeTag(const QString& name)
{
    return QStringLiteral("</") + name + QLatin1Char('>');
}

// One element found by the walk: where its "<" stands and where the text after
// its closing tag begins.
struct Element
{
    QString name;
    QString value;
    qsizetype start = -1;
    qsizetype end = -1;
};

// The first complete element at or after position from. The name is whatever
// stands between the first "<" and the next ">"; nothing is checked.
bool firstElementFrom(const QString& text, qsizetype from, Element& e)
{
    e = Element();
    if (from < 0 || from > text.size())
        return false;
    const qsizetype lt = text.indexOf(QLatin1Char('<'), from);
    if (lt < 0)
        return false;
    const qsizetype gt = text.indexOf(QLatin1Char('>'), lt + 1);
    if (gt < 0)
        return false;
    const QString name = text.mid(lt + 1, gt - lt - 1);
    const QString close = closeTag(name);
    const qsizetype c = text.indexOf(close, gt + 1);
    if (c < 0)
        return false;
    e.name = name;
    e.value = text.mid(gt + 1, c - gt - 1);
    e.start = lt;
    e.end = c + close.size();
    return true;
}

// Where the walk continues after the element called name: behind the first
// closing tag of that name anywhere in the text.
qsizetype continuationOf(const QString& text, const QString& name)
{
    const QString close = closeTag(name);
    const qsizetype c = text.indexOf(close);
    return c >= 0 ? c + close.size() : name.size() + 2;
}

// The top-level elements in walk order. The walk follows the continuation
// rule, so it meets the same elements as a getfirstxmltag / getnextxmltag loop
// as long as every element it finds has a name not met before. Only when the
// rule lands at or before the current element on a name met before (a repeated
// name, where that loop would go round for ever) does it move on behind the
// current element instead. Each new name can take the walk back at most once
// and every other step moves forward, so the walk always ends.
QList<Element> walk(const QString& text, int count)
{
    QList<Element> out;
    QSet<QString> met;
    Element cur;
    bool found = firstElementFrom(text, 0, cur);
    while (found && !empty(cur.name) && (count <= 0 || out.size() < count)) {
        out.append(cur);
        met.insert(cur.name);
        Element next;
        found = firstElementFrom(text, continuationOf(text, cur.name), next);
        if (found && next.start <= cur.start && met.contains(next.name))
            found = firstElementFrom(text, cur.end, next);
        cur = next;
    }
    return out;
}

QString wrap(const QString& name, const QString& value)
{
    return openTag(name) + value + closeTag(name);
}

} // namespace

QString addxmltag(const QString& text, const QString& name, const QString& value)
{
    return text + wrap(name, value);
}

QString buildxmlstr(const QStringList& items, const QString& prefix)
{
    QString out;
    for (qsizetype i = 0; i < items.size(); ++i)
        out = addxmltag(out, prefix + QLatin1Char('-') + QString::number(i + 1), items.at(i));
    return out;
}

QString getxmltag(const QString& text, const QString& name, bool rewrap)
{
    const QString open = openTag(name);
    const qsizetype o = text.indexOf(open);
    if (o < 0)
        return QString();
    const qsizetype from = o + open.size();
    const qsizetype c = text.indexOf(closeTag(name), from);
    if (c < 0)
        return QString();
    const QString value = text.mid(from, c - from);
    return rewrap ? wrap(name, value) : value;
}

QString getxmltag(const QString& text, int n, bool withtags)
{
    if (n < 1)
        return QString();
    QStringList list;
    expandxml(text, list, n, withtags);
    return list.size() >= n ? list.at(n - 1) : QString();
}

QString getfirstxmltag(const QString& text, QString& name)
{
    Element e;
    firstElementFrom(text, 0, e);
    name = e.name;
    return e.value;
}

QString getnextxmltag(const QString& text, QString& name)
{
    if (empty(name))
        return QString();
    Element e;
    firstElementFrom(text, continuationOf(text, name), e);
    name = e.name;
    return e.value;
}

void expandxml(const QString& text, QStringList& list, int count, bool withtags)
{
    list.clear();
    for (const Element& e : walk(text, count))
        list.append(withtags ? wrap(e.name, e.value) : e.value);
}

bool xmltagexists(const QString& text, const QString& name)
{
    for (const Element& e : walk(text, 0)) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int xmltagcount(const QString& text)
{
    return int(walk(text, 0).size());
}

bool isxmldata(const QString& text)
{
    Element e;
    return firstElementFrom(text, 0, e);
}

QString replacexmltag(const QString& text, const QString& name, const QString& value, bool addifmissing)
{
    const QString open = openTag(name);
    const qsizetype o = text.indexOf(open);
    if (o < 0)
        return addifmissing ? addxmltag(text, name, value) : text;
    // The closing tag is looked for behind the opening tag: one standing in
    // front of it would make the result repeat the text in between.
    const QString close = closeTag(name);
    const qsizetype c = text.indexOf(close, o + open.size());
    if (c < 0)
        return text;
    return text.left(o) + wrap(name, value) + text.mid(c + close.size());
}

QString deletexmltag(const QString& text, const QString& name)
{
    const QString open = openTag(name);
    const qsizetype o = text.indexOf(open);
    if (o < 0)
        return text;
    const QString close = closeTag(name);
    const qsizetype c = text.indexOf(close, o + open.size());
    if (c < 0)
        return text;
    return text.left(o) + text.mid(c + close.size());
}

QString extracthtmltag(const QString& text, const QString& name)
{
    const QString start = QLatin1Char('<') + name;
    const QString close = closeTag(name);
    QString out;
    int i = 0;
    qsizetype p = text.indexOf(start);
    while (p >= 0) {
        const qsizetype gt = text.indexOf(QLatin1Char('>'), p);
        if (gt < 0)
            break;
        const qsizetype c = text.indexOf(close, gt);
        if (c < 0)
            break;
        out = addxmltag(out, QStringLiteral("R") + QString::number(i), text.mid(gt + 1, c - gt - 1));
        p = text.indexOf(start, c + close.size() - 1);
        ++i;
    }
    return out;
}

QString deletehtmltag(const QString& text, const QString& name)
{
    const QString start = QLatin1Char('<') + name;
    const QString close = closeTag(name);
    QString copy = text;
    qsizetype p = copy.indexOf(start);
    while (p >= 0) {
        const qsizetype gt = copy.indexOf(QLatin1Char('>'), p);
        const qsizetype c = gt < 0 ? -1 : copy.indexOf(close, gt);
        if (c < 0)
            return text;
        copy.remove(p, c + close.size() - p);
        p = copy.indexOf(start);
    }
    return copy;
}
