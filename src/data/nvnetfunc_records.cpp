// Field layouts of the MDVR and alarm tracker records, their defaults and the
// set-up pages built from them.

#include "data/nvnetfunc.h"
#include "data/recordimage.h"

#include "platform/codepage/codepage.h"

using namespace vo::data;

// ---------------------------------------------------------------- field layouts
// Offsets are those of the packed records the recorders speak.

template <class V> void describe(V& v, s_VMDVR_VideoEncodeRecord& r, int b)
{
    // The fields are packed without padding, so the 16-bit BitRate starts at the odd offset 3 and
    // the record takes 5 bytes. The visitor V decides what is done with a field; it gets the
    // offset and the member.
    v.u8(b + 0, r.Resolution);
    v.u8(b + 1, r.FrameRate);
    v.u8(b + 2, r.RateControl);
    v.u16(b + 3, r.BitRate);
}

// Three 5-byte encode records stand back to back at 0, 5 and 10, and audiorate closes the channel
// at 15, which makes 16 bytes. The video layouts below step from channel to channel by that size.
template <class V> void describe(V& v, s_VMDVR_VideoEncodechannel& r, int b)
{
    describe(v, r.livestream, b + 0);
    describe(v, r.HDDRecord, b + 5);
    describe(v, r.SDRecord, b + 10);
    v.u8(b + 15, r.audiorate);
}

template <class V> void describe(V& v, s_VMDVR_VideoEncode& r, int b)
{
    v.u8(b + 0, r.livevideoenabled);
    v.u8(b + 1, r.storevideoenabled);
    v.u8(b + 2, r.storeaudioenabled);
    v.u8(b + 3, r.liveaudioenabled);
    // The channels are separate members, so a table of pointers lets one loop place them. At 16
    // bytes a channel, av1 starts at 4 and av6 at 4 + 5 * 16 = 84.
    s_VMDVR_VideoEncodechannel* channels[] = {&r.av1, &r.av2, &r.av3, &r.av4, &r.av5, &r.av6};
    for (int i = 0; i < 6; ++i)
        describe(v, *channels[i], b + 4 + i * s_VMDVR_VideoEncodechannel::size);
    // 100 is 4 + 6 * 16, the end of the channels. The loop uses the size constant but this offset
    // is written out, so a change to the channel layout has to be made here as well.
    v.u8(b + 100, r.SDcardmode);
    v.u8(b + 101, r.videooutputmode);
    v.u8(b + 102, r.videooutchannel);
}

// The older layout has four channels. Its first 68 bytes match the present record, but its last
// three fields sit at 68 to 70, where the present one has the start of av5.
template <class V> void describe(V& v, s_VMDVR_VideoEncode_old& r, int b)
{
    v.u8(b + 0, r.livevideoenabled);
    v.u8(b + 1, r.storevideoenabled);
    v.u8(b + 2, r.storeaudioenabled);
    v.u8(b + 3, r.liveaudioenabled);
    s_VMDVR_VideoEncodechannel* channels[] = {&r.av1, &r.av2, &r.av3, &r.av4};
    for (int i = 0; i < 4; ++i)
        describe(v, *channels[i], b + 4 + i * s_VMDVR_VideoEncodechannel::size);
    v.u8(b + 68, r.SDcardmode);
    v.u8(b + 69, r.videooutputmode);
    v.u8(b + 70, r.videooutchannel);
}

// Here the 32-bit wakeupinterval starts at 10 and the record ends at 14. The present layout has
// AV5Timeout and AV6Timeout at 10 and 12, so it would read an old wakeupinterval as those two
// timeouts.
template <class V> void describe(V& v, s_VMDVR_power_old& r, int b)
{
    v.u16(b + 0, r.PowerOffDelay);
    v.u16(b + 2, r.AV1Timeout);
    v.u16(b + 4, r.AV2Timeout);
    v.u16(b + 6, r.AV3Timeout);
    v.u16(b + 8, r.AV4Timeout);
    v.u32(b + 10, r.wakeupinterval);
}

template <class V> void describe(V& v, s_VMDVR_Versions& r, int b)
{
    // A text takes a slot of four bytes in these layouts whatever its length, here and in the
    // records below.
    v.text(b + 0, r.hardware);
    v.text(b + 4, r.mcu);
    v.text(b + 8, r.kernel);
    v.text(b + 12, r.ramdisk);
    v.text(b + 16, r.software);
}

