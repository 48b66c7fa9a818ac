#pragma once
// The service side of the unit function requests on a fake hub: it reads each
// request the way the service does (client call command, function name and the
// packed body, or the packed body alone for unit calls), records it, and answers
// with the reply scripted for its function name (a confirmation with an empty
// body unless told otherwise).

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

class FakeHub;

class FakeFunctions
{
public:
    struct Request
    {
        int cmd = -1;   // client call command
        QString dataid; // function name; empty for unit calls (command 30)
        QString body;   // the body, unpacked
        // Edit requests (command 3): the key fields, the forced-update flag and
        // the field data, each unpacked when packed.
        QString idflds, fupd, sdata;
        QString rid;
        quint16 rno = 0;
    };
    // One scripted answer: the reply's two-digit kind and its body; an empty
    // kind leaves the request unanswered.
    struct Answer
    {
        QString kind = QStringLiteral("04");
        QString body;
    };

    // Joins the hub's answerer chain; requests it has no answer for pass on.
    explicit FakeFunctions(FakeHub& hub);
    ~FakeFunctions();
    FakeFunctions(const FakeFunctions&) = delete;
    FakeFunctions& operator=(const FakeFunctions&) = delete;

    // The answer for requests of that function name ("" for unit calls).
    void setAnswer(const QString& dataid, const Answer& answer);
    void setDefaultAnswer(const Answer& answer);

    std::vector<Request> requests() const;
    bool waitForRequests(int n, int ms = 5000) const;

    // The text result of the daily odometer values: elements DAILYODO and the JSON.
    static QString dailyodoresult(const QString& json);

private:
    FakeHub& m_hub;
    int m_answerer = 0;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    QHash<QString, Answer> m_answers;
    Answer m_default;
};
