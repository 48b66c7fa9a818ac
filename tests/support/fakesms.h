#pragma once
// The service side of the device link, SMS and SMS account requests, on a fake
// hub: it records each client call (its name and unpacked body) and answers it
// with scripted replies, else with "command OK". A device link whose forced
// flag (I-4) is "False" can be met with a question first, as the service does
// for a device that is linked elsewhere. Table requests are answered with a
// download reply naming a file of the fake file server.

#include <QList>
#include <QMap>
#include <QString>

#include <mutex>
#include <vector>

class FakeHub;

class FakeSmsService
{
public:
    struct Request
    {
        QString rid;
        quint16 rno = 0;
        QString command; // two hexadecimal digits of the client call
        QString dataid;
        QString payload; // unpacked when it was sent packed
    };
    struct Reply
    {
        int kind = 4; // reply id of the service
        QString body;
    };

    // Joins the hub's answerer chain and takes every request that reaches it.
    explicit FakeSmsService(FakeHub& hub);
    ~FakeSmsService();

    // Replies for the next requests of that name, in order; afterwards the
    // default reply.
    void script(const QString& dataid, const QList<Reply>& replies);
    // Nothing at all is answered while set.
    void setSilent(bool on);
    // A device link not yet forced is answered with this question.
    void setLinkQuestion(const QString& question);
    // A table request of that name gets a download reply for the file at the
    // fake file server's address ("host:port").
    void setTableDownload(const QString& dataid, const QString& address, const QString& file);

    std::vector<Request> requests() const;
    std::vector<Request> requests(const QString& dataid) const;
    bool waitForRequests(const QString& dataid, int n, int ms = 5000) const;

private:
    QStringList answer(const QString& rid, quint16 rno, const QString& mdata);
    int m_answerer = 0;

    FakeHub& m_hub;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    QMap<QString, QList<Reply>> m_scripts;
    QMap<QString, QString> m_downloads;
    QString m_question;
    bool m_silent = false;
};
