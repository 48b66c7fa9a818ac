/*
 * Answers file-list requests on a fake hub and builds what an update needs: the JSON list, its
 * packed text and one zip archive per file. A test can pass listjson() through transport() into
 * setList() and put the matching archives on a side server with serve(). The answerer, the setters
 * and the getters share the version, list, error and request log under one mutex. The static
 * builders use none of that state.
 */
#include "support/fakefileupdate.h"

#include "comms/zqsecurity.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"
#include "foundation/universal.h"
#include "platform/zipfile/zipfile.h"
#include "support/fakehub.h"
#include "support/fakeside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <map>

using json = nlohmann::ordered_json;

FakeFileUpdate::FakeFileUpdate(FakeHub& hub) : m_hub(hub)
{
    m_answerer = hub.addRequestAnswerer([this](const FakeHub::Received& r) -> std::optional<QStringList> {
        const QString mdata = FakeHub::requestField(r, "mdata");
        if (getxmltag(mdata, QStringLiteral("DATAID")) != QLatin1String("GETUPDATEFILELIST"))
            return std::nullopt;
        const QString rid = FakeHub::requestField(r, "rid");
        const auto rno = quint16(FakeHub::requestField(r, "rno").toUInt());
        // Held until the reply is built, so the version and the list in it come from the same
        // setList() call.
        std::lock_guard g(m_lock);
        ++m_requests;
        m_pacdata << getxmltag(mdata, QStringLiteral("PACDATA"));
        // The request is already counted and its PACDATA kept, so requests answered with an error
        // show up in both. Setting an empty text brings the list back.
        if (!m_error.isEmpty())
            return QStringList{FakeHub::dataElement(rid, rno, packmsgid(crerror), m_error)};
        QString data = addxmltag(QString(), QStringLiteral("ver"), QString::number(m_version));
        data = addxmltag(data, QStringLiteral("files"), m_transport);
        return QStringList{FakeHub::dataElement(rid, rno, packmsgid(crtextresult), data)};
    });
}

FakeFileUpdate::~FakeFileUpdate()
{
    // The answerer captures this and must be gone before the members are.
    m_hub.removeRequestAnswerer(m_answerer);
}

void FakeFileUpdate::setList(quint32 version, const QString& transport)
{
    std::lock_guard g(m_lock);
    m_version = version;
    m_transport = transport;
}

void FakeFileUpdate::setError(const QString& text)
{
    std::lock_guard g(m_lock);
    m_error = text;
}

int FakeFileUpdate::requests() const
{
    std::lock_guard g(m_lock);
    return m_requests;
}

QStringList FakeFileUpdate::pacdata() const
{
    std::lock_guard g(m_lock);
    return m_pacdata;
}

namespace {
// Folder tree of the published files, kept in the order first seen.
struct node
{
    std::vector<std::pair<QString, node>> folders;
    json files = json::array();
    // Finds the subfolder or adds it. The reference points into the vector, so adding another
    // folder to the same node may invalidate it; listjson() only descends from it before starting
    // again at the root.
    node& folder(const QString& name)
    {
        for (auto& f : folders)
            if (f.first == name)
                return f.second;
        folders.emplace_back(name, node());
        return folders.back().second;
    }
    // Turns the tree into nested arrays by recursion. At each level the folders come before the
    // files, whatever order they were given in.
    json entries() const
    {
        json out = json::array();
        for (const auto& f : folders)
            out.push_back({{"Type", "0"}, {"Name", f.first.toStdString()}, {"Files", f.second.entries()}});
        for (const auto& f : files)
            out.push_back(f);
        return out;
    }
};
} // namespace

QString FakeFileUpdate::listjson(quint32 version, const QList<File>& files, const QString& extraentries)
{
    node root;
    // For "a/b/c.js" the name c.js is taken off, the walk goes from the root to a and then b,
    // making each folder on first use, and the file is stored in b. A later "a/d.js" finds the
    // same a.
    for (const File& f : files) {
        QStringList parts = f.path.split(QLatin1Char('/'));
        const QString name = parts.takeLast();
        node* at = &root;
        for (const QString& p : parts)
            at = &at->folder(p);
        // The archive is built here just for its size. serve() uses the same function, so the
        // listed ZipSize fits the file handed out.
        at->files.push_back({{"Type", 1},
                             {"Name", name.toStdString()},
                             {"Size", f.content.size()},
                             {"ZipSize", archive(f).size()},
                             {"Date", f.date}});
    }
    json list = {{"Version", version}, {"Files", root.entries()}};
    // Read as a JSON array and added at the root, after the regular entries. Text that is not
    // valid JSON makes parse throw.
    if (!extraentries.isEmpty())
        for (const auto& e : json::parse(extraentries.toStdString()))
            list["Files"].push_back(e);
    return QString::fromStdString(list.dump());
}

QString FakeFileUpdate::transport(const QString& json)
{
    return SQLstrip(ziptxtdata(json));
}

QByteArray FakeFileUpdate::archive(const File& file)
{
    // The entry carries only the last part of the path: "a/b/c.js" is stored as "c.js".
    return vo::zipfile::zipSingle(file.path.section(QLatin1Char('/'), -1), file.content);
}

QString FakeFileUpdate::servername(const File& file)
{
    QString name = QLatin1Char('\\') + file.path;
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Only a dot after the last backslash starts an extension: "a.b/c" gives "\a.b\c.zip", with
    // the folder's dot kept.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > name.lastIndexOf(QLatin1Char('\\')) ? name.left(dot) : name) + QStringLiteral(".zip");
}

void FakeFileUpdate::serve(FakeSide& side, const File& file)
{
    side.setFile(servername(file), archive(file));
}

QString FakeFileUpdate::serverelement(const FakeSide& side, const QString& tag)
{
    QString server = addxmltag(QString(), QStringLiteral("externalhost"), QStringLiteral("127.0.0.1"));
    server = addxmltag(server, QStringLiteral("port"), QString::number(side.port()));
    return addxmltag(QString(), tag, server);
}

QByteArray readtestfile(const QString& path)
{
    QFile f(path);
    // A missing file and an empty one give the same result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writedatedfile(const QString& path, const QByteArray& content, quint32 date)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    // Closed before the date is set, since writing out buffered content afterwards would renew the
    // modification time.
    f.close();
    return zqsetfiledate(path, int2date(date));
}
