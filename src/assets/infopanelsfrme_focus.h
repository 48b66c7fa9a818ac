#pragma once
// The information strip's choice of asset: a registry of the panels that show
// assets (the focus windows), the primary panel that last took the focus and
// the active panel whose asset the strip should show. The panels tell it about
// themselves with the focus-window bus messages (register, close, focus, asset
// change, time update); presses inside the strip guard it for a moment, so that
// the focus moving to the strip does not change what it shows.

#include "foundation/strfunc_dates.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

// One registered panel, and the type of the three display slots (sender 0: empty).
struct ainfostackrecord
{
    std::uint32_t sender = 0;
    bool primary = false;
    std::uint8_t ownertype = 0; // aassetownertypes
    std::uint32_t ownerid = 0;
    std::uint32_t assetid = 0;
};

class ainfofocusregistry : public QObject
{
public:
    // rebuild builds the display for the active slot, clear empties it.
    ainfofocusregistry(std::function<void()> rebuild, std::function<void()> clear, QObject* parent = nullptr);
    ~ainfofocusregistry() override;

    // The reactions, on the main thread; each logs its own faults.
    void focuswindowregister(const QString& data);
    void focuswindowclose(const QString& data);
    void focuswindowfocus(const QString& data);
    void focusassetchanged(const QString& data);
    void focusassettimesync(const QString& data);
    void displaychangetimerTimer();

    // A press inside the strip: the time the guards measure from.
    void stamppress() { skipclosertnflag = now(); }

    QHash<std::uint32_t, ainfostackrecord> fwindowregister;
    ainfostackrecord fprimarydisplay;
    ainfostackrecord factivedisplay;
    ainfostackrecord fcurrentdisplay;
    TDateTime skipclosertnflag = 0;
    QTimer* displaychangetimer = nullptr;
    bool stopping = false;
    // Local now (the system's when unset).
    std::function<TDateTime()> fclock;
    // Guard times after a press, in milliseconds.
    std::uint64_t closeguardms = 100;
    std::uint64_t focusguardms = 1500;

private:
    TDateTime now() const;
    std::uint64_t sincepress() const;
    void trigger();
    void focus(const QString& data);
    void fault(const QString& method, const std::exception& e) const;

    std::function<void()> frebuild;
    std::function<void()> fclear;
};
