#pragma once
// A row of channel buttons with fixed images (four, five or six shown): the
// video panel's replay channel and additional channel choices. The host hears
// of the click once the click handler has returned.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QToolButton;

// The picture of a channel 1..6 in the video image list; -1 for any other.
int videochannelimage(int channel);

class TVideoChannelSelectFrame : public QWidget
{
public:
    explicit TVideoChannelSelectFrame(QWidget* owner = nullptr);

    // 5 or 6 show that many buttons; any other number four.
    void setnochannels(int n);
    void channelclicked(QObject* sender);
    void executechannelclose();

    std::uint8_t SelectedChannel() const { return fselectchannel; }
    std::function<void(TVideoChannelSelectFrame* sender)> fchannelclosefunc; // OnClickEvent
    std::array<QToolButton*, 6> channel{};

private:
    std::uint8_t fselectchannel = 0;
};
