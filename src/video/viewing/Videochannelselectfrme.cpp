/*
 * Offers six channel buttons and reports the one clicked. All six are always created;
 * setnochannels only changes the width of the frame, so surplus buttons lie beyond its right edge.
 * A click stores the channel number, then queues executechannelclose, from which the host's
 * callback reads it through SelectedChannel.
 */
#include "video/viewing/Videochannelselectfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/imagelist.h"

#include <QMetaObject>
#include <QPointer>
#include <QToolButton>

namespace {

void channelselectfault(const char* method, const std::exception& e)
{
    logfaults(QStringLiteral("TVideoChannelSelectFrame.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

// Left edges of the 26 pixel wide buttons, in channel order; the gaps let setnochannels cut the
// row between two buttons.
constexpr std::array<int, 6> channelselectlefts{1, 30, 58, 86, 114, 142};

} // namespace

// The picture of a channel 1..6 in the video image list (the last two are
// kept apart from the first four there); -1 for any other channel.
int videochannelimage(int channel)
{
    static constexpr std::array<int, 6> images{0, 1, 2, 3, 14, 15};
    // The range check comes before the index is formed: channel 5 reads index 4 and gives picture
    // 14, while 0 or 7 gives -1.
    return channel >= 1 && channel <= 6 ? images[std::size_t(channel - 1)] : -1;
}

TVideoChannelSelectFrame::TVideoChannelSelectFrame(QWidget* owner) : QWidget(owner)
{
    try {
        setObjectName(QStringLiteral("VideoChannelSelectFrame"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        for (std::size_t i = 0; i < channel.size(); ++i) {
            auto* b = new QToolButton(this);
            b->setObjectName(QStringLiteral("channel") + QString::number(i + 1));
            b->setAutoRaise(true);
            b->setGeometry(channelselectlefts[i], 0, 26, 25);
            // Without the data module or its image list the buttons show their numbers, so the
            // choice stays usable.
            if (datasystem && datasystem->videoimages)
                b->setIcon(datasystem->videoimages->icon(videochannelimage(int(i) + 1)));
            else
                b->setText(QString::number(i + 1));
            connect(b, &QToolButton::clicked, this, [this, b] { channelclicked(b); });
            channel[i] = b;
        }
        // Needs the filled channel array, as the width is taken from a button's geometry.
        setnochannels(4);
    } catch (const std::exception& e) {
        channelselectfault("Create", e);
    }
}

void TVideoChannelSelectFrame::setnochannels(int n)
{
    try {
        // Index of the last visible button. For four it ends at 111, so the frame is 113 wide and
        // the fifth button, at 114, falls outside.
        const std::size_t last = n == 5 ? 4 : n == 6 ? 5 : 3;
        setFixedSize(channel[last]->geometry().right() + 2, 25);
    } catch (const std::exception& e) {
        channelselectfault("setnochannels", e);
    }
}

void TVideoChannelSelectFrame::channelclicked(QObject* sender)
{
    try {
        // A sender that is none of the buttons leaves 0, no channel, and the callback still runs.
        fselectchannel = 0;
        for (std::size_t i = 0; i < channel.size(); ++i)
            if (channel[i] == sender)
                fselectchannel = std::uint8_t(i + 1);
        // The host closes the pop-up holding this frame: not from inside its click.
        QMetaObject::invokeMethod(this, [this] { executechannelclose(); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        channelselectfault("channelclicked", e);
    }
}

void TVideoChannelSelectFrame::executechannelclose()
{
    // Runs from the event loop with this frame as context, so Qt drops the queued call if the
    // frame is destroyed first.
    try {
        if (fchannelclosefunc)
            fchannelclosefunc(this);
    } catch (const std::exception& e) {
        channelselectfault("executechannelclose", e);
    }
}
