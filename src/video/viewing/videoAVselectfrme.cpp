/*
 * Builds a strip of channel buttons and turns clicks on them into a choice the host can use.
 * BuildSelector creates the buttons and wires each one to PanelClick, which acts on the selection
 * type: the two click types call the host back with a one-based channel number, while the toggle
 * type only flips a bit in the mask. The mask and the button faces are kept in step, whether a
 * click or setselectbtns changes them. Buttons must exist before a mask can be shown, so
 * BuildSelector comes first.
 */
#include "video/viewing/videoAVselectfrme.h"

#include "data/faultlog.h"
#include "foundation/strfunc_measure.h"
#include "tracking/assetposdisplay.h"

#include <QMouseEvent>

#include <stdexcept>

namespace {

void avselectfault(const char* method, const std::exception& e)
{
    logfaults(QStringLiteral("TvideoAVselectframe.") + QLatin1String(method) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

} // namespace

// The colour number has red in its low byte, the reverse of a style sheet's order: 0x00CC7A00 is
// written as #007acc. The text colour is derived from the face.
void tavselectbutton::setface(std::uint32_t colour)
{
    fface = colour;
    const QColor face = colorrefcolor(colour);
    setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid #B4B4B4; }")
                      .arg(face.name(), setlabelcolor(face).name()));
}

// Only a left release inside the button counts, so pressing and then dragging off cancels the
// click.
void tavselectbutton::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && fonclick)
        fonclick(this);
}

TvideoAVselectframe::TvideoAVselectframe(QWidget* owner) : QWidget(owner)
{
    try {
        setObjectName(QStringLiteral("videoAVselectframe"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    } catch (const std::exception& e) {
        avselectfault("Create", e);
    }
}

// The buttons are child widgets and Qt deletes them; clearing the list only drops the pointers.
TvideoAVselectframe::~TvideoAVselectframe()
{
    stopping = true;
    fbuttonlist.clear();
}

void TvideoAVselectframe::BuildSelector()
{
    try {
        // A channel count of zero or less still gives one button.
        const int count = std::max(1, fnochannels);
        int x = 0, y = 0;
        for (int i = 0; i < count; ++i) {
            auto* b = new tavselectbutton(this);
            fbuttonlist.append(b);
            b->setObjectName(QStringLiteral("AVB") +
                             QStringLiteral("%1").arg(quintptr(b) & 0xFFFFFFFFu, 8, 16, QLatin1Char('0')).toUpper());
            b->setText(QStringLiteral("AV") + QString::number(i + 1));
            b->setAlignment(Qt::AlignCenter);
            QFont f(QStringLiteral("Arial Narrow"));
            f.setPointSize(ffontsize);
            b->setFont(f);
            b->setface(fbuttoncolor);
            b->setGeometry(x, y, fbuttonwidth, fbuttonheight);
            b->fonclick = [this](tavselectbutton* sender) { PanelClick(sender); };
            b->show();
            // Neighbours overlap by one pixel so that their borders fall together. Three buttons
            // 24 wide sit at 0, 23 and 46; x ends at 69, and the extra pixel makes the strip 70
            // wide.
            if (forientation == avoverticle)
                y += fbuttonheight - 1;
            else
                x += fbuttonwidth - 1;
        }
        if (forientation == avoverticle)
            setFixedSize(fbuttonwidth, y + 1);
        else
            setFixedSize(x + 1, fbuttonheight);
    } catch (const std::exception& e) {
        avselectfault("BuildSelector", e);
    }
}

void TvideoAVselectframe::setselectbtns(std::uint8_t mask)
{
    if (stopping || mask == fselectedbtns)
        return;
    fselectedbtns = mask;
    try {
        // Bit 0 is AV1, so mask 5 lights AV1 and AV3. Buttons past the eighth have no bit and keep
        // their face.
        for (int i = 0; i < fbuttonlist.size() && i < 8; ++i)
            fbuttonlist.at(i)->setface((mask >> i) & 1U ? selectedcolour : buttoncolour);
    } catch (const std::exception& e) {
        avselectfault("setselectbtns", e);
    }
}

void TvideoAVselectframe::PanelClick(QObject* sender)
{
    try {
        const int i = fbuttonlist.indexOf(static_cast<tavselectbutton*>(sender));
        if (i < 0)
            return;
        switch (fselecttype) {
        case avstmultipleclick:
            fselectedbutton = i + 1;
            if (fchannelclickfunc)
                fchannelclickfunc(this);
            // The number is valid only during the callback here, whereas avstsingleclick leaves it
            // set for later reading.
            fselectedbutton = 0;
            break;
        case avstsingleclick:
            fselectedbutton = i + 1;
            if (fchannelclickfunc)
                fchannelclickfunc(this);
            break;
        case avstavselect:
            if (i < 8) {
                // With mask 5, a click on AV2 flips bit 1 and gives 7; a second click gives 5
                // again.
                fselectedbtns ^= std::uint8_t(1U << i);
                fbuttonlist.at(i)->setface((fselectedbtns >> i) & 1U ? selectedcolour : buttoncolour);
            }
            break;
        }
    } catch (const std::exception& e) {
        avselectfault("PanelClick", e);
    }
}

void registervideoavselectframe()
{
    // The live grid and the stored videos of one day register apart: keep them.
    aassetvideoparts parts = assetvideoparts();
    parts.picker = [](QWidget* owner) -> avideochannelpicker* { return new TvideoAVselectframe(owner); };
    registerassetvideoparts(std::move(parts));
}
