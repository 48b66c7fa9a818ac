#include "comms/commsobject_frame.h"

#include "foundation/threadfunc.h"
#include "platform/codepage/codepage.h"

#include <chrono>
#include <vector>

namespace {

constexpr char kStartByte = 0x01;
constexpr char kEndByte = 0x02;

void appendHex(QByteArray& out, quint32 value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.append(hex[(value >> shift) & 0xF]);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

quint32 hexField(const char* text, int from, int count)
{
    quint32 v = 0;
    for (int i = from; i < from + count; ++i)
        v = (v << 4) | quint32(hexValue(text[i]));
    return v;
}

quint32 littleEndian32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

// Header (and extended length) of a frame with a known message number.
QByteArray buildHeader(qsizetype payloadSize, quint8 queueid, bool spool, quint16 msgno)
{
    if (payloadSize < 0 || quint64(payloadSize) > 0xFFFFFFFFull)
        throw std::length_error("payload too long for a frame");
    const bool extended = payloadSize > kFrameMaxShortPayload;
    QByteArray out;
    out.reserve(kFrameExtendedHeaderSize);
    out.append(kStartByte);
    out.append(extended ? '2' : '1');
    appendHex(out, queueid, 2);
    out.append(spool ? '1' : '0');
    if (extended)
        out.append("0004");
    else
        appendHex(out, quint32(payloadSize), 4);
    appendHex(out, msgno, 4);
    out.append(kEndByte);
    if (extended) {
        quint32 n = quint32(payloadSize);
        for (int i = 0; i < 4; ++i)
            out.append(char((n >> (8 * i)) & 0xFF));
    }
    return out;
}

template <typename Build>
QByteArray guarded(const char* label, const aframeerrorproc& errorproc, Build build)
{
    try {
        return build();
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(QString::fromLatin1(label) + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (errorproc)
            errorproc(QString::fromLatin1(label) + QStringLiteral("unknown error"));
    }
    return QByteArray();
}

bool waitUntil(int limitMs, const std::function<bool()>& done, bool sleepBetween)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (sleepBetween)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            std::this_thread::yield();
    }
    return true;
}

} // namespace

quint16 nextframemsgno(quint16 counter) { return counter == 65535 ? 1 : quint16(counter + 1); }

namespace {

// The next header with the counter advanced, plus the payload when withpayload.
QByteArray numberedframe(const char* label, const QByteArray& payload, bool withpayload, quint8 queueid,
                         bool spool, quint16& msgcounter, const aframeerrorproc& errorproc)
{
    return guarded(label, errorproc, [&] {
        const quint16 msgno = nextframemsgno(msgcounter);
        QByteArray frame = buildHeader(payload.size(), queueid, spool, msgno);
        msgcounter = msgno;
        return withpayload ? frame + payload : frame;
    });
}

} // namespace

QByteArray packageVelmoracommsmessage(const QString& payload, quint8 queueid, bool spool,
                                      quint16& msgcounter, const aframeerrorproc& errorproc)
{
    return numberedframe("packageVelmoracommsmessage (String) : ", vo::codepage::toBytes(payload), true, queueid,
                         spool, msgcounter, errorproc);
}

QByteArray packageVelmoracommsmessage(const QByteArray& payload, quint8 queueid, bool spool,
                                      quint16& msgcounter, const aframeerrorproc& errorproc)
{
    return numberedframe("packageVelmoracommsmessage (tbytes) : ", payload, true, queueid, spool, msgcounter,
                         errorproc);
}

QByteArray packageVelmoracommsheader(const QByteArray& payload, quint8 queueid, bool spool,
                                     quint16& msgcounter, const aframeerrorproc& errorproc)
{
    return numberedframe("packageVelmoracommsheader (tbytes) : ", payload, false, queueid, spool, msgcounter,
                         errorproc);
}

QByteArray packageVelmoracommsframe(const QByteArray& payload, quint8 queueid, bool spool, quint16 msgno)
{
    return guarded("packageVelmoracommsmessage (tbytes) : ", {}, [&] {
        return buildHeader(payload.size(), queueid, spool, msgno) + payload;
    });
}