template <class V> void describe(V& v, s_VMDVR_power& r, int b)
{
    v.u16(b + 0, r.PowerOffDelay);
    v.u16(b + 2, r.AV1Timeout);
    v.u16(b + 4, r.AV2Timeout);
    v.u16(b + 6, r.AV3Timeout);
    v.u16(b + 8, r.AV4Timeout);
    v.u16(b + 10, r.AV5Timeout);
    v.u16(b + 12, r.AV6Timeout);
    v.u32(b + 14, r.wakeupinterval);
}

template <class V> void describe(V& v, s_VMDVR_system& r, int b)
{
    v.u32(b + 0, r.Heartbeat);
    v.u32(b + 4, r.ACKTimeout);
    v.u32(b + 8, r.ReportInterval);
}

template <class V> void describe(V& v, s_VMDVR_time& r, int b)
{
    v.u8(b + 0, r.TimeZone);
    v.u8(b + 1, r.synctype);
    v.text(b + 2, r.NTPServer);
    v.u16(b + 6, r.syncinterval);
}

template <class V> void describe(V& v, s_VMDVR_gsm& r, int b)
{
    v.u8(b + 0, r.enabled);
    v.text(b + 1, r.APN);
    v.text(b + 5, r.Username);
    v.text(b + 9, r.password);
}

template <class V> void describe(V& v, s_VMDVR_WIFI& r, int b)
{
    v.u8(b + 0, r.enabled);
    v.u8(b + 1, r.mode);
    v.text(b + 2, r.SSID);
    v.u8(b + 6, r.IPType);
    v.text(b + 7, r.IP);
    v.text(b + 11, r.Mask);
    v.u8(b + 15, r.EncryptMode);
    v.u8(b + 16, r.EncryptType);
    v.text(b + 17, r.ShareKey);
}

template <class V> void describe(V& v, s_VMDVR_Servers& r, int b)
{
    v.text(b + 0, r.gsmhost);
    v.u32(b + 4, r.gsmport);
    v.text(b + 8, r.wifihost);
    v.u32(b + 12, r.wifiport);
    v.text(b + 16, r.smsnumber);
}

// 32-bit and 16-bit values are mixed, so some 32-bit ones are not aligned: SpeedWarnDiff ends at
// 10 and drivetime starts right there. The last field ends at 36 + 2 = 38.
template <class V> void describe(V& v, s_VMDVR_tracking& r, int b)
{
    v.u32(b + 0, r.maxspeed);
    v.u32(b + 4, r.SpeedDuration);
    v.u16(b + 8, r.SpeedWarnDiff);
    v.u32(b + 10, r.drivetime);
    v.u32(b + 14, r.daydrivetime);
    v.u32(b + 18, r.resttime);
    v.u32(b + 22, r.parktime);
    v.u16(b + 26, r.drivewarndiff);
    v.u16(b + 28, r.excessidletime);
    v.u16(b + 30, r.harshbrakespeed);
    v.u16(b + 32, r.harshbraketime);
    v.u16(b + 34, r.illegalmoveradius);
    v.u16(b + 36, r.statuscritical);
}

template <class V> void describe(V& v, s_VMDVR_IO& r, int b)
{
    v.u8(b + 0, r.inputenable);
    v.u8(b + 1, r.inputtrigger);
    v.u8(b + 2, r.inputmode);
    v.u8(b + 3, r.inputcritical);
    v.u8(b + 4, r.outputtrigger);
    v.u8(b + 5, r.immobenabled);
    v.u16(b + 6, r.immobcutoff);
}

template <class V> void describe(V& v, s_VMDVR_GSensor& r, int b)
{
    v.u8(b + 0, r.lefttoright);
    v.u8(b + 1, r.fronttoback);
    v.u8(b + 2, r.toptobottom);
    v.u16(b + 3, r.harshbrake);
    v.u16(b + 5, r.harshacc);
    v.u16(b + 7, r.harshcorner);
    v.u16(b + 9, r.accident);
}

