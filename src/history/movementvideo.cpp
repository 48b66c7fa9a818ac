/*
 * Turns a movement row into video periods, row commands, a stored-video picker and two connection
 * lights. rowvideoperiod gives the GMT period that a caller passes on to rowvideocommand, which
 * stores it in the button group and then starts the replay or download. newvideopicker fills a
 * container that the caller owns, and showconnectlights reads the asset's latest position and
 * passes both looks to setconnectled. The functions keep no state of their own; what they set
 * lives in the widgets they are given.
 */
#include "history/movementvideo.h"

#include "data/datafiles_positions.h"
#include "data/datasystem.h"
#include "foundation/flyingcontainer.h"
#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "video/recorded/videopickfrme.h"

#include <QLabel>
#include <QTimer>

avideoperiod rowvideoperiod(amovementobjtypes type, std::uint32_t start, std::uint32_t end)
{
    switch (type) {
    case motstarttrip: return videoperiodaround(start, 30, 300);
    case motendtrip: return videoperiodbetween(end, end, 270, 30);
    case motstationary:
    case motparked: return videoperiodbetween(start, end, 30, 30);
    default: return {};
    }
}

bool rowvideocommand(tassetvideobuttons* group, const ageneralinfoobj& command, const avideoperiod& gmtperiod)
{
    if (!group)
        return false;
    const bool replay = command.stringinfo.compare(QLatin1String("VIDEOREPLAY"), Qt::CaseInsensitive) == 0;
    const bool download = command.stringinfo.compare(QLatin1String("VIDEODOWNLOAD"), Qt::CaseInsensitive) == 0;
    if (!replay && !download)
        return false;
    // The group must hold the period before either command runs, in GMT and in local time. The
    // number is cut to its low byte: 0x102 becomes 2.
    group->setvideoperiods(gmtperiod, localvideoperiod(gmtperiod));
    const auto value = std::uint8_t(command.numberinfo & 0xFF);
    if (replay)
        QTimer::singleShot(0, group, [group, value] { group->replayvideo(value); });
    else
        group->downloadvideos(value);
    return true;
}

Tvideopickframe* newvideopicker(tflyingcontainer* container, vo::db::Database* db, const QString& tableref,
                                std::uint32_t assetid, std::uint32_t start, std::uint32_t end)
{
    // An open container is closed while it still holds its old content, so the new picker does not
    // go through that close.
    if (container->isVisible())
        container->closecontainer();
    auto* pick = new Tvideopickframe(container, db);
    pick->setObjectName(QStringLiteral("POP%1").arg(quintptr(pick) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper());
    avideopickinforecord r;
    r.tableref = tableref;
    r.assetid = assetid;
    r.starttime = start;
    r.endtime = end;
    pick->setrequestrecord(r);
    container->setcontrol(pick);
    container->adjustSize();
    return pick;
}

void setconnectled(QLabel* led, const QColor& colour, const QString& hint)
{
    // A new style sheet makes the light's style again: only a change is set.
    const QString sheet = QStringLiteral("background:%1;border:1px solid #808080;").arg(colour.name());
    if (led->styleSheet() != sheet)
        led->setStyleSheet(sheet);
    led->setProperty("colour", colour);
    led->setToolTip(hint);
}

bool showconnectlights(QLabel* trackled, QLabel* videoled, const zqassetdetailsrecord& asset, std::uint32_t assetid)
{
    auipositionrecord pos;
    try {
        if (datasystem && datasystem->AssetTableManager)
            pos = datasystem->AssetTableManager->getassetposition(assetid);
    } catch (...) {
        // Without the asset's position both lights show no connection.
        setconnectled(trackled, Qt::white, QString());
        setconnectled(videoled, Qt::white, QString());
        throw;
    }
    const auto state = [](std::uint32_t s, const QString& what) -> std::pair<QColor, QString> {
        switch (s) {
        case 1: return {QColor(0x00, 0xFF, 0x00), what + QStringLiteral(" Device Connected 3G")};
        case 2: return {QColor(0x00, 0x00, 0xFF), what + QStringLiteral(" Device Connected WIFI")};
        default: return {QColor(Qt::white), what + QStringLiteral(" Device Disconnected")};
        }
    };
    const auto track = state(pos.connected, QStringLiteral("Tracking"));
    setconnectled(trackled, track.first, track.second);
    if (asset.videodevice == 0) {
        // Without a recorder the video light repeats the tracking light, hint included, yet the
        // result is false even when the tracker is connected.
        setconnectled(videoled, track.first, track.second);
        return false;
    }
    // A recorder that is also the tracking device has one connection, so its state is read from
    // the tracking field.
    const std::uint32_t v = asset.videodevice == asset.device ? pos.connected : pos.videoconnected;
    const auto video = state(v, QStringLiteral("Video"));
    setconnectled(videoled, video.first, video.second);
    return v == 1 || v == 2;
}
