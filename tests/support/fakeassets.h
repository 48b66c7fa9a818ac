#pragma once
// The asset-table side of the service on a fake hub (demohub/assetservice.h) with
// the test's scripting: which requester gets which package, a refusal, or no
// answer at all; every request is recorded.

#include "demohub/assetservice.h"

#include <QMap>
#include <QPair>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class FakeHub;
class FakeSide;
class TClientCommsEngine;
class Tdatasystem;

class FakeAssetService {
public:
    // One request as the client sent it, its packed data unpacked.
    using Request = tassetrequest;

    // Joins the hub's answerer chain: takes message 20 "ASSETTABLE" and message 13,
    // passes the rest on.
    explicit FakeAssetService(FakeHub& hub);
    ~FakeAssetService();
    FakeAssetService(const FakeAssetService&) = delete;
    FakeAssetService& operator=(const FakeAssetService&) = delete;

    // The requester's tables are the file fileref on server (host:port).
    void setPackage(int type, quint32 id, const QString& server, const QString& fileref);
    // The requester's request is refused with this text.
    void setRefusal(int type, quint32 id, const QString& text);
    // Requesters with neither stay unanswered.

    std::vector<Request> requests() const;
    int count(const QString& dataid) const;

    // Message 16: one position message of an asset.
    void pushposition(const QString& message);
    // Message 34: the requester's position file fileref on server.
    void pushpositionfile(int type, quint32 id, const QString& server, const QString& fileref);

private:
    using key = QPair<int, quint32>;
    FakeHub& m_hub;
    int m_answerer = 0;
    mutable std::mutex m_lock;
    std::vector<Request> m_requests;
    QMap<key, QPair<QString, QString>> m_packages;
    QMap<key, QString> m_refusals;
};

// A position message of the asset: a valid fix at the point, status "03", on
// 1 July 2026 at 10:15.
QString fixmessage(std::uint32_t assetid, double longitude, double latitude);

// Makes the package of the organisation's tables from assets and groups (with
// scratch as the server's work file), serves it as "assets.zip" on side and names
// it the organisation's tables to the service.
void publishorgassets(FakeSide& side, FakeAssetService& service, const QString& scratch, quint32 org,
                      const std::vector<tpackageasset>& assets, const std::vector<tpackagegroup>& groups = {});

// Assets 1 to count of organisation org, described "Asset 001" on, each on device
// 500 + its id of type devtype.
std::vector<tpackageasset> numberedassets(int count, quint32 org, int devtype);

// A data module with its system database in folder, an engine logged on to the
// hub and the asset table manager over that engine; it is the running data
// module while open.
class tassetdatasession {
public:
    tassetdatasession();
    ~tassetdatasession();
    // False when the engine did not start or log on.
    bool open(FakeHub& hub, const QString& folder);
    // Frees the manager, the engine and the data module, in that order.
    void close();
    std::unique_ptr<Tdatasystem> ds;
    std::unique_ptr<TClientCommsEngine> engine;
};