int framepayloadoffset(const QByteArray& frame)
{
    return frame.size() > 1 && frame[1] == '1' ? kFrameHeaderSize : kFrameExtendedHeaderSize;
}

QByteArray framepayload(const QByteArray& frame) { return frame.mid(framepayloadoffset(frame)); }

QByteArray sharedbytes(const QByteArray& a, qsizetype pos, qsizetype n)
{
    if (pos < 0 || pos > a.size())
        return {};
    if (n < 0 || n > a.size() - pos)
        n = a.size() - pos;
    QByteArray::DataPointer whole(const_cast<QByteArray&>(a).data_ptr());
    if (!whole.d_ptr() || n == 0)
        return a.mid(pos, n);
    whole.ptr += pos;
    whole.size = n;
    return QByteArray(std::move(whole));
}

// ---------------------------------------------------------------------------------

zqVelmoraServicePacketDecoder::zqVelmoraServicePacketDecoder(acommserrorproc perrorproc,
                                                             apacketproc packetproc, apassendproc passend,
                                                             bool oncallersthread)
    : errorproc(std::move(perrorproc)), fpacketcallback(std::move(packetproc)), fpassend(std::move(passend)),
      foncallersthread(oncallersthread)
{
    if (foncallersthread)
        return;
    try {
        readtrigger = std::make_unique<ttriggerthread>([this](QObject*) { processpacketqueue(); });
        readtrigger->setSkipFirstExecute(true);
        readtrigger->Start();
        readtrigger->waitforready();
    } catch (const std::exception& e) {
        report(QStringLiteral("zqVelmoraServicePacketDecoder.create : ") + QString::fromLocal8Bit(e.what()), e);
    }
}

zqVelmoraServicePacketDecoder::~zqVelmoraServicePacketDecoder()
{
    stopping = true;
    if (readtrigger) {
        readtrigger->setPause(true);
        readtrigger->waitfornotbusy();
        readtrigger->terminate();
        // Destroying the worker joins it: a packet procedure still running finishes
        // before anything it may use is freed.
        readtrigger.reset();
    }
    std::lock_guard lock(packetqlock);
    packetqueue.clear();
}

void zqVelmoraServicePacketDecoder::report(const QString& text, const std::exception& e) const
{
    if (!errorproc)
        return;
    try {
        errorproc(text, e);
    } catch (...) {
    }
}

void zqVelmoraServicePacketDecoder::setPaused(bool value)
{
    fpaused = value;
    if (!value)
        trigger();  // frames that arrived while paused are not left waiting
}

QByteArray zqVelmoraServicePacketDecoder::ResponseMessage() const
{
    std::lock_guard lock(fieldlock);
    return freceivedpacket;
}

QString zqVelmoraServicePacketDecoder::IDVal() const
{
    std::lock_guard lock(fieldlock);
    return fidval;
}

void zqVelmoraServicePacketDecoder::setIDVal(const QString& value)
{
    std::lock_guard lock(fieldlock);
    fidval = value;
}

int zqVelmoraServicePacketDecoder::queuedframes() const
{
    std::lock_guard lock(packetqlock);
    return int(packetqueue.size());
}

void zqVelmoraServicePacketDecoder::clearframestate()
{
    stage = Stage::Search;
    currheader.clear();
    currpacket.clear();
    currpacketsize = 0;
    extendedneeded = 0;
}

void zqVelmoraServicePacketDecoder::addtobuffer(const QByteArray& data)
{
    if (stopping || fpaused || data.isEmpty())
        return;
    try {
        reassemble(data);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqVelmoraServicePacketDecoder.addtobuffer [") + IDVal() + QStringLiteral("] : ") +
                   QString::fromLocal8Bit(e.what()),
               e);
    }
    // Also the frames a pause left queued before: none is handed on out of order.
    if (foncallersthread)
        processpacketqueue();
}

