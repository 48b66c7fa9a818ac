/*
 * Keeps a table of panels keyed by handle, plus a primary and an active record, and turns bus
 * messages into changes to them and calls to the rebuild or clear callback. A panel has to be
 * registered first: focus and asset messages for an unknown handle are ignored. The two slots hold
 * copies of table records, so a change to a panel has to be written to the table and to the slots
 * naming it. Registration, focus and asset changes rebuild directly, while a close goes through
 * the one-second timer. Exceptions in the handlers are caught and logged.
 */
#include "assets/infopanelsfrme_focus.h"

#include "data/faultlog.h"
#include "foundation/strfunc_text.h"
#include "foundation/strfunc_xml.h"

#include <QTimer>

#include <stdexcept>

namespace {

// A 64-bit integer element; a text that is no number is a conversion error.
qint64 int64element(const QString& data, const char* name)
{
    const QString text = getxmltag(data, QLatin1String(name)).trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return v;
}

// Elements of the register message, read only when numeric and 0 otherwise.
qint64 numericelement(const QString& data, const char* name)
{
    const QString text = getxmltag(data, QLatin1String(name)).trimmed();
    return isnumeric(text) ? text.toLongLong() : 0;
}

std::uint32_t handleof(const QString& data)
{
    // Keeps the low 32 bits, so 4294967301 becomes 5 and -1 becomes 4294967295. Registry lookups
    // and slot comparisons use this reduced value.
    return std::uint32_t(quint64(int64element(data, "handle")) & 0xFFFFFFFFu);
}

// Sender and primary flag are left out, so two panels showing the same asset for the same owner
// compare equal.
bool samecontent(const ainfostackrecord& a, const ainfostackrecord& b)
{
    return a.ownertype == b.ownertype && a.ownerid == b.ownerid && a.assetid == b.assetid;
}

} // namespace

ainfofocusregistry::ainfofocusregistry(std::function<void()> rebuild, std::function<void()> clear, QObject* parent)
    : QObject(parent), frebuild(std::move(rebuild)), fclear(std::move(clear))
{
    // Dates count in days, so this puts the last press one minute back and both guards have
    // already run out at start.
    skipclosertnflag = now() - 1.0 / (24 * 60);
    displaychangetimer = new QTimer(this);
    displaychangetimer->setSingleShot(true);
    displaychangetimer->setInterval(1000);
    connect(displaychangetimer, &QTimer::timeout, this, [this] { displaychangetimerTimer(); });
}

ainfofocusregistry::~ainfofocusregistry()
{
    stopping = true;
    displaychangetimer->stop();
}

TDateTime ainfofocusregistry::now() const
{
    return fclock ? fclock() : Now();
}

std::uint64_t ainfofocusregistry::sincepress() const
{
    return zqmillisecondsbetween(now(), skipclosertnflag);
}

void ainfofocusregistry::fault(const QString& method, const std::exception& e) const
{
    logfaults(QStringLiteral("Tinfopanelframe.") + method + QStringLiteral(" : ") + QString::fromUtf8(e.what()), &e);
}

void ainfofocusregistry::trigger()
{
    // Drops a delayed refresh still pending from a close, which would otherwise rebuild a second
    // time.
    displaychangetimer->stop();
    if (frebuild)
        frebuild();
}

