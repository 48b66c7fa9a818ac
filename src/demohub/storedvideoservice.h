#pragma once
// The demonstration's store of stored-video download requests: per vehicle
// with a recorder, 0 to 3 requests a day over the last 7 days, 1 to 5 minutes
// long, 1 to 4 channels, in every state a channel can show. It answers the
// stored-video list ("STOREDVIDEOLISTREQUEST": scope, its id and a span) and
// the day view ("STOREDVIDEOREQUEST": asset, day, days) with the table
// "storedvideos" on the side server, and keeps the changes the operators send
// (lock, delete, reset, resume, comment, seen). New download requests and
// added channels, resets and resumes download over about 30 seconds: their
// progress goes out as the video download manager's pushed notices.

#include "demohub/hubserver.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QByteArray;

struct tstoredvideochannel
{
    std::uint32_t downloadref = 0;
    std::uint8_t channel = 1;
    std::uint8_t status = 0, result = 0, error = 0;
    std::uint64_t lasttimestamp = 0;
    QString filename;
    std::uint32_t deletedate = 0;
    bool ownerviewed = false;
    // While it downloads: when it started (ms on the store's clock, 0 when not
    // downloading) and the last tenth of the way told.
    std::int64_t downloadstartms = 0;
    int toldstep = -1;
};

struct tstoredvideorequest
{
    std::uint32_t deviceid = 0, requestref = 0, sdate = 0, edate = 0, assetid = 0, orgid = 0, ownerref = 0;
    std::uint32_t activatedate = 0;
    std::uint8_t ownertype = 0;
    QString assetname, orgname, serialno, comment;
    std::vector<tstoredvideochannel> channels;
};

// A vehicle that records video: its asset, name, recorder device id and unit id.
struct tstoredvideoasset
{
    std::uint32_t assetid = 0;
    QString name;
    std::uint32_t deviceid = 0;
    QString unitid;
};

class tstoredvideoservice
{
public:
    using apublish = std::function<QString(const QString& file, const QByteArray& package)>;
    // A completed channel's server file: name, unit id, channel, span in packed GMT.
    using afile = std::function<void(const QString& name, const QString& unitid, int channel, std::uint32_t sdate,
                                     std::uint32_t edate)>;
    // Pushes data elements to the clients logged on as userid, or to all for 0.
    using apush = std::function<void(std::uint32_t userid, const QStringList& elements)>;
    // Milliseconds of a steady clock.
    using aclock = std::function<std::int64_t()>;
    // How long a channel takes to download.
    static constexpr std::int64_t kdownloadms = 30000;
    // The rid of the video download manager's pushed notices.
    static QString notifyrid();
    explicit tstoredvideoservice(QString scratch);

    // Makes the store for the fleet, the organisation and the requesting users,
    // ending at gmtnow (packed); onfile is told of every completed channel's file.
    void seed(const std::vector<tstoredvideoasset>& assets, std::uint32_t orgid, const QString& orgname,
              const std::vector<std::uint32_t>& users, std::uint32_t gmtnow, std::uint32_t seedvalue,
              const QString& videoaddress, quint16 videoport, const afile& onfile);

    void setpush(apush push);
    void setclock(aclock clock);

    // The answer to one of its requests from the user userid; nullopt for any other.
    std::optional<QStringList> answer(const thubserver::Received& r, std::uint32_t userid, const apublish& publish);

    // Moves the downloading channels on, pushing their progress and making
    // the server file of each one that completes.
    void advance();

    // The requests whose sdate..edate overlaps from..to that pass the filter.
    std::vector<tstoredvideorequest> requests(const std::function<bool(const tstoredvideorequest&)>& keep) const;
    // The application data of a channel: the video server's hosts and port.
    QString appdata() const;

private:
    QStringList table(const QString& rid, quint16 rno, const QString& body, bool list, const apublish& publish);
    QStringList change(const QString& rid, quint16 rno, const QString& dataid, const QString& body);
    QStringList download(const QString& rid, quint16 rno, std::uint32_t userid, const QString& body);
    QStringList addchannels(const QString& rid, quint16 rno, std::uint32_t userid, const QString& body);
    // The notices of a channel's state, to be pushed once the lock is let go.
    QString statusnotice(const tstoredvideorequest& q, const tstoredvideochannel& c) const;
    void startdownload(tstoredvideochannel& c, double donefraction);
    // A new channel of a request, on its way (under the lock).
    tstoredvideochannel requestedchannel(std::uint8_t channel);
    void pushout(std::uint32_t userid, const QStringList& notices);

    QString fscratch;
    mutable std::mutex flock;
    std::vector<tstoredvideoasset> fassets;
    afile fonfile;
    apush fpush;
    aclock fclock;
    std::uint32_t fnextrequestref = 0, fnextdownloadref = 0;
    std::vector<tstoredvideorequest> fstore;
    QString fvideoaddress = QStringLiteral("127.0.0.1");
    quint16 fvideoport = 29400;
    int fpackages = 0;
};
