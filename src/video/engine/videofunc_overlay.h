#pragma once
// The on-screen data burnt into decoded pictures: composing the text from a
// position record (status with speed, g-forces, coordinates) and drawing
// mirror, logo and that text onto a picture. One drawer for every user: the
// stream players, the frame-to-image engine, the file player and the export.

#include "foundation/GISFunc.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>

class QImage;
struct apositionrecord;
struct astatusresultrecord;

enum zqtrackinfoposition : std::uint8_t {
    tiptopleft = 0,
    tiptopcenter = 1,
    tiptopright = 2,
    tipbottomleft = 3,
    tipbottomcenter = 4,
    tipbottomright = 5,
    tiplefttop = 6,
    tipleftbottom = 7,
    tiprighttop = 8,
    tiprightbottom = 9,
};

enum zqtrackinfoselect : std::uint8_t { tisstatus = 0, tislonglat = 1, tisgsensor = 2 };

// A set of zqtrackinfoselect: bit n is item n.
struct zqtrackinfoselectset
{
    std::uint8_t bits = 1u << tisstatus;
    constexpr zqtrackinfoselectset() = default;
    constexpr explicit zqtrackinfoselectset(std::uint8_t b) : bits(b) {}
    constexpr zqtrackinfoselectset(std::initializer_list<zqtrackinfoselect> items) : bits(0)
    {
        for (const auto i : items)
            bits = std::uint8_t(bits | (1u << i));
    }
    constexpr bool has(zqtrackinfoselect i) const { return (bits >> i) & 1u; }
    constexpr bool operator==(const zqtrackinfoselectset&) const = default;
};

// The owner's description of a position's status bytes.
using avideoprocessstatus = std::function<astatusresultrecord(const apositionrecord& positionrecord)>;

// The one-line value of a raw g-sensor reading (sign and magnitude, bit 15
// set = positive): "#0.00" with a blank in place of the sign when not negative.
QString getgsensorvalue(std::uint16_t raw);

// Composes the tagged on-screen text ("status", "speed", "gsensor", "longlat")
// of a record. Empty without a status procedure or when its result is not valid.
QString composetrackinfotext(const apositionrecord& record, const avideoprocessstatus& statusproc,
                             zqtrackinfoselectset items, tcoordformat coordformat, ameasureformat measureformat);

// Point size of the on-screen font for a picture width: round(width / 39).
int trackinfofontsize(int width);

struct avideooverlaysettings
{
    bool mirror = false;
    bool trackinfodisplay = false;
    zqtrackinfoposition position = tiprightbottom;
    QString statustext; // tagged, as composetrackinfotext makes it
    // The file player's logo; the images are the owner's (may be null).
    bool logodisplay = false;
    zqtrackinfoposition logoposition = tipbottomleft;
    const QImage* smalllogo = nullptr;
    const QImage* mediumlogo = nullptr;
    const QImage* largelogo = nullptr;
};

// Whether drawvideooverlay would change a picture with these settings.
bool overlaydraws(const avideooverlaysettings& settings);

// Failures of a drawing step: the step's text (e.g. "VideoEncodePreviewBitmap
// checkmaxlen : ") and the message. The picture keeps what was drawn so far.
using avideooverlayerror = std::function<void(const QString& step, const QString& message)>;

// Draws mirror, logo and text into picture (Format_RGB32 or ARGB32). stepname
// prefixes the failure texts ("VideoEncodePreviewBitmap" for the players and
// the image engine, "drawvideohook" for the file player).
void drawvideooverlay(QImage& picture, const avideooverlaysettings& settings, const QString& stepname = {},
                      const avideooverlayerror& errorproc = {});