template <class V> void describe(V& v, s_VMDVR_Fuel& r, int b)
{
    v.u8(b + 0, r.fueladd1);
    v.u8(b + 1, r.fueladd2);
    v.u8(b + 2, r.fueladd3);
    v.u16(b + 3, r.fueldropamt);
}

// A base offset is the previous one plus the size of the record placed there: video 5 + 103 = 108,
// power 108 + 18 = 126, and so on to Fuel, which ends at 257 + 5 = 262. A field added to one part
// moves the parts after it, so their bases must be worked out again by hand.
template <class V> void describe(V& v, s_VMDVR_Parameters& r, int b)
{
    v.boolean(b + 0, r.errorflag);
    v.u32(b + 1, r.errorcode);
    describe(v, r.video, b + 5);
    describe(v, r.power, b + 108);
    describe(v, r.system, b + 126);
    describe(v, r.time, b + 138);
    describe(v, r.gsm, b + 146);
    describe(v, r.wifi, b + 159);
    describe(v, r.servers, b + 180);
    describe(v, r.tracking, b + 200);
    describe(v, r.IO, b + 238);
    describe(v, r.Gsensor, b + 246);
    describe(v, r.Fuel, b + 257);
}

template <class V> void describe(V& v, s_kelb_gprsalert& r, int b)
{
    v.u8(b + 0, r.SOSbtn);
    v.u8(b + 1, r.IGNLine);
    v.u8(b + 2, r.line3);
    v.u8(b + 3, r.line4);
    v.u8(b + 4, r.line5);
}

// The alert block takes bytes 7 to 11 and the texts start at 12. validdata is part of the layout,
// so it travels with the page; txt2kelbsetup replaces the value that arrives.
template <class V> void describe(V& v, s_kelb_parameters& r, int b)
{
    v.boolean(b + 0, r.validdata);
    v.u16(b + 1, r.IGN_ON_reportinterval);
    v.u16(b + 3, r.IGN_OFF_reportinterval);
    v.u16(b + 5, r.SpeedLimit);
    describe(v, r.GPRSAlert, b + 7);
    v.text(b + 12, r.APN);
    v.text(b + 16, r.Host);
    v.u16(b + 20, r.Port);
    v.text(b + 22, r.Version);
}

template <class V> void describe(V& v, a_VMDVR_VideoFrameHeader& r, int b)
{
    v.u16(b + 0, r.Frameno);
    v.u32(b + 2, r.FrameLen);
    v.u8(b + 6, r.Frametype);
    v.u64(b + 7, r.TimeMark);
}

// ---------------------------------------------------------------- byte forms

QByteArray recordimage(const a_VMDVR_VideoFrameHeader& r) { return recimage::packrecord(r); }

QByteArray recordimage(const s_VMDVR_Parameters& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_VideoEncode& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_power& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_system& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_tracking& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_IO& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_GSensor& r) { return recimage::packrecord(r); }
QByteArray recordimage(const s_VMDVR_Fuel& r) { return recimage::packrecord(r); }
// The records from here on have text fields and take the stream form. A page made this way has to
// be read with unstreamrecord, as the packed ones have to be read with the unpack calls.
QByteArray recordstream(const s_VMDVR_time& r) { return recimage::streamrecord(r); }
QByteArray recordstream(const s_VMDVR_gsm& r) { return recimage::streamrecord(r); }
QByteArray recordstream(const s_VMDVR_WIFI& r) { return recimage::streamrecord(r); }
QByteArray recordstream(const s_VMDVR_Servers& r) { return recimage::streamrecord(r); }
QByteArray recordstream(const s_kelb_parameters& r) { return recimage::streamrecord(r); }
QByteArray recordstream(const s_VMDVR_Versions& r) { return recimage::streamrecord(r); }

// ---------------------------------------------------------------- defaults

