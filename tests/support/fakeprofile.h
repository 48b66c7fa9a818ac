#pragma once
// The main window's side of the service on a fake hub: answers "USERPROFILEDATA"
// with the user profile (reply 22), answers scripted data ids with replies 0
// (information), 1 (dialog), 4 (OK), 22 or 32 (text result) carrying the
// request's "rno", serves "DOWNLOADREPORTSTRUCTURE" with notice 31 naming the map
// report structure on a side server, and pushes the notices of "NOTIFY" (1 dialog,
// 24 forced log-off, 31 map report structure, 38 command, 39 web-map usage lock).

#include "support/fakehub.h"

#include <QMap>
#include <QPair>
#include <QString>

#include <mutex>
#include <vector>

class FakeSide;

class FakeProfileService {
public:
    struct Request {
        QString rid;
        quint16 rno = 0;
        QString command;  // two hexadecimal digits
        QString dataid;
        QString data;     // "PACDATA", unpacked when it was packed
    };

    // Joins the hub's answerer chain: takes the data ids above, passes the rest on.
    explicit FakeProfileService(FakeHub& hub);
    ~FakeProfileService();
    FakeProfileService(const FakeProfileService&) = delete;
    FakeProfileService& operator=(const FakeProfileService&) = delete;

    // The body of reply 22 to "USERPROFILEDATA" (tagged elements of the profile).
    void setProfile(const QString& body);
    // Requests of this data id get reply replyid with this body.
    void setReply(const QString& dataid, int replyid, const QString& body);
    // "DOWNLOADREPORTSTRUCTURE" is served with this file on the side server.
    void setReportStructure(FakeSide& side, const QString& name, const QByteArray& content);

    // Pushes notice id with this body on "NOTIFY" (to the latest connection).
    void pushnotice(int id, const QString& body);

    std::vector<Request> requests() const;
    int count(const QString& dataid) const;

private:
    FakeHub& m_hub;
    int m_answerer = 0;
    mutable std::mutex m_lock;
    QString m_profile;
    QMap<QString, QPair<int, QString>> m_replies;
    QString m_reportserver, m_reportfile;
    std::vector<Request> m_requests;
};
