#pragma once
// The strip of "AV1" .. "AVn" channel buttons the asset panels and the live
// view pop up beside their video buttons. It serves three ways of choosing: a
// callback on every click, a callback that keeps the clicked channel, or a set
// of channels toggled as a bit mask that the host reads back.

#include "tracking/assetvideobuttons.h"

#include <QLabel>
#include <QList>
#include <QWidget>

#include <cstdint>
#include <functional>

// One flat channel button of the strip.
class tavselectbutton : public QLabel
{
public:
    using QLabel::QLabel;
    std::function<void(tavselectbutton* sender)> fonclick;
    // The face colour as a colour number (low byte red).
    std::uint32_t fface = 0;
    void setface(std::uint32_t colour);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TvideoAVselectframe : public QWidget, public avideochannelpicker
{
public:
    static constexpr std::uint32_t buttoncolour = 0x00F7F6F5;
    static constexpr std::uint32_t selectedcolour = 0x00CC7A00;

    explicit TvideoAVselectframe(QWidget* owner = nullptr);
    ~TvideoAVselectframe() override;

    QWidget* widget() override { return this; }
    void BuildSelector() override;
    void setselectbtns(std::uint8_t mask) override;
    void PanelClick(QObject* sender);

    int fbuttonwidth = 24;
    int fbuttonheight = 22;
    std::uint32_t fbuttoncolor = buttoncolour;
    std::uint32_t fselectcolor = selectedcolour;
    int ffontsize = 8;
    const QList<tavselectbutton*>& buttons() const { return fbuttonlist; }

private:
    bool stopping = false;
    QList<tavselectbutton*> fbuttonlist;
};

// Registers the picker with the asset panels' video buttons.
void registervideoavselectframe();
