#pragma once
// The administration windows' side of the service for the demonstration, over
// the site administration store: the connection history of the users (every
// log-on and log-off with machine and program, seeded with the last weeks of
// the demo user from two machines and two programs) answered to "CONNECTTIMES"
// as a table and to "NEXTUSERCONNECTDATE" as the nearest day with events; the
// video server access lists answered to "VIDEOCLIENTACCESS" as a table and
// stored from "VIDEOACCESSLIST"; the organisations' alerting set-up (event
// profiles, their events and the users told, seeded for Demo Fleet) answered
// to "ORGSETUP" as three tables. Only users within the asker's reach are
// answered, and an agent's list takes only what that agent may reach.

#include "demohub/hubserver.h"
#include "demohub/siteadminservice.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class tsiteadminhistory
{
public:
    using apublish = tsiteadminservice::apublish;
    // now: the UTC clock (tests inject theirs).
    tsiteadminhistory(QString storefile, QString scratch, std::function<QDateTime()> now = {});

    // Creates the history tables in the store, seeding them when empty.
    bool open(QString* error);
    // One log-on (connect) or log-off of a session.
    void record(std::uint32_t userid, std::uint64_t machineid, std::uint32_t program, bool connect,
                const QDateTime& utc);

    // The answer to one of the four requests; nullopt for any other.
    std::optional<QStringList> answer(const thubserver::Received& r, const tsiteadminasker& asker,
                                      const apublish& publish);

private:
    QStringList connecttimes(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker,
                             const apublish& publish);
    QStringList nextdate(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker);
    QStringList clients(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker,
                        const apublish& publish);
    QStringList orgsetup(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker,
                         const apublish& publish);
    QStringList storelist(const QString& rid, quint16 rno, const QString& body, const tsiteadminasker& asker);

    QString fstore, fscratch;
    std::function<QDateTime()> fnow;
    std::mutex flock;
    int fpackages = 0;
};

// The history of the store's service (opened, and seeded, on first use) answers
// the request when it is one of the four.
std::optional<QStringList> answersiteadminhistory(const QString& storefile, const QString& scratch,
                                                  const thubserver::Received& r, const tsiteadminasker& asker,
                                                  const tsiteadminservice::apublish& publish);
// One log-on or log-off of a live session, kept in the store's history.
void recordsiteadminconnection(const QString& storefile, const QString& scratch, std::uint32_t userid,
                               std::uint64_t machineid, std::uint32_t program, bool connect);
