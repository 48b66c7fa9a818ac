#include "assets/assetselections.h"

#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace {

QString id(std::uint32_t v)
{
    return QString::number(v);
}

QString description(const aselectionrow& r)
{
    return RTrim(r.description);
}

QString content(const aselectionrow& r, alistselectionkind kind, int ownertype, std::uint32_t ownerid)
{
    switch (kind) {
    case lskassetids:
        return buildxmlstr({id(r.assetid), QString::number(ownertype), id(ownerid)}, QStringLiteral("AD"));
    case lsknos:
        return id(r.assetid);
    case lskassets:
    default:
        return buildxmlstr({id(r.assetid), description(r)}, QStringLiteral("AD"));
    }
}

bool typetest(const aselectionrow& r, adevicetypeset types)
{
    return indevicetypes(types, r.devtype) || indevicetypes(types, r.videodevtype);
}

// Rows named "D" + position over the selection (more than one row), else "D0"
// for the current row.
template <typename F>
QString byposition(const QList<aselectionrow>& selected, const aselectionrow* current, F element)
{
    QString text;
    if (selected.size() > 1) {
        for (int i = 0; i < selected.size(); ++i)
            text += addxmltag(QString(), QStringLiteral("D") + QString::number(i), element(selected[i]));
    } else if (current) {
        text = addxmltag(QString(), QStringLiteral("D0"), element(*current));
    }
    return text;
}

QString genericcontent(const aselectionrow& r)
{
    return buildxmlstr({id(r.assetid), description(r)}, QStringLiteral("DD"));
}

// The bound statement reads at most this many ids at a time.
constexpr int kidsperstatement = 500;

} // namespace

QString buildlistselection(const QList<aselectionrow>& rows, alistselectionkind kind, int ownertype,
                           std::uint32_t ownerid)
{
    QString text;
    for (const aselectionrow& r : rows)
        text += addxmltag(QString(), QStringLiteral("A") + QString::number(text.size()),
                          content(r, kind, ownertype, ownerid));
    return text;
}

QString buildlistsingle(const aselectionrow& tile, alistselectionkind kind, int ownertype, std::uint32_t ownerid)
{
    return addxmltag(QString(), QStringLiteral("A1"), content(tile, kind, ownertype, ownerid));
}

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

QList<aselectionrow> readtickedassets(vo::db::Query* query, const QString& table, const QList<std::uint32_t>& ids,
                                      bool withtypes)
{
    QList<aselectionrow> rows;
    if (!query || ids.isEmpty())
        return rows;
    if (!vo::db::isPlainIdentifier(table))
        throw std::invalid_argument("asset table name is not a plain identifier");
    QList<std::uint32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const QString columns = withtypes ? QStringLiteral("assetid,description,devtype,videodevtype,device,videodevice")
                                      : QStringLiteral("assetid,description");
    struct closer {
        vo::db::Query* q;
        ~closer() { q->close(); }
    } guard{query};
    for (int from = 0; from < sorted.size(); from += kidsperstatement) {
        const int n = std::min(kidsperstatement, int(sorted.size()) - from);
        QStringList marks;
        marks.reserve(n);
        for (int i = 0; i < n; ++i)
            marks << QStringLiteral("?");
        query->close();
        query->setSQL(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + table +
                      QStringLiteral(" WHERE assetid IN (") + marks.join(QLatin1Char(',')) +
                      QStringLiteral(") ORDER BY assetid"));
        query->clearParams();
        for (int i = 0; i < n; ++i)
            query->setParam(i + 1, qint64(sorted[from + i]));
        query->open();
        // The columns are found once; they read the current row.
        const auto* assetid = query->findField(QStringLiteral("assetid"));
        const auto* description = query->findField(QStringLiteral("description"));
        const auto* devtype = withtypes ? query->findField(QStringLiteral("devtype")) : nullptr;
        const auto* videodevtype = withtypes ? query->findField(QStringLiteral("videodevtype")) : nullptr;
        const auto* device = withtypes ? query->findField(QStringLiteral("device")) : nullptr;
        const auto* videodevice = withtypes ? query->findField(QStringLiteral("videodevice")) : nullptr;
        if (!assetid || !description || (withtypes && (!devtype || !videodevtype || !device || !videodevice)))
            throw std::runtime_error("asset table lacks a column of the selection");
        for (query->first(); !query->eof(); query->next()) {
            aselectionrow r;
            r.assetid = std::uint32_t(assetid->asLargeInt());
            r.description = description->asString();
            if (withtypes) {
                r.devtype = adevicetype(devtype->asInteger());
                r.videodevtype = adevicetype(videodevtype->asInteger());
                r.device = std::uint32_t(device->asLargeInt());
                r.videodevice = std::uint32_t(videodevice->asLargeInt());
            }
            rows << r;
        }
    }
    return rows;
}

QString buildgenericselected(const QList<aselectionrow>& selected, const aselectionrow* current)
{
    return byposition(selected, current, genericcontent);
}

QString buildgenericassetidselected(const QList<aselectionrow>& selected, const aselectionrow* current)
{
    return byposition(selected, current, [](const aselectionrow& r) { return id(r.assetid); });
}

QString buildselectedidrecords(const QList<aselectionrow>& selected, const aselectionrow* current, int ownertype,
                               std::uint32_t ownerid)
{
    auto element = [&](const aselectionrow& r) { return content(r, lskassetids, ownertype, ownerid); };
    QString text;
    if (selected.size() > 1) {
        for (int i = 0; i < selected.size(); ++i)
            text += addxmltag(QString(), QStringLiteral("A") + QString::number(i), element(selected[i]));
    } else if (current) {
        text = addxmltag(QString(), QStringLiteral("A1"), element(*current));
    }
    return text;
}

QString buildprofileselected(const QList<aselectionrow>& selected, const aselectionrow* current)
{
    QString text;
    auto add = [&text](const QString& name, const aselectionrow& r) {
        text += addxmltag(QString(), name, buildxmlstr({QStringLiteral("0"), id(r.assetid)}, name));
    };
    if (!selected.isEmpty()) {
        for (const aselectionrow& r : selected)
            add(QStringLiteral("A") + QString::number(r.recno), r);
    } else if (current) {
        add(QStringLiteral("A0"), *current);
    }
    return text;
}

QString buildassetsetupselect(const QList<aselectionrow>& selected, const aselectionrow* current,
                              adevicetypeset types)
{
    QString text;
    if (selected.size() > 1) {
        for (int i = 0; i < selected.size(); ++i) {
            const aselectionrow& r = selected[i];
            if (r.device == 0 && r.videodevice == 0)
                continue;
            if (typetest(r, types))
                text += addxmltag(QString(), QStringLiteral("D") + QString::number(i), genericcontent(r));
        }
    } else if (current && typetest(*current, types)) {
        text = addxmltag(QString(), QStringLiteral("D0"), genericcontent(*current));
    }
    return text;
}

bool validassetsetupselect(const QList<aselectionrow>& selected, const aselectionrow* current, adevicetypeset types)
{
    if (selected.size() > 1)
        return std::all_of(selected.begin(), selected.end(), [types](const aselectionrow& r) {
            return (r.device != 0 || r.videodevice != 0) && typetest(r, types);
        });
    return current && typetest(*current, types);
}
