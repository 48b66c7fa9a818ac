// The video server access list over "_clients" rows and drag payloads. The
// input is read as UTF-8 lines: "r|linktype|parentid|parentname|clientid|
// clientname" a row of the service's table, "a|kind|id|name|agentid|agentname"
// an element of a drag payload (added in groups up to the next other line),
// "d|top|child" a delete, "u" the unlimited toggle. Values are integers when
// they read as one, NULL for "~", texts otherwise. Each input runs once for an
// account at system level and once at agent level (agent 5).
// Checks: no fault; no text shown is longer than 30 characters; the update list
// parses back to exactly the pairs the list shows (children of the agents at
// system level, the top entries at agent level, the single unlimited pair).
#include "fuzzcheck.h"

#include "admin/videoaccesslist.h"
#include "foundation/strfunc_xml.h"

#include <QStringList>

#include <utility>

namespace {

QVariant vafuzzvalue(const QStringList& parts, int i)
{
    if (i >= parts.size() || parts.at(i) == QLatin1String("~"))
        return {};
    bool ok = false;
    const qlonglong n = parts.at(i).toLongLong(&ok);
    return ok ? QVariant(n) : QVariant(parts.at(i));
}

QList<std::pair<int, std::uint32_t>> vashownpairs(const avideoaccesslist& l)
{
    QList<std::pair<int, std::uint32_t>> out;
    if (l.fullaccess)
        out << (l.level == vsasystem ? std::pair<int, std::uint32_t>{0, 0} : std::pair<int, std::uint32_t>{1, l.agentid});
    else
        for (const avsanode& n : l.nodes) {
            if (l.level == vsaagent)
                out << std::pair<int, std::uint32_t>{int(n.data.idtype), n.data.id};
            else
                for (const tVSAData& c : n.children)
                    out << std::pair<int, std::uint32_t>{int(c.idtype), c.id};
        }
    return out;
}

void vafuzzrun(const QStringList& lines, avsalevel level)
{
    avideoaccesslist l;
    l.level = level;
    l.agentid = 5;
    l.clear();
    bool loading = true;
    QString payload;
    int n = 0;
    const auto flush = [&] {
        if (!payload.isEmpty())
            l.addclients(payload);
        payload.clear();
        n = 0;
    };
    for (const QString& line : lines) {
        const QStringList p = line.split(QLatin1Char('|'));
        const QString kind = p.value(0);
        if (kind == QLatin1String("r") && loading) {
            l.addrow(vafuzzvalue(p, 1), vafuzzvalue(p, 2), vafuzzvalue(p, 3), vafuzzvalue(p, 4), vafuzzvalue(p, 5));
            continue;
        }
        if (loading) {
            l.finishload();
            loading = false;
        }
        if (kind == QLatin1String("a") && n < 200) {
            const QString tag = QStringLiteral("A%1").arg(n++);
            payload = addxmltag(payload, tag, buildxmlstr(p.mid(1, 5), tag));
            continue;
        }
        flush();
        if (kind == QLatin1String("d"))
            l.deletenode(p.value(1).toInt(), p.value(2).isEmpty() ? -1 : p.value(2).toInt());
        else if (kind == QLatin1String("u"))
            l.toggleunlimited();
    }
    if (loading)
        l.finishload();
    flush();

    for (const avsanode& node : l.nodes) {
        FUZZ_CHECK(node.data.description.size() <= 30, "a top text is at most 30 characters");
        for (const tVSAData& c : node.children)
            FUZZ_CHECK(c.description.size() <= 30, "a child text is at most 30 characters");
    }
    const QString list = l.buildaccesslist();
    QList<std::pair<int, std::uint32_t>> parsed;
    QStringList elements;
    expandxml(list, elements);
    QString rebuilt;
    for (const QString& e : elements) {
        parsed << std::pair<int, std::uint32_t>{getxmltag(e, QStringLiteral("D-1")).toInt(),
                                                getxmltag(e, QStringLiteral("D-2")).toUInt()};
        rebuilt = addxmltag(rebuilt, QStringLiteral("A") + QString::number(rebuilt.size()), e);
    }
    FUZZ_CHECK(rebuilt == list, "each element is named by the length before it");
    FUZZ_CHECK(parsed == vashownpairs(l), "the update list holds exactly the pairs shown");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList lines = QString::fromUtf8(fuzz::bytes(data, size)).split(QLatin1Char('\n'));
    if (lines.size() > 3000)
        lines = lines.mid(0, 3000);
    vafuzzrun(lines, vsasystem);
    vafuzzrun(lines, vsaagent);
    return 0;
}