s_VMDVR_Parameters defaultVelmoraMDVRParameters()
{
    // The APN and the video hub host are site values, which aoptionsobj::readsitesettings hands
    // over through setrecordersitedefaults. They are asked for on every call and not kept here.
    const arecordersitedefaults site = recordersitedefaults();
    s_VMDVR_Parameters p;

    s_VMDVR_VideoEncode& v = p.video;
    v.livevideoenabled = 3;
    v.storevideoenabled = 3;
    v.storeaudioenabled = 0;
    v.liveaudioenabled = 0;
    for (s_VMDVR_VideoEncodechannel* c : {&v.av1, &v.av2, &v.av3, &v.av4, &v.av5, &v.av6}) {
        // The braces fill the members by their order of declaration, so reordering the struct
        // would change the meaning of these numbers while the code still compiles.
        c->livestream = {1, 15, 1, 250};
        c->HDDRecord = {0, 25, 1, 800};
        c->SDRecord = {1, 15, 1, 250};
        c->audiorate = 2;
    }
    v.SDcardmode = 2;
    v.videooutputmode = 0;
    v.videooutchannel = 1;

    p.power.PowerOffDelay = 1;
    p.power.wakeupinterval = 360;

    p.system = {60, 60, 60};

    p.time.TimeZone = 14;
    p.time.synctype = 0;
    p.time.syncinterval = 3600;

    p.gsm.enabled = 1;
    p.gsm.APN = site.apn;

    p.wifi.enabled = 0;
    p.wifi.mode = 0;
    p.wifi.IPType = 0;
    p.wifi.IP = QStringLiteral("192.168.10.192");
    p.wifi.Mask = QStringLiteral("255.255.255.0");
    p.wifi.EncryptMode = 2;
    p.wifi.EncryptType = 1;

    p.servers.gsmhost = site.videohubhost;
    p.servers.gsmport = 29410;
    p.servers.wifihost = QStringLiteral("192.168.10.100");
    p.servers.wifiport = 29410;

    s_VMDVR_tracking& t = p.tracking;
    t.maxspeed = 0;
    t.SpeedDuration = 10;
    t.SpeedWarnDiff = 5;
    t.resttime = 15;
    t.parktime = 60;
    t.drivewarndiff = 10;
    t.harshbraketime = 1;

    p.IO.immobcutoff = 60;

    p.Gsensor.lefttoright = 0;
    p.Gsensor.fronttoback = 1;
    p.Gsensor.toptobottom = 2;

    p.Fuel.fueladd1 = 255;
    p.Fuel.fueladd2 = 255;
    p.Fuel.fueladd3 = 255;
    p.Fuel.fueldropamt = 0;
    return p;
}

// ---------------------------------------------------------------- pages

QString velmoramdvrgrouppage(const s_VMDVR_Parameters& r, std::uint8_t group)
{
    // Number records are packed and records with texts are streamed, and extractvelmoramdvrdata
    // has the matching reader for the group. A group's form must be changed in both switches
    // together. An unknown group gives an empty page.
    QByteArray bytes;
    switch (group) {
    case velmoramdvr_paramgroup__video: bytes = recordimage(r.video); break;
    case velmoramdvr_paramgroup__power: bytes = recordimage(r.power); break;
    case velmoramdvr_paramgroup__system: bytes = recordimage(r.system); break;
    case velmoramdvr_paramgroup__time: bytes = recordstream(r.time); break;
    case velmoramdvr_paramgroup__gsm: bytes = recordstream(r.gsm); break;
    case velmoramdvr_paramgroup__wifi: bytes = recordstream(r.wifi); break;
    case velmoramdvr_paramgroup__servers: bytes = recordstream(r.servers); break;
    case velmoramdvr_paramgroup__tracking: bytes = recordimage(r.tracking); break;
    case velmoramdvr_paramgroup__io: bytes = recordimage(r.IO); break;
    case velmoramdvr_paramgroup__fuel: bytes = recordimage(r.Fuel); break;
    case velmoramdvr_paramgroup__gsensor: bytes = recordimage(r.Gsensor); break;
    default: return QString();
    }
    return vo::codepage::toText(bytes);
}

