#pragma once
// The video download manager's "SYSTEM" table set for the demonstration:
// SYSTEM_videorequests with the stored-video requests owned by the user who
// asks, taken from the hub's one store, as a package on the side server.

#include "demohub/hubserver.h"
#include "demohub/storedvideoservice.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class tsideserver;

class tvideorequests {
public:
    // scratchfolder: where the package's source tables are made; store: the
    // requests it lists.
    tvideorequests(tsideserver& side, QString scratchfolder, const tstoredvideoservice& store);

    // The answer to a request of a logged-on user when it is one of these; nullopt otherwise.
    std::optional<QStringList> answer(const thubserver::Received& r, std::uint32_t userid);

private:
    QString package(std::uint32_t userid);

    tsideserver& fside;
    QString fscratch;
    const tstoredvideoservice& fstore;
    std::mutex flock;
    int fpackages = 0;
};
