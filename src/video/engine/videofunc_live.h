#pragma once
// The live stream manager: every window that wants live video of an asset's
// channel at an I-frame limit registers here and shares the one stream object
// of that combination, made on first demand and stopped and freed when its
// last window leaves. Live positions decoded from the streams go on to the
// program's position store once per asset and position time.

#include "video/engine/videofunc_stream.h"

#include "data/dataservices.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

struct zqlivestreampositionclient
{
    std::uint16_t streamcount = 0;
    std::uint32_t lastposdate = 0;
};

class zqlivevideostreammanager : public adatalivestreammanager
{
public:
    explicit zqlivevideostreammanager(avideoerrorwrite errorproc);
    ~zqlivevideostreammanager() override;
    zqlivevideostreammanager(const zqlivevideostreammanager&) = delete;
    zqlivevideostreammanager& operator=(const zqlivevideostreammanager&) = delete;

    // asset as 8 upper-case hexadecimal digits, "_", channel, "_", limit.
    static QString streamkey(std::uint32_t passetid, std::uint8_t pchannel, std::uint16_t plimitediframe);

    // The shared stream of the key, or none after an error. Not started here:
    // the window's player starts it.
    zqvideostreamobj* registerlivestream(quintptr clienthandle, const zqvideostatusproc& pstatusproc,
                                         std::uint32_t passetid, const QString& punitid,
                                         const QString& pconnectaddress, const QString& pmac, std::uint8_t pchannel,
                                         std::uint16_t plimitediframe, const QString& pusername,
                                         const QString& puserorg, std::uint32_t puserid, const QString& phosts,
                                         std::uint16_t pportno, const QString& pscratchpath, const QString& pdllpath,
                                         const QString& pddltemppath);
    void deregisterlivestream(quintptr clienthandle, std::uint32_t passetid, std::uint8_t pchannel,
                              std::uint16_t plimitediframe);
    // The asset's video server is now at this address (fresh positions say
    // so): every stream of the asset goes on there (main thread).
    void movestreams(std::uint32_t passetid, const QString& phosts, std::uint16_t pportno);
    // The live position procedure of every stream made here (player threads).
    void sendliveGPSpositions(std::uint32_t passetid, std::uint32_t pdate, const QString& posrecord);

    // Where positions go: the data module sets the asset table manager's intake.
    void setlivepositionrxproc(std::function<void(const QString& position)> proc) override;
    // The position store saw the asset's video server move (its thread): the
    // streams are moved on the main thread.
    void videoaddresschanged(std::uint32_t passetid, const QString& phosts, std::uint16_t pportno) override;
    // Given to every stream made from now on.
    void setplayerfactory(avideoplayerfactory factory) { fplayerfactory = std::move(factory); }
    int streamreconnectdelayms = 30000;

    zqvideostreamobj* stream(const QString& key) const;
    std::size_t streams() const { return fstreams.size(); }
    zqlivestreampositionclient positionclient(std::uint32_t passetid) const;

private:
    void report(const QString& text, const std::exception* e) const;

    avideoerrorwrite ferrorproc;
    std::atomic<bool> fstopping{false};
    avideoplayerfactory fplayerfactory;
    std::map<QString, std::unique_ptr<zqvideostreamobj>> fstreams; // main thread only
    mutable std::mutex fpositionlock;
    std::map<std::uint32_t, zqlivestreampositionclient> fpositionclients;
    std::function<void(const QString& position)> LivePositionRXProc; // under fpositionlock
    // Gone with the manager: a move handed to the main thread finds it still there.
    std::shared_ptr<int> falive = std::make_shared<int>(0);
};

// The program's one manager, made by the main window at start.
extern zqlivevideostreammanager* livevideomanager;
