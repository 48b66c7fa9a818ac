#pragma once
// A file server for side connections on a loopback address, serving one
// connection at a time on its own thread. It reads the framed request (0x01,
// length as 4 hex digits, 0x02, tagged body and 2 check digits), checks length and
// check digits, and answers as the file servers do: "UPLOAD" gets 01 05 02, then
// the data (D-5 bytes), then 01 03 02; "CONNECTTEST" gets 01 03 02; any other
// command is a download of the file named by D-4: 01 05 + size as 16 hex digits +
// 02 + the bytes, after which the client's 01 03 02 is awaited; an unknown file
// gets 01 04 02. A plan per connection (a hook) changes the answers.
//
// Files published for a session are served only to a request whose first
// element is that session's id as the client sends it (zqEncrypt under the
// universal password), under a name nobody can guess, and forgotten once the
// download is acknowledged; any other request for them gets 01 04 02. While
// the server holds files, setFile keeps them back from every request until
// claim binds one to a session.
//
// With sessions required, an upload is taken only from a session the hub
// holds (opensession until endsession) in a request whose length and check
// digits are right; any other gets 01 04 02 before its data, as a refusal.
// The upload sink learns which session sent each file, so that only that
// session can later hand it to a service.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class tsideserver {
public:
    struct Plan {
        char code = 0;             // first answer's code; 0: as the command asks
        char afterData = 0x03;     // upload: the answer to the data
        QByteArray rawAnswer;      // non-empty: sent instead of the first answer
        qint64 dropAfterBytes = -1;  // download: close after that many file bytes
        bool silent = false;       // answer nothing, keep the line open until the client goes
    };
    struct Request {
        QByteArray raw;           // the whole request as received
        QByteArray lengthField;   // the 4 hex digits
        bool lengthOk = false;    // the field equals the body's size
        bool checkOk = false;     // the 2 check digits match the tagged text
        QStringList elements;     // D-1 ... in order
        QByteArray uploaded;      // upload: the data received; raw answer: all the client sent after it
        bool acknowledged = false;  // download: 01 03 02 received after the data
    };

    tsideserver();
    virtual ~tsideserver();
    tsideserver(const tsideserver&) = delete;
    tsideserver& operator=(const tsideserver&) = delete;

    // Listens on a loopback address (port 0: a free one) and starts serving.
    bool listen(const QString& address, quint16 port, QString* error = nullptr);
    // Ends the serving thread; subclasses call it first in their destructor.
    void shutdown();
    quint16 port() const { return m_port; }
    // "host:port" as a download reply names the server.
    QString address() const;

    void setFile(const QString& name, const QByteArray& content);
    // Publishes content for the session alone; returns the name it is served
    // under (a random part, then the name given).
    QString publish(const QString& sid, const QString& name, const QByteArray& content);
    // On: files of setFile are held for claim instead of being served.
    void setholding(bool hold);
    // Publishes a held file for the session (as publish); empty when no file of
    // that name is held, or no session is given (the file is dropped then). The
    // held file goes, unless it is marked reusable: then it stays for the next
    // claim.
    QString claim(const QString& name, const QString& sid);
    void setreusable(const QString& name);
    // The held files whose names the text carries as an element's whole value.
    QStringList heldnamesin(const QString& text) const;
    // On: uploads need a live session (opensession) in a well-formed request.
    void setsessionsrequired(bool required);
    // The session may upload until endsession.
    void opensession(const QString& sid);
    // Forgets every file published for the session, and the session.
    void endsession(const QString& sid);
    // Files published for sessions and not yet downloaded.
    int publishedcount() const;
    // Called on the serving thread with the name, the sending session (empty
    // when sessions are not required) and bytes of every complete upload,
    // before the upload is acknowledged; empty: uploads are dropped.
    using uploadsink = std::function<void(const QString& name, const QString& sid, const QByteArray& data)>;
    void setUploadSink(uploadsink sink);
    int connections() const { return m_connections.load(); }

protected:
    // The plan for the next connection (hub thread of the server).
    virtual Plan nextplan() { return {}; }
    // Every request, after its last answer.
    virtual void served(const Request&) {}

private:
    void run();
    void serve(int fd);
    // The session the upload comes from (empty when sessions are not
    // required); nullopt: refused.
    std::optional<QString> uploadsession(const Request& req) const;

    QString m_address;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
    struct published {
        QString sid;
        QByteArray content;
    };
    mutable std::mutex m_filesLock;
    QMap<QString, QByteArray> m_files;
    bool m_holding = false;
    QMap<QString, QByteArray> m_held;
    QStringList m_reusable;
    QMap<QString, published> m_published;
    bool m_sessionsrequired = false;
    QStringList m_sessions;
    std::mutex m_sinkLock; // held while the sink runs, so that clearing it waits
    uploadsink m_uploadSink;
};
