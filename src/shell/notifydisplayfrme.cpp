/*
 * Builds one clickable row and turns kind, status and progress codes into icons, tooltips and lit
 * squares. The display setters change the child widgets directly and keep the last value for the
 * accessors. Mouse releases on the row arrive through the event filter and go to fclickevent,
 * while the work button goes to fclickprocedure with itself as the control. Pictures come from the
 * image lists of the global datasystem, and the row still works without them.
 */
#include "shell/notifydisplayfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/imagelist.h"

#include <QBuffer>
#include <QEvent>
#include <QRegularExpression>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Made hidden, so a new row shows no progress until settickboxes lights a square.
QWidget* tickbox(QWidget* parent, int x, int y)
{
    auto* box = new QWidget(parent);
    box->setGeometry(x, y, 8, 8);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("background:#20a020;border:1px solid white;"));
    box->hide();
    return box;
}

// Without the image list the result is a null pixmap, which leaves the icon or button blank.
QPixmap image16(int index)
{
    if (datasystem && datasystem->PngImage16x16)
        return datasystem->PngImage16x16->pixmap(index);
    return {};
}

// An image of the 16 x 20 list as a data address the label's rich text loads.
QString imagedata(int index)
{
    if (!datasystem || !datasystem->pngimages16x20)
        return QString();
    const QPixmap image = datasystem->pngimages16x20->pixmap(index);
    if (image.isNull())
        return QString();
    // The picture is written as PNG into memory and coded as base64, so the label needs no file or
    // resource for it.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

} // namespace

// The two side panels keep fixed widths and the text takes the rest: at the starting width of 334
// that is 334 - 28 - 23 = 283 pixels.
Tnotifydisplayframe::Tnotifydisplayframe(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("notifydisplayframe"));
    resize(334, 71);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    activepanel = new QWidget(this);
    activepanel->setFixedWidth(28);
    msgtypeicon = new QLabel(activepanel);
    msgtypeicon->setGeometry(6, 6, 16, 16);
    tick0 = tickbox(activepanel, 6, 37);
    tick1 = tickbox(activepanel, 14, 37);
    tick2 = tickbox(activepanel, 14, 45);
    tick3 = tickbox(activepanel, 6, 45);
    infotext = new QLabel(this);
    infotext->setObjectName(QStringLiteral("infotext"));
    infotext->setTextFormat(Qt::RichText);
    infotext->setWordWrap(true);
    infotext->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    infotext->setAttribute(Qt::WA_TranslucentBackground);
    rightpanel = new QWidget(this);
    rightpanel->setFixedWidth(23);
    workbtn = new QToolButton(rightpanel);
    workbtn->setObjectName(QStringLiteral("workbtn"));
    workbtn->setGeometry(3, 6, 16, 16);
    workbtn->setAutoRaise(true);
    workbtn->setIconSize(QSize(16, 16));
    workbtn->setToolTip(QStringLiteral("Cancel"));
    layout->addWidget(activepanel);
    layout->addWidget(infotext, 1);
    layout->addWidget(rightpanel);
    // The tick squares are left out because a plain widget passes mouse events on to its parent,
    // here activepanel. The work button is left out because its clicks have their own connection
    // below.
    for (QObject* o : {static_cast<QObject*>(activepanel), static_cast<QObject*>(msgtypeicon),
                       static_cast<QObject*>(infotext), static_cast<QObject*>(rightpanel)})
        o->installEventFilter(this);
    connect(workbtn, &QToolButton::clicked, this, [this] { genericonclick(workbtn); });
}

Tnotifydisplayframe::~Tnotifydisplayframe()
{
    stopping = true;
}

bool Tnotifydisplayframe::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base call returns false, so the watched widget still handles
    // the release itself.
    if (event->type() == QEvent::MouseButtonRelease && !stopping)
        objectClick();
    return QWidget::eventFilter(watched, event);
}

void Tnotifydisplayframe::setselected(bool value)
{
    if (!stopping)
        fselected = value;
}

