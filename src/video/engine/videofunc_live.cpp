/*
 * Hands shared live streams to windows and keeps count of those windows per asset.
 * registerlivestream finds or makes the stream under the key from streamkey; deregisterlivestream,
 * called with the same asset, channel and limit, undoes that. Positions flow back from the streams
 * through sendliveGPSpositions, which filters them by date before passing them on. The stream map
 * has no lock and belongs to the main thread, while the position counts and the receiving
 * procedure are shared between threads under fpositionlock. An address change from another thread
 * is therefore queued and reaches movestreams on the main thread.
 */
#include "video/engine/videofunc_live.h"

#include "platform/debuglog/debuglog.h"

#include <QCoreApplication>
#include <QMetaObject>

zqlivevideostreammanager* livevideomanager = nullptr;

zqlivevideostreammanager::zqlivevideostreammanager(avideoerrorwrite errorproc) : ferrorproc(std::move(errorproc)) {}

zqlivevideostreammanager::~zqlivevideostreammanager()
{
    // Set before anything is freed, so a position or address change that arrives during teardown
    // returns at its fstopping check.
    fstopping = true;
    try {
        // Emptied by hand because members are destroyed in reverse order of declaration:
        // fpositionlock would go before fstreams, although a stream's position callback takes that
        // lock.
        fstreams.clear(); // frees every stream object
    } catch (const std::exception& e) {
        report(QStringLiteral("zqlivevideostreammanager.destroy streams : ") + QString::fromUtf8(e.what()), &e);
    }
    try {
        std::lock_guard g(fpositionlock);
        fpositionclients.clear();
        LivePositionRXProc = {};
    } catch (const std::exception& e) {
        report(QStringLiteral("zqlivevideostreammanager.destroy positionclients : ") + QString::fromUtf8(e.what()), &e);
    }
}

// Lets nothing escape, because it is called from catch blocks and from the destructor, where a
// further exception would end the program.
void zqlivevideostreammanager::report(const QString& text, const std::exception* e) const
{
    if (!ferrorproc)
        return;
    try {
        ferrorproc(text, e);
    } catch (...) {
        // A failing error writer is ignored.
    }
}

QString zqlivevideostreammanager::streamkey(std::uint32_t passetid, std::uint8_t pchannel, std::uint16_t plimitediframe)
{
    // Asset 0x1A2B, channel 1 and limit 0 give "00001A2B_1_0". The channel goes in as the caller
    // counts it, not lowered by one as in the stream's Channel.
    return QStringLiteral("%1_%2_%3").arg(passetid, 8, 16, QLatin1Char('0')).toUpper().arg(pchannel).arg(plimitediframe);
}

zqvideostreamobj* zqlivevideostreammanager::registerlivestream(
    quintptr clienthandle, const zqvideostatusproc& pstatusproc, std::uint32_t passetid, const QString& punitid,
    const QString& pconnectaddress, const QString& pmac, std::uint8_t pchannel, std::uint16_t plimitediframe,
    const QString& pusername, const QString& puserorg, std::uint32_t puserid, const QString& phosts,
    std::uint16_t pportno, const QString& pscratchpath, const QString& pdllpath, const QString& pddltemppath)
{
    try {
        if (fstopping)
            return nullptr;
        const QString key = streamkey(passetid, pchannel, plimitediframe);
        // Hosts, user and paths count only when the stream is made. A later window with the same
        // key joins the stream as it is, and its values for these are ignored.
        auto it = fstreams.find(key);
        if (it == fstreams.end()) {
            vo::debuglog::message(QStringLiteral("New Stream Object Created [") + phosts + QStringLiteral("] : ") +
                                  QString::number(pportno));
            auto s = std::make_unique<zqvideostreamobj>(ferrorproc, pscratchpath, pdllpath, pddltemppath);
            if (fplayerfactory)
                s->setplayerfactory(fplayerfactory);
            s->reconnectdelayms = streamreconnectdelayms;
            s->AssetID = passetid;
            // Also for limited live: the I-frame limit tells the server and the player.
            s->VideoRequest = vcrlivevideo;
            // pchannel counts from 1 and Channel from 0, so channel 1 is stored as 0.
            s->Channel = std::uint8_t(pchannel - 1);
            s->LimitedIframe = plimitediframe;
            s->Hosts = phosts;
            s->Portno = pportno;
            s->MacAddress = pmac;
            s->DeviceID = punitid;
            s->DeviceConnectAddress = pconnectaddress;
            s->User = pusername;
            s->Org = puserorg;
            s->UserID = puserid;
            // The stream keeps a bare pointer to the manager here, so it must not outlive it.
            s->LivePositionRXProc = [this](std::uint32_t a, std::uint32_t d, const QString& p) {
                sendliveGPSpositions(a, d, p);
            };
            it = fstreams.emplace(key, std::move(s)).first;
        }
        zqvideostreamobj* stream = it->second.get();
        // The stream keeps a window once, however often it registers: so is it counted.
        const bool known = stream->hasdisplayclient(clienthandle);
        stream->registerdisplayclient(clienthandle, pstatusproc);
        // Asked again after registering, so that a window the stream did not take is not counted.
        const bool newclient = !known && stream->hasdisplayclient(clienthandle);
        vo::debuglog::value(QStringLiteral("Stream Clients"), qint64(stream->NoOfClients()));
        try {
            if (newclient) {
                std::lock_guard g(fpositionlock);
                // streamcount counts windows over all streams of the asset: two on channel 1 and
                // one on channel 2 make 3. The first window creates the entry, with lastposdate 0.
                fpositionclients[passetid].streamcount += 1;
            }
        } catch (const std::exception& e) {
            // A failed count is only reported; the window still gets its stream.
            report(QStringLiteral("zqlivevideostreammanager.registerlivestream registerpositionrecordclient : ") +
                       QString::fromUtf8(e.what()),
                   &e);
        }
        // A late window shows what the others show.
        if (stream->LastStatusCmd() != vscnocmd && pstatusproc) {
            auto proc = pstatusproc.proc;
            const QString status = stream->LastStatus();
            // Queued, so the window gets the status from its event loop after this call has
            // returned. The procedure and text are copied because the reference may be gone by
            // then.
            QMetaObject::invokeMethod(
                pstatusproc.context.data(), [proc, status] { proc(status); }, Qt::QueuedConnection);
        }
        // The manager keeps ownership: the pointer is good only until the last window of this key
        // deregisters.
        return stream;
    } catch (const std::exception& e) {
        report(QStringLiteral("zqlivevideostreammanager.registerlivestream : ") + QString::fromUtf8(e.what()), &e);
        return nullptr;
    }
}

