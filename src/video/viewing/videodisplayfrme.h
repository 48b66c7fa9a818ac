#pragma once
// The live video of one asset's first four channels as a two-by-two grid of
// simple video panels, one button per channel to start, pause and resume it,
// a button that stops them all, and a full-size panel that takes over the
// frame when a channel is double-clicked. The single-asset view hosts it.

#include "tracking/assetvideobuttons.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QGridLayout;
class QToolButton;
class Tvideoframe;
struct zqvideodetailsrecord;

class Tvideodisplayframe : public QWidget, public aassetlivevideogrid
{
public:
    explicit Tvideodisplayframe(QWidget* owner = nullptr);
    ~Tvideodisplayframe() override;

    // ---- aassetlivevideogrid
    QWidget* widget() override { return this; }
    void setassetid(std::uint32_t value) override;
    void closevideos() override;
    void restartvideos() override;
    int topbarheight() const override { return 20; }

    std::uint32_t AssetID() const { return fassetid; }
    void avbtnclick(QToolButton* sender);
    void stopallvideobtnClick() { closevideos(); }
    void onvideopaneldblclick(Tvideoframe* panel);
    void onvideopanellongclick(Tvideoframe* panel);
    void topbarDblClick();
    // A channel button shows "on" (true) or "off".
    bool buttonon(int channel) const;
    bool fullviewshown() const;

    // ---- seams: what a panel does (its own by default), the asset's video
    // details, the off-line message.
    std::function<void(Tvideoframe*)> fstartpanel, ftoggleplay;
    std::function<bool(const Tvideoframe*)> fplaying, factive;
    std::function<zqvideodetailsrecord(std::uint32_t assetid)> fgetassetvideodata;
    std::function<void(const QString&)> fmessage;

    QWidget* topbar = nullptr;
    QToolButton *av1btn = nullptr, *av2btn = nullptr, *av3btn = nullptr, *av4btn = nullptr,
                *stopallvideobtn = nullptr;
    QWidget* videogridpanel = nullptr;
    QGridLayout* videogrid = nullptr;
    QWidget* fullvideopanel = nullptr;
    Tvideoframe *videoframeAv1 = nullptr, *videoframeAv2 = nullptr, *videoframeAv3 = nullptr,
                *videoframeAv4 = nullptr, *videoframefull = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fault(const QString& method, const std::exception* e) const;
    Tvideoframe* makepanel(QWidget* parent, int channel, bool channelname);
    Tvideoframe* panelof(int channel) const;
    QToolButton* buttonof(int channel) const;
    void setavbutton(QToolButton* b, bool on);
    bool active(const Tvideoframe* v) const;
    bool playing(const Tvideoframe* v) const;
    void start(Tvideoframe* v);
    void toggle(Tvideoframe* v);
    // Copies the recorder's address of one panel into the full panel.
    void connectfull(const Tvideoframe* from);

    bool fstopping = false;
    std::uint32_t fassetid = 0;
};

// Registers the grid with the single-asset view.
void registerliveviewgrid();