void Tnotifydisplayframe::setmsgtype(anotifycontroltypes value)
{
    if (value == fmsgtype)
        return;
    fmsgtype = value;
    // A kind outside these four leaves index at -1, and the icon then stays as it was.
    int index = -1;
    switch (value) {
    case nctinfo: index = 14; break;
    case ncterror: index = 15; break;
    case nctrequest: index = 16; break;
    case nctmail: index = 17; break;
    default: break;
    }
    if (index >= 0)
        msgtypeicon->setPixmap(image16(index));
}

void Tnotifydisplayframe::setworkimage(int index)
{
    workbtn->setIcon(QIcon(image16(index)));
}

void Tnotifydisplayframe::setasdeletebtn()
{
    workbtn->setVisible(true);
    workbtn->setToolTip(QStringLiteral("Remove"));
    setworkimage(18);
    // Error and info rows both record nstcomplete as the button's action, so a click handler
    // cannot tell them apart by ActionBtnType().
    factionbuttontype = nstcomplete;
}

void Tnotifydisplayframe::setworkbtn(std::uint8_t status, bool)
{
    factionbuttontype = nstcomplete;
    switch (status) {
    case nststart:
    case nstsent:
    case nstbusy:
        workbtn->setVisible(true);
        workbtn->setToolTip(QStringLiteral("Cancel"));
        setworkimage(18);
        factionbuttontype = nstbusy;
        break;
    case nsterror:
    case nstinfo:
        setasdeletebtn();
        break;
    case nstdownload:
        workbtn->setVisible(true);
        workbtn->setToolTip(QStringLiteral("Download"));
        setworkimage(19);
        factionbuttontype = nstdownload;
        break;
    case nstmsg:
        workbtn->setVisible(true);
        workbtn->setToolTip(QStringLiteral("Read"));
        setworkimage(20);
        factionbuttontype = nstmsg;
        break;
    default: // complete and unknown states
        workbtn->setVisible(false);
        break;
    }
}

void Tnotifydisplayframe::settickboxes(std::uint8_t tickvalue)
{
    ftickvalue = tickvalue;
    tick0->setVisible(tickvalue == 0);
    tick1->setVisible(tickvalue == 1);
    tick2->setVisible(tickvalue == 2);
    tick3->setVisible(tickvalue == 3);
}

void Tnotifydisplayframe::sethtmltext(const QString& html)
{
    fhtmltext = html;
    // Font sizes of the row text are points; rich text reads them as steps.
    QString shown = html;
    static const QRegularExpression size(QStringLiteral("<FONT size=\"(\\d+)\">"));
    // For example size="8" becomes style="font-size:8pt". The match is case-sensitive and needs
    // size as the tag's only attribute.
    shown.replace(size, QStringLiteral("<FONT style=\"font-size:\\1pt\">"));
    static const QRegularExpression image(QStringLiteral("src=\"idx:(\\d+)\""));
    QRegularExpressionMatch m = image.match(shown);
    while (m.hasMatch()) {
        shown.replace(m.capturedStart(), m.capturedLength(),
                      QStringLiteral("src=\"") + imagedata(m.captured(1).toInt()) + QLatin1Char('"'));
        // The search goes on 5 characters after the match began, just past src=" and at the start
        // of the new address, so a replaced image is not matched again, even when its address is
        // empty.
        m = image.match(shown, m.capturedStart() + 5);
    }
    infotext->setText(shown);
}

void Tnotifydisplayframe::objectClick()
{
    // An exception from the handler is logged here, since it must not pass through Qt's event
    // delivery.
    try {
        if (fclickevent)
            fclickevent(this);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tnotifydisplayframe.objectClick : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Tnotifydisplayframe::genericonclick(QObject* sender)
{
    try {
        if (fclickprocedure)
            fclickprocedure(this, sender);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Tnotifydisplayframe.genericonclick : ") + QString::fromUtf8(e.what()), &e);
    }
}