namespace {

// Lengths of the video and power pages in the recorders' older layouts.
constexpr int oldvideopagesize = s_VMDVR_VideoEncode_old::size;
constexpr int oldpowerpagesize = s_VMDVR_power_old::size;

// The work is done on copies and video is assigned at the end, so a page that does not unpack
// returns false and leaves the caller's record as it was.
bool readoldvideo(const QByteArray& bytes, s_VMDVR_VideoEncode& video)
{
    s_VMDVR_VideoEncode_old old;
    if (!recimage::unpackrecord(bytes, old))
        return false;
    // Over the defaults: channels 5 and 6 keep theirs.
    s_VMDVR_VideoEncode v = defaultVelmoraMDVRParameters().video;
    v.livevideoenabled = old.livevideoenabled;
    v.storevideoenabled = old.storevideoenabled;
    v.storeaudioenabled = old.storeaudioenabled;
    v.liveaudioenabled = old.liveaudioenabled;
    v.av1 = old.av1;
    v.av2 = old.av2;
    v.av3 = old.av3;
    v.av4 = old.av4;
    v.SDcardmode = old.SDcardmode;
    v.videooutputmode = old.videooutputmode;
    v.videooutchannel = old.videooutchannel;
    video = v;
    return true;
}

// Works like readoldvideo, except that the two timeouts the old page lacks become 0 and are not
// taken from the defaults.
bool readoldpower(const QByteArray& bytes, s_VMDVR_power& power)
{
    s_VMDVR_power_old old;
    if (!recimage::unpackrecord(bytes, old))
        return false;
    s_VMDVR_power p;
    p.PowerOffDelay = old.PowerOffDelay;
    p.AV1Timeout = old.AV1Timeout;
    p.AV2Timeout = old.AV2Timeout;
    p.AV3Timeout = old.AV3Timeout;
    p.AV4Timeout = old.AV4Timeout;
    p.AV5Timeout = 0;
    p.AV6Timeout = 0;
    p.wakeupinterval = old.wakeupinterval;
    power = p;
    return true;
}

} // namespace

// Reads one group's page into the matching member of params; the other groups, errorflag and
// errorcode are not touched. False means an unknown group or a page that its reader did not
// accept.
bool extractvelmoramdvrdata(std::uint8_t group, const QString& page, s_VMDVR_Parameters& params)
{
    const QByteArray bytes = vo::codepage::toBytes(page);
    switch (group) {
    case velmoramdvr_paramgroup__video:
        // An old page has 4 + 4 * 16 + 3 = 71 bytes, a present one 4 + 6 * 16 + 3 = 103. Without
        // this test the old SDcardmode at 68 would land in the resolution of av5's live stream.
        if (bytes.size() == oldvideopagesize)
            return readoldvideo(bytes, params.video);
        return recimage::unpackrecordfill(bytes, params.video);
    case velmoramdvr_paramgroup__power:
        if (bytes.size() == oldpowerpagesize)
            return readoldpower(bytes, params.power);
        return recimage::unpackrecordfill(bytes, params.power);
    case velmoramdvr_paramgroup__system: return recimage::unpackrecordfill(bytes, params.system);
    case velmoramdvr_paramgroup__time: return recimage::unstreamrecord(bytes, params.time);
    case velmoramdvr_paramgroup__gsm: return recimage::unstreamrecord(bytes, params.gsm);
    case velmoramdvr_paramgroup__wifi: return recimage::unstreamrecord(bytes, params.wifi);
    case velmoramdvr_paramgroup__servers: return recimage::unstreamrecord(bytes, params.servers);
    case velmoramdvr_paramgroup__tracking: return recimage::unpackrecordfill(bytes, params.tracking);
    case velmoramdvr_paramgroup__io: return recimage::unpackrecordfill(bytes, params.IO);
    case velmoramdvr_paramgroup__fuel: return recimage::unpackrecordfill(bytes, params.Fuel);
    case velmoramdvr_paramgroup__gsensor: return recimage::unpackrecordfill(bytes, params.Gsensor);
    default: return false;
    }
}

bool extractvelmoramdvrversions(const QString& page, s_VMDVR_Versions& versions)
{
    return recimage::unstreamrecord(vo::codepage::toBytes(page), versions);
}

bool txt2kelbsetup(const QString& page, s_kelb_parameters& params)
{
    // The flag is cleared before the reading, so a page that fails leaves the earlier fields in
    // place but marked as not valid.
    params.validdata = false;
    s_kelb_parameters fresh;
    if (!recimage::unstreamrecord(vo::codepage::toBytes(page), fresh))
        return false;
    // validdata was itself read from the page; a page that could be decoded counts as valid
    // whatever it said.
    fresh.validdata = true;
    params = fresh;
    return true;
}

// The reverse of txt2kelbsetup. validdata goes out as it stands, without being tested.
QString kelbpopulate(const s_kelb_parameters& params)
{
    return vo::codepage::toText(recordstream(params));
}