void zqlivevideostreammanager::movestreams(std::uint32_t passetid, const QString& phosts, std::uint16_t pportno)
{
    try {
        if (fstopping)
            return;
        // Goes by AssetID and not by key, so all channels and limits of the asset move together.
        for (auto& [key, stream] : fstreams)
            if (stream && stream->AssetID == passetid)
                stream->moveserver(phosts, pportno);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqlivevideostreammanager.movestreams : ") + QString::fromUtf8(e.what()), &e);
    }
}

void zqlivevideostreammanager::videoaddresschanged(std::uint32_t passetid, const QString& phosts,
                                                   std::uint16_t pportno)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (fstopping || !app)
        return;
    // The queued call may run after the manager is gone. It holds only a weak reference and
    // touches this only if the lock succeeds.
    const std::weak_ptr<int> alive = falive;
    QMetaObject::invokeMethod(
        app,
        [this, alive, passetid, phosts, pportno] {
            if (alive.lock())
                movestreams(passetid, phosts, pportno);
        },
        Qt::QueuedConnection);
}

void zqlivevideostreammanager::deregisterlivestream(quintptr clienthandle, std::uint32_t passetid,
                                                    std::uint8_t pchannel, std::uint16_t plimitediframe)
{
    try {
        const auto it = fstreams.find(streamkey(passetid, pchannel, plimitediframe));
        if (it == fstreams.end())
            return;
        zqvideostreamobj* stream = it->second.get();
        // A window this stream does not show changes nothing.
        if (!stream->hasdisplayclient(clienthandle))
            return;
        try {
            std::lock_guard g(fpositionlock);
            auto pc = fpositionclients.find(passetid);
            if (pc != fpositionclients.end()) {
                // The entry goes with the asset's last window and takes lastposdate along, so a
                // later registration starts again from date 0.
                if (pc->second.streamcount <= 1)
                    fpositionclients.erase(pc);
                else
                    pc->second.streamcount -= 1;
            }
        } catch (const std::exception& e) {
            report(QStringLiteral("zqlivevideostreammanager.deregisterlivestream deregisterpositionrecordclient : ") +
                       QString::fromUtf8(e.what()),
                   &e);
        }
        stream->deregisterdisplayclient(clienthandle);
        if (stream->NoOfClients() == 0) {
            // Stopped while the object is still whole; the erase then frees it, and stream must
            // not be used afterwards.
            stream->stop();
            fstreams.erase(it);
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqlivevideostreammanager.deregisterlivestream : ") + QString::fromUtf8(e.what()), &e);
    }
}

void zqlivevideostreammanager::sendliveGPSpositions(std::uint32_t passetid, std::uint32_t pdate,
                                                    const QString& posrecord)
{
    try {
        if (fstopping)
            return;
        std::function<void(const QString&)> proc;
        {
            std::lock_guard g(fpositionlock);
            auto it = fpositionclients.find(passetid);
            if (it != fpositionclients.end()) {
                // Two streams of one asset can deliver the same position. After date 100, another
                // 100 or a 99 is dropped and 101 passes. An asset without an entry is not
                // filtered.
                if (pdate <= it->second.lastposdate)
                    return;
                it->second.lastposdate = pdate;
            }
            // Copied under the lock but called outside it: the receiver may call back into the
            // manager, and the mutex is not recursive. A call already under way can thus still
            // reach a procedure that was just replaced.
            proc = LivePositionRXProc;
        }
        if (proc)
            proc(posrecord);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqlivevideostreammanager.sendliveGPSpositions : ") + QString::fromUtf8(e.what()), &e);
    }
}

void zqlivevideostreammanager::setlivepositionrxproc(std::function<void(const QString& position)> proc)
{
    std::lock_guard g(fpositionlock);
    LivePositionRXProc = std::move(proc);
}

zqvideostreamobj* zqlivevideostreammanager::stream(const QString& key) const
{
    const auto it = fstreams.find(key);
    return it == fstreams.end() ? nullptr : it->second.get();
}

zqlivestreampositionclient zqlivevideostreammanager::positionclient(std::uint32_t passetid) const
{
    // Returns a copy taken under the lock; an asset without windows gives zeros.
    std::lock_guard g(fpositionlock);
    const auto it = fpositionclients.find(passetid);
    return it == fpositionclients.end() ? zqlivestreampositionclient{} : it->second;
}
