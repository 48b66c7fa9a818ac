#pragma once
// The stored-video side of the service for the demonstration fleet: the video
// download manager's "SYSTEM" table set (SYSTEM_videorequests with a few
// requests of the fleet, owned by the user who asks) as a package on the side
// server, and the acknowledgement of new download requests and added channels.

#include "demohub/hubserver.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct tdemovehicle;
class tsideserver;

class tvideorequests {
public:
    // scratchfolder: where the package's source tables are made.
    tvideorequests(tsideserver& side, QString scratchfolder);
    // The video server the requests' files are on.
    void setvideoserver(const QString& address, quint16 port);

    // The answer to a request of a logged-on user when it is one of these; nullopt otherwise.
    std::optional<QStringList> answer(const thubserver::Received& r, std::uint32_t userid,
                                      const std::vector<tdemovehicle>& vehicles);

private:
    QString package(std::uint32_t userid, const std::vector<tdemovehicle>& vehicles);

    tsideserver& fside;
    QString fscratch;
    std::mutex flock;
    QMap<std::uint32_t, QString> ffiles;  // by user: the package on the side server
    QString fvideoaddress = QStringLiteral("127.0.0.1");
    quint16 fvideoport = 29400;
};
