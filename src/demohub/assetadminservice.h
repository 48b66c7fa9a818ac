#pragma once
// The administrative side of the service for the asset panels as the hub
// speaks it: asset groups ("ADDEDITASSETGROUP" answered OK with the group's id,
// "DELETEASSETGROUP" without an answer), the comms-number look-ups
// ("IDENTIFYCOMMSASSET", "COMMSASSETHISTORY", text results) and the asset
// administration and link requests of the grid (OK). The groups it keeps go
// into the fleet's asset tables, so that a reload shows them.

#include "demohub/assetservice.h"
#include "demohub/hubserver.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

class adbpackager;
struct tdemovehicle;
namespace vo::db {
class Database;
}

class tassetadminservice
{
public:
    struct call
    {
        QString command; // two hexadecimal digits
        QString dataid;
        QString body; // the payload, unpacked
    };
    // One comms number and the asset it belongs to.
    struct number
    {
        QString commsno;
        std::uint32_t assetid = 0;
    };

    std::vector<tpackagegroup> groups() const;
    std::vector<call> calls() const;

    // The answer to one of these requests (nullopt for any other). changed is
    // set when the fleet's tables changed, so that packages are made anew.
    std::optional<QStringList> answer(const thubserver::Received& r, const std::vector<tdemovehicle>& fleet,
                                      const std::vector<number>& numbers, const QString& orgname, bool& changed);

private:
    mutable std::mutex flock;
    std::vector<tpackagegroup> fgroups;
    std::vector<call> fcalls;
    std::uint32_t fnextgroup = 1;
};

// Adds the groups as prefix + "_assetgroups" and "_assetgrouplinks" to a
// package being made from src. Throws std::exception on failure.
void addgrouptables(vo::db::Database& src, adbpackager& package, const QString& prefix,
                    const std::vector<tpackagegroup>& groups);