void ainfofocusregistry::focuswindowregister(const QString& data)
{
    if (stopping)
        return;
    try {
        ainfostackrecord r;
        r.sender = handleof(data);
        const bool primary = txt2bool(getxmltag(data, QStringLiteral("primary")));
        r.primary = primary;
        r.ownertype = std::uint8_t(numericelement(data, "owntype"));
        r.ownerid = std::uint32_t(numericelement(data, "ownid"));
        r.assetid = std::uint32_t(numericelement(data, "assetid"));
        const bool takefocus = txt2bool(getxmltag(data, QStringLiteral("focus")));
        auto it = fwindowregister.find(r.sender);
        // A repeated registration updates owner and asset but keeps the primary flag stored first;
        // r then becomes the merged record.
        if (it != fwindowregister.end()) {
            it->ownertype = r.ownertype;
            it->ownerid = r.ownerid;
            it->assetid = r.assetid;
            r = *it;
        } else {
            fwindowregister.insert(r.sender, r);
        }
        // Only refreshes a primary slot this panel already holds; taking that slot over happens in
        // focus().
        if (primary && fprimarydisplay.sender == r.sender)
            fprimarydisplay = r;
        if (takefocus) {
            // focus() looks the handle up again, so the record must be in the table by now. Its
            // rebuild is subject to the press guard, unlike trigger().
            focus(data);
            return;
        }
        // With sender 5 active on asset 12, sender 9 registering asset 12 changes nothing, while
        // asset 13 makes sender 9 active.
        if ((factivedisplay.sender == r.sender || factivedisplay.assetid != r.assetid) &&
            !samecontent(factivedisplay, r)) {
            factivedisplay = r;
            trigger();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("focuswindowregister"), e);
    }
}

void ainfofocusregistry::focuswindowclose(const QString& data)
{
    if (stopping)
        return;
    try {
        const std::uint32_t handle = handleof(data);
        fwindowregister.remove(handle);
        // Emptied before the fallback below, so closing a panel that is both primary and active
        // leaves an empty active slot and the timer clears the strip.
        if (fprimarydisplay.sender == handle)
            fprimarydisplay = ainfostackrecord();
        if (factivedisplay.sender == handle) {
            // Shortly after a press the active slot keeps its record, although the table entry is
            // already gone.
            if (sincepress() < closeguardms)
                return;
            factivedisplay = fprimarydisplay;
            displaychangetimer->stop();
            displaychangetimer->start();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("focuswindowclose"), e);
    }
}

void ainfofocusregistry::focuswindowfocus(const QString& data)
{
    if (stopping)
        return;
    try {
        focus(data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("focuswindowfocus"), e);
    }
}

void ainfofocusregistry::focus(const QString& data)
{
    const std::uint32_t handle = handleof(data);
    auto it = fwindowregister.constFind(handle);
    if (it == fwindowregister.constEnd())
        return;
    const ainfostackrecord r = *it;
    if (r.primary && (fprimarydisplay.sender != handle || fprimarydisplay.assetid != r.assetid))
        fprimarydisplay = r;
    if (factivedisplay.sender != handle || factivedisplay.assetid != r.assetid) {
        factivedisplay = r;
        displaychangetimer->stop();
        // The active slot has moved by now even when a recent press holds back the rebuild.
        if (sincepress() >= focusguardms && frebuild)
            frebuild();
    }
}

void ainfofocusregistry::focusassetchanged(const QString& data)
{
    if (stopping)
        return;
    try {
        const std::uint32_t handle = handleof(data);
        const auto asset = std::uint32_t(int64element(data, "assetid"));
        auto it = fwindowregister.find(handle);
        if (it == fwindowregister.end() || it->assetid == asset)
            return;
        it->assetid = asset;
        if (fprimarydisplay.sender == handle)
            fprimarydisplay.assetid = asset;
        if (factivedisplay.sender == handle) {
            factivedisplay.assetid = asset;
            trigger();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("focusassetchanged"), e);
    }
}

void ainfofocusregistry::focusassettimesync(const QString& data)
{
    if (stopping)
        return;
    try {
        (void)handleof(data);
    } catch (const std::exception& e) {
        fault(QStringLiteral("focusassettimesync"), e);
    }
}

void ainfofocusregistry::displaychangetimerTimer()
{
    displaychangetimer->stop();
    if (stopping)
        return;
    try {
        // The slot is read when the timer fires, not when it was started, so changes made during
        // the wait count.
        if (factivedisplay.sender != 0 && factivedisplay.assetid != 0) {
            if (frebuild)
                frebuild();
        } else if (fclear) {
            fclear();
        }
    } catch (const std::exception& e) {
        fault(QStringLiteral("displaychangetimerTimer"), e);
    }
}
