#pragma once
// Hub wire frame: a 14-byte text header (0x01, version, queue id, spool flag, length,
// message number, 0x02), a 4-byte little-endian length after it for payloads over
// 65535 bytes (version 2), then the payload. The builders and the reassembler of one
// connection's byte stream.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class ttriggerthread;

// Error procedure of the communications objects: a text and the exception behind it.
using acommserrorproc = std::function<void(const QString& textstr, const std::exception& e)>;
// Error procedure of the frame builders: one text.
using aframeerrorproc = std::function<void(const QString& text)>;

inline constexpr int kFrameHeaderSize = 14;
inline constexpr int kFrameExtendedHeaderSize = 18;
inline constexpr qsizetype kFrameMaxShortPayload = 65535;
// The largest payload a decoder accepts unless its connection sets another limit:
// the hub's replies stay far below it (files travel over the side connections).
inline constexpr quint64 kFrameDefaultMaxPayload = 256ull * 1024 * 1024;

// The next message number: 65535 becomes 1, any other value increases by 1.
quint16 nextframemsgno(quint16 counter);

// A whole frame; the text is sent as Windows-1252 bytes. Empty on failure.
QByteArray packageVelmoracommsmessage(const QString& payload, quint8 queueid, bool spool,
                                      quint16& msgcounter, const aframeerrorproc& errorproc = {});
QByteArray packageVelmoracommsmessage(const QByteArray& payload, quint8 queueid, bool spool,
                                      quint16& msgcounter, const aframeerrorproc& errorproc = {});
// The header alone (with the extended length for a long payload), for senders that
// write a large payload separately.
QByteArray packageVelmoracommsheader(const QByteArray& payload, quint8 queueid, bool spool,
                                     quint16& msgcounter, const aframeerrorproc& errorproc = {});
// The same header with a given message number, for rebuilding a queued frame.
QByteArray packageVelmoracommsframe(const QByteArray& payload, quint8 queueid, bool spool,
                                    quint16 msgno);

// Where the payload of a received frame starts: 14 for version 1, else 18.
int framepayloadoffset(const QByteArray& frame);
// The payload of a received frame.
QByteArray framepayload(const QByteArray& frame);
// n bytes of a from pos (all from pos when n is negative or runs past the
// end), sharing a's buffer rather than copying them; a holder that changes
// them gets a copy of its own; bytes that are no buffer of their own (raw data)
// are copied. Empty when pos is outside a.
QByteArray sharedbytes(const QByteArray& a, qsizetype pos, qsizetype n = -1);

// Reassembles one connection's byte stream into whole frames and hands them, in
// arrival order and one at a time, to the packet procedure on a thread of its own.
// addtobuffer belongs to the connection's thread; everything else may be called from
// any thread.
class zqVelmoraServicePacketDecoder {
public:
    // The packet procedure gets one complete frame, header included.
    using apacketproc = std::function<void(const QByteArray& frame)>;
    // Runs on the delivery thread after a pass has handed on the frames that
    // were waiting (those of one read, or of several when reads came faster).
    using apassendproc = std::function<void()>;

    // oncallersthread: the frames that addtobuffer completes are handed on by
    // its caller's thread before it returns, and the decoder has no thread of
    // its own; otherwise its own thread hands them on.
    zqVelmoraServicePacketDecoder(acommserrorproc errorproc, apacketproc packetproc, apassendproc passend = {},
                                  bool oncallersthread = false);
    ~zqVelmoraServicePacketDecoder();
    zqVelmoraServicePacketDecoder(const zqVelmoraServicePacketDecoder&) = delete;
    zqVelmoraServicePacketDecoder& operator=(const zqVelmoraServicePacketDecoder&) = delete;

    void addtobuffer(const QByteArray& data);
    void resetbuffer();

    bool waitfornotbusy();
    bool waitforemptyqueue();
    bool waitfornotbufferbusy();

    bool Paused() const { return fpaused; }
    void setPaused(bool value);
    bool SingleResponsePacket() const { return fsinglepacketmode; }
    void setSingleResponsePacket(bool value) { fsinglepacketmode = value; }
    bool ResponseReceived() const { return fpacketreceived; }
    QByteArray ResponseMessage() const;
    QString IDVal() const;
    void setIDVal(const QString& value);

    // Frames complete and not yet delivered.
    int queuedframes() const;

    // A frame announcing a longer payload is refused: the bytes held for it are
    // dropped, the refusal reported, and the search resumes at the next start byte.
    quint64 maxpayloadsize() const { return fmaxpayload; }
    void setmaxpayloadsize(quint64 value) { fmaxpayload = value; }
    // Memory held for the frame being read (header and packet buffers); connection's
    // thread only, like addtobuffer.
    qsizetype heldbytes() const { return currheader.capacity() + currpacket.capacity(); }

    bool debugflag = false;
    int waitlimitms = 10000;

private:
    enum class Stage { Search, Header, ExtendedLength, Payload };

    void processpacketqueue();
    void reassemble(const QByteArray& data);
    void clearframestate();
    void report(const QString& text, const std::exception& e) const;

    acommserrorproc errorproc;
    apacketproc fpacketcallback;
    apassendproc fpassend;
    const bool foncallersthread;

    // Reassembly state, owned by the connection's thread.
    Stage stage = Stage::Search;
    QByteArray currheader;
    QByteArray currpacket;
    quint8 currpacketversion = 0;
    quint16 currpacketQueueID = 0;
    bool currpacketSpoolmsg = false;
    quint16 currpacketmsgno = 0;
    // Expected size of the whole frame; 64 bits so that a hostile extended length
    // cannot wrap around to a small size.
    quint64 currpacketsize = 0;
    qsizetype extendedneeded = 0;

    mutable std::mutex packetqlock;
    std::deque<QByteArray> packetqueue;
    void trigger();
    quint64 generation = 0;   // guarded by packetqlock; advanced by every reset
    // The processing thread: woken by each complete frame, triggers coalesce.
    std::unique_ptr<ttriggerthread> readtrigger;

    std::atomic<quint64> fmaxpayload{kFrameDefaultMaxPayload};
    std::atomic<bool> stopping{false};
    std::atomic<bool> fpaused{false};
    std::atomic<bool> fbusy{false};
    std::atomic<bool> fbufferbusy{false};
    std::atomic<bool> fsinglepacketmode{false};
    std::atomic<bool> fpacketreceived{false};
    mutable std::mutex fieldlock;
    QByteArray freceivedpacket;
    QString fidval = QStringLiteral("?");
};
