#pragma once
// The service's side of the alarm and video-download lists on a fake hub: it
// answers the "PRIMARYTABLE" request of a "SYSTEM" table set with a download
// reply naming a package that the fake file server holds (or with an error, or
// not at all), and pushes change messages to the managers' request objects.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

class FakeHub;
class FakeSide;

class FakeNotifyService {
public:
    enum class Answer { Package, Error, Silent };
    // One table-set request as the client sent it.
    struct Request {
        QString rid;
        quint16 rno = 0;
        std::uint32_t command = 0;     // the request's two-digit command id
        QString dataid;                // "DATAID"
        QMap<QString, QString> packed; // "PFN", "DBtype", "DBExport" of "PACDATA", unpacked
        bool packedmarker = false;     // "PACDATA" began with "*PACKED*"
        QString userdata;              // what follows the two elements
    };

    // Joins the hub's answerer chain: takes the primary table requests of the
    // commands it has a set for, passes the rest on.
    FakeNotifyService(FakeHub& hub, FakeSide& side);
    ~FakeNotifyService();
    FakeNotifyService(const FakeNotifyService&) = delete;
    FakeNotifyService& operator=(const FakeNotifyService&) = delete;

    // The package served for a command's table set (file name on the file
    // server); an empty package: the reply names a file the server does not have.
    void setPackage(std::uint32_t command, const QString& filename, const QByteArray& package);
    // How a command's requests are answered (default: the package).
    void setAnswer(std::uint32_t command, Answer answer, const QString& errortext = QString());

    std::vector<Request> requests() const;
    int requestcount() const;

    // Pushes one message to a request object: reply id, then the data, with
    // request number rno (0: unsolicited).
    void push(const QString& rid, std::uint32_t replyid, const QString& data, quint16 rno = 0);

private:
    struct Set {
        QString filename;
        Answer answer = Answer::Package;
        QString errortext;
    };
    FakeHub& m_hub;
    int m_answerer = 0;
    FakeSide& m_side;
    mutable std::mutex m_lock;
    QMap<std::uint32_t, Set> m_sets;
    std::vector<Request> m_requests;
};