void zqVelmoraServicePacketDecoder::reassemble(const QByteArray& data)
{
    // The frames completed by this call go to the delivery thread together, under
    // one lock and with one wake-up, also when the call ends by an exception.
    struct Completed {
        zqVelmoraServicePacketDecoder& d;
        std::vector<QByteArray> frames;
        quint64 gen;
        explicit Completed(zqVelmoraServicePacketDecoder& dec) : d(dec)
        {
            std::lock_guard lock(d.packetqlock);
            gen = d.generation;
        }
        ~Completed()
        {
            if (frames.empty())
                return;
            {
                std::lock_guard lock(d.packetqlock);
                // A reset during the call has dropped what was received before it.
                if (gen != d.generation)
                    return;
                for (QByteArray& f : frames)
                    d.packetqueue.push_back(std::move(f));
            }
            if (d.foncallersthread)
                return; // addtobuffer hands them on once this call is over
            try {
                d.trigger();
            } catch (...) {
            }
        }
    } completed(*this);

    // Bytes of a discarded header after its start byte are searched again before the
    // rest of the input, so a frame that began inside a broken header is not lost.
    // Resuming only after all the bytes read for the broken header would drop the
    // frame behind any stray 0x01 less than 14 bytes before it (noise, the tail of
    // a cut frame) or starting inside a broken header; searching again from the
    // byte after the start byte keeps those frames.
    QByteArray replay;
    qsizetype rpos = 0;
    qsizetype pos = 0;
    auto available = [&] { return (replay.size() - rpos) + (data.size() - pos); };
    auto nextByte = [&]() -> char { return rpos < replay.size() ? replay[rpos++] : data[pos++]; };
    // Room for n more bytes of the frame being read: grows by doubling, never past
    // the frame's announced size nor much past the bytes that have arrived.
    auto makeRoom = [&](QByteArray& target, qsizetype n) {
        const qsizetype need = target.size() + n;
        if (target.capacity() >= need)
            return;
        const quint64 grown = qMax<quint64>(quint64(need), quint64(target.capacity()) * 2);
        target.reserve(qsizetype(qMax<quint64>(quint64(need), qMin<quint64>(grown, currpacketsize))));
    };
    // Appends up to n bytes to target in blocks; returns how many were taken.
    auto take = [&](QByteArray& target, qsizetype n) {
        makeRoom(target, qMin(n, available()));
        qsizetype done = 0;
        if (rpos < replay.size()) {
            qsizetype k = qMin(n, replay.size() - rpos);
            target.append(replay.constData() + rpos, k);
            rpos += k;
            done += k;
        }
        if (done < n && pos < data.size()) {
            qsizetype k = qMin(n - done, data.size() - pos);
            target.append(data.constData() + pos, k);
            pos += k;
            done += k;
        }
        return done;
    };
    auto discardHeader = [&] {
        QByteArray rest = currheader.mid(1) + replay.mid(rpos);
        replay = rest;
        rpos = 0;
        currheader.clear();
        stage = Stage::Search;
    };
    auto openPacket = [&] {
        currpacket.clear();
        const qsizetype start = qsizetype(qMin<quint64>(currpacketsize, quint64(currheader.size() + available())));
        currpacket.reserve(qMax(start, currheader.size()));
        currpacket.append(currheader);
        currheader.clear();
        stage = Stage::Payload;
    };
    // A payload over the limit is not waited for: its header goes, nothing of it is
    // held, and the bytes after the header are searched for the next frame.
    auto withinLimit = [&](quint64 payloadLength) {
        const quint64 limit = fmaxpayload;
        if (payloadLength <= limit)
            return true;
        const QString msg = QStringLiteral("frame of %1 payload bytes refused, the limit is %2")
                                .arg(payloadLength)
                                .arg(limit);
        clearframestate();
        currheader.squeeze();
        currpacket.squeeze();
        report(QStringLiteral("zqVelmoraServicePacketDecoder.addtobuffer [") + IDVal() + QStringLiteral("] : ") + msg,
               std::length_error(msg.toStdString()));
        return false;
    };
    // The fields of a whole 14-byte header; false when it is not one (an end byte
    // before its place, none at its place, or a field that is not hexadecimal).
    quint32 headerLength = 0;
    auto readHeader = [&](const char* h) {
        for (int i = 1; i < kFrameHeaderSize - 1; ++i)
            if (hexValue(h[i]) < 0)
                return false;
        if (h[kFrameHeaderSize - 1] != kEndByte)
            return false;
        currpacketversion = quint8(hexField(h, 1, 1));
        currpacketQueueID = quint16(hexField(h, 2, 2));
        currpacketSpoolmsg = h[4] == '1';
        headerLength = hexField(h, 5, 4);
        currpacketmsgno = quint16(hexField(h, 9, 4));
        currpacketsize = quint64(kFrameHeaderSize) + headerLength;
        return true;
    };
    // What follows a whole header: a version-1 payload, or the extended length.
    auto headerRead = [&] {
        if (currpacketversion == 1) {
            if (withinLimit(headerLength))
                openPacket();
        } else {
            extendedneeded = qsizetype(kFrameHeaderSize) + headerLength;
            stage = Stage::ExtendedLength;
        }
    };

    // A stage that can finish without further input (an empty payload) runs once more.
    auto completeWithoutInput = [&] {
        return (stage == Stage::Payload && quint64(currpacket.size()) >= currpacketsize) ||
               (stage == Stage::ExtendedLength && currheader.size() >= extendedneeded);
    };
    while (available() > 0 || completeWithoutInput()) {
        switch (stage) {
        case Stage::Search: {
            if (rpos < replay.size()) {
                if (nextByte() == kStartByte) {
                    currheader = QByteArray(1, kStartByte);
                    stage = Stage::Header;
                }
                break;
            }
            qsizetype at = data.indexOf(kStartByte, pos);
            if (at < 0) {
                pos = data.size();
                break;
            }
            pos = at + 1;
            if (data.size() - at < kFrameHeaderSize) {
                // A header cut by the end of this input goes on byte by byte.
                currheader = QByteArray(1, kStartByte);
                stage = Stage::Header;
                break;
            }
            // A whole header in the input is checked where it lies; a broken one is
            // left behind its start byte, as the byte-wise path does.
            const char* h = data.constData() + at;
            if (!readHeader(h))
                break;
            pos = at + kFrameHeaderSize;
            if (currpacketversion == 1 && currpacketsize <= quint64(data.size() - at) &&
                headerLength <= fmaxpayload) {
                // The whole frame is here: no reassembly. Handed on before
                // this call returns, it shares the read's bytes; queued for
                // the decoder's thread, it is a copy, so that a frame kept
                // long does not hold a whole read.
                completed.frames.push_back(foncallersthread ? sharedbytes(data, at, qsizetype(currpacketsize))
                                                            : data.mid(at, qsizetype(currpacketsize)));
                pos = at + qsizetype(currpacketsize);
                currpacketsize = 0;
                break;
            }
            currheader.clear();
            currheader.append(h, kFrameHeaderSize);
            headerRead();
            break;
        }
        case Stage::Header: {
            char c = nextByte();
            currheader.append(c);
            if (currheader.size() < kFrameHeaderSize) {
                if (c == kEndByte)
                    discardHeader();
                break;
            }
            if (!readHeader(currheader.constData())) {
                discardHeader();
                break;
            }
            headerRead();
            break;
        }
        case Stage::ExtendedLength: {
            if (currheader.size() < extendedneeded)
                take(currheader, extendedneeded - currheader.size());
            if (currheader.size() >= extendedneeded) {
                const quint32 payloadLength = littleEndian32(currheader.constData() + currheader.size() - 4);
                currpacketsize = quint64(kFrameExtendedHeaderSize) + payloadLength;
                if (withinLimit(payloadLength))
                    openPacket();
            }
            break;
        }
        case Stage::Payload: {
            const quint64 held = quint64(currpacket.size());
            if (held < currpacketsize)
                take(currpacket, qsizetype(qMin<quint64>(currpacketsize - held, quint64(available()))));
            if (quint64(currpacket.size()) >= currpacketsize) {
                completed.frames.push_back(std::move(currpacket));
                currpacket = QByteArray();
                clearframestate();
            }
            break;
        }
        }
    }
}

