#pragma once
// The service's side of the file update list for tests: answers the hub's
// "GETUPDATEFILELIST" requests (client call 8, DATAID "GETUPDATEFILELIST",
// PACDATA the set's number) with the list it holds, or with an error, and builds
// the published list and the zip archives the file servers hold for it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

class FakeHub;

// Test file chores: a whole file (empty when missing) and a file written with
// its modification time set to the packed date (false on failure).
QByteArray readtestfile(const QString& path);
bool writedatedfile(const QString& path, const QByteArray& content, quint32 date);

class FakeSide;

class FakeFileUpdate
{
public:
    // One published file: its path below the set's root ("a/b/c.js"), its
    // content and its packed date.
    struct File
    {
        QString path;
        QByteArray content;
        quint32 date = 0;
    };

    // Joins the hub's answerer chain; other requests pass on.
    explicit FakeFileUpdate(FakeHub& hub);
    ~FakeFileUpdate();
    FakeFileUpdate(const FakeFileUpdate&) = delete;
    FakeFileUpdate& operator=(const FakeFileUpdate&) = delete;

    // The answer to the list request: version and list in transport form.
    void setList(quint32 version, const QString& transport);
    // Answers with an error reply holding this text instead (empty: the list).
    void setError(const QString& text);
    int requests() const;
    QStringList pacdata() const;

    // The list as the service publishes it: a JSON object with "Version" and
    // "Files" (folders as type 0 entries), escaped 6-bit zip text. Names may be
    // given raw through extra entries (for refusal cases).
    static QString listjson(quint32 version, const QList<File>& files,
                            const QString& extraentries = QString());
    static QString transport(const QString& json);
    // The archive of a file (one entry named like the file) and the name the
    // download asks for ("\a\b\c.zip").
    static QByteArray archive(const File& file);
    static QString servername(const File& file);
    static void serve(FakeSide& side, const File& file);
    // A file-server element of the "fileservers" list for a fake side server.
    static QString serverelement(const FakeSide& side, const QString& tag);

private:
    mutable std::mutex m_lock;
    quint32 m_version = 0;
    QString m_transport;
    QString m_error;
    int m_requests = 0;
    FakeHub& m_hub;
    int m_answerer = 0;
    QStringList m_pacdata;
};