void zqVelmoraServicePacketDecoder::resetbuffer()
{
    if (stopping)
        return;
    try {
        if (readtrigger)
            readtrigger->setPause(true);
        {
            std::lock_guard lock(packetqlock);
            packetqueue.clear();
            ++generation;
        }
        clearframestate();
        if (readtrigger)
            readtrigger->setPause(false);
    } catch (const std::exception& e) {
        report(QStringLiteral("zqVelmoraServicePacketDecoder.resetbuffer : ") + QString::fromLocal8Bit(e.what()), e);
    }
}

void zqVelmoraServicePacketDecoder::trigger()
{
    if (readtrigger)
        readtrigger->trigger();
}

void zqVelmoraServicePacketDecoder::processpacketqueue()
{
    if (stopping || fpaused)
        return;
    fbufferbusy = true;
    bool delivered = false;
    try {
        size_t n = 0;
        {
            std::lock_guard lock(packetqlock);
            n = packetqueue.size();
        }
        for (size_t i = 0; i < n && !stopping && !fpaused; ++i) {
            QByteArray frame;
            quint64 gen = 0;
            {
                std::lock_guard lock(packetqlock);
                if (packetqueue.empty())
                    break;
                frame = packetqueue.front();
                gen = generation;
            }
            if (fsinglepacketmode) {
                try {
                    if (!fpacketreceived) {
                        {
                            std::lock_guard lock(fieldlock);
                            freceivedpacket = framepayload(frame);
                        }
                        fpacketreceived = true;
                    }
                } catch (const std::exception& e) {
                    report(QStringLiteral("zqVelmoraServicePacketDecoder.processpacketqueue Single Response Routine : ") +
                               QString::fromLocal8Bit(e.what()),
                           e);
                }
            } else if (fpacketcallback) {
                delivered = true;
                fbusy = true;
                try {
                    fpacketcallback(frame);
                } catch (const std::exception& e) {
                    report(QStringLiteral("zqVelmoraServicePacketDecoder.processpacketqueue Process Packet Routine : ") +
                               QString::fromLocal8Bit(e.what()),
                           e);
                } catch (...) {
                    const std::runtime_error unknown("unknown error");
                    report(QStringLiteral("zqVelmoraServicePacketDecoder.processpacketqueue Process Packet Routine : unknown error"),
                           unknown);
                }
                fbusy = false;
            }
            std::lock_guard lock(packetqlock);
            // A reset while the frame was delivered has already dropped it.
            if (gen == generation && !packetqueue.empty())
                packetqueue.pop_front();
        }
    } catch (const std::exception& e) {
        report(QStringLiteral("zqVelmoraServicePacketDecoder.performpacketanalysis : ") + QString::fromLocal8Bit(e.what()), e);
    }
    // Also after a pass cut short: what the owner holds of it is not left waiting.
    if (delivered && fpassend) {
        try {
            fpassend();
        } catch (const std::exception& e) {
            report(QStringLiteral("zqVelmoraServicePacketDecoder.processpacketqueue Pass End Routine : ") +
                       QString::fromLocal8Bit(e.what()),
                   e);
        } catch (...) {
            const std::runtime_error unknown("unknown error");
            report(QStringLiteral("zqVelmoraServicePacketDecoder.processpacketqueue Pass End Routine : unknown error"),
                   unknown);
        }
    }
    fbufferbusy = false;
}

bool zqVelmoraServicePacketDecoder::waitfornotbusy()
{
    return waitUntil(waitlimitms, [this] { return !fbusy; }, false);
}

bool zqVelmoraServicePacketDecoder::waitforemptyqueue()
{
    return waitUntil(waitlimitms, [this] { return queuedframes() == 0; }, false);
}

bool zqVelmoraServicePacketDecoder::waitfornotbufferbusy()
{
    return waitUntil(waitlimitms, [this] { return !fbufferbusy; }, true);
}
