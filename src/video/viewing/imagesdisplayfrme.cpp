/*
 * Builds a picture viewer from Qt widgets: a header row of buttons above two pages, one large
 * picture and a sheet of nine cells. setvideoparent decodes a video panel's pictures into
 * fpictures and the cells, and fcurrentfullimage tells which of them the large page shows. Mouse
 * events of the labels arrive through eventFilter, which hands them to the press, click and
 * double-click handlers. A press starts clicktimer; a release on the large picture or a double
 * click on a picture stops it, otherwise the recorded press goes out through OnMouseDownEvent.
 * Replay and live requests go back to the video panel.
 */
#include "video/viewing/imagesdisplayfrme.h"

#include "data/datasystem.h"
#include "data/faultlog.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"
#include "video/viewing/Videochannelselectfrme.h"
#include "video/viewing/videofrme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The first letter of the hint becomes the button's text. A tool button in its default style shows
// that text while it has no icon, so the buttons stay usable when the image lists are absent.
QToolButton* idfbutton(QWidget* parent, const char* name, const QString& hint, int width = 20)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(width, 18);
    b->setText(hint.left(1));
    return b;
}

// The Ignored size policy keeps a pixmap's own size out of the layout; without it a large picture
// would push the frame wider. The label scales its contents to whatever room it gets, so the
// picture is stretched without regard to its proportions.
QLabel* idfimage(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setScaledContents(true);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

Timagesdisplayframe::Timagesdisplayframe(QWidget* owner) : QWidget(owner)
{
    // A failure while building is logged and not passed on, so the caller still gets an object.
    try {
        setObjectName(QStringLiteral("imagesdisplayframe"));
        resize(400, 285);
        auto* main = new QVBoxLayout(this);
        main->setContentsMargins(0, 0, 0, 0);
        main->setSpacing(0);
        topinfopanel = new QWidget(this);
        topinfopanel->setObjectName(QStringLiteral("topinfopanel"));
        topinfopanel->setFixedHeight(21);
        topinfopanel->setAutoFillBackground(true);
        QPalette tp = topinfopanel->palette();
        tp.setColor(QPalette::Window, QColor(246, 246, 246));
        topinfopanel->setPalette(tp);
        auto* top = new QHBoxLayout(topinfopanel);
        top->setContentsMargins(0, 0, 0, 0);
        top->setSpacing(0);
        channelnopanel = new QLabel(topinfopanel);
        channelnopanel->setObjectName(QStringLiteral("channelnopanel"));
        channelnopanel->setFixedSize(21, 18);
        channelnopanel->setAlignment(Qt::AlignCenter);
        pagselectbtn = idfbutton(topinfopanel, "pagselectbtn", QStringLiteral("Multiple Images"), 16);
        assetnamepanel = new QLabel(topinfopanel);
        assetnamepanel->setObjectName(QStringLiteral("assetnamepanel"));
        assetnamepanel->setAlignment(Qt::AlignCenter);
        assetnamepanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        replay30secbtn = idfbutton(topinfopanel, "replay30secbtn", QStringLiteral("Replay Last 30 Seconds"));
        playlivebtn = idfbutton(topinfopanel, "playlivebtn", QStringLiteral("Live Stream Video"));
        VideoMenuBtn = idfbutton(topinfopanel, "VideoMenuBtn", QStringLiteral("Video Menu"));
        closebtn = idfbutton(topinfopanel, "closebtn", QStringLiteral("Close"), 18);
        if (datasystem && datasystem->videoimages16x16 && datasystem->PngImage16x16) {
            // An index past the end of the list leaves the button with its letter instead of an
            // icon.
            const auto icon = [](QToolButton* b, timagelist* list, int i) {
                if (i < list->count())
                    b->setIcon(list->icon(i));
            };
            icon(replay30secbtn, datasystem->videoimages16x16, 18);
            icon(VideoMenuBtn, datasystem->videoimages16x16, 24);
            icon(closebtn, datasystem->videoimages16x16, 20);
            icon(playlivebtn, datasystem->PngImage16x16, 64);
        }
        top->addWidget(channelnopanel);
        top->addWidget(pagselectbtn);
        top->addWidget(assetnamepanel, 1);
        for (QWidget* w : std::initializer_list<QWidget*>{replay30secbtn, playlivebtn, VideoMenuBtn, closebtn})
            top->addWidget(w);
        main->addWidget(topinfopanel);

        imagepages = new QStackedWidget(this);
        imagepages->setObjectName(QStringLiteral("imagepages"));
        singleimagesheet = new QWidget(imagepages);
        singleimagesheet->setObjectName(QStringLiteral("singleimagesheet"));
        singleimagesheet->setAutoFillBackground(true);
        QPalette wp = singleimagesheet->palette();
        wp.setColor(QPalette::Window, Qt::white);
        singleimagesheet->setPalette(wp);
        auto* sl = new QVBoxLayout(singleimagesheet);
        sl->setContentsMargins(0, 0, 0, 0);
        fullimage = idfimage(singleimagesheet, QStringLiteral("fullimage"));
        sl->addWidget(fullimage);
        multiimagesheet = new QWidget(imagepages);
        multiimagesheet->setObjectName(QStringLiteral("multiimagesheet"));
        auto* ml = new QVBoxLayout(multiimagesheet);
        ml->setContentsMargins(0, 0, 0, 0);
        multimagepanel = new QWidget(multiimagesheet);
        multimagepanel->setObjectName(QStringLiteral("multimagepanel"));
        auto* grid = new QGridLayout(multimagepanel);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(1);
        // The cells fill row by row: i = 5 gives row 1, column 2 and the name mimage6. Their order
        // in fimagedisplays is the cell number used by the handlers and matches the index in
        // fpictures.
        for (int i = 0; i < 9; ++i) {
            QLabel* cell = idfimage(multimagepanel, QStringLiteral("mimage%1").arg(i + 1));
            grid->addWidget(cell, i / 3, i % 3);
            fimagedisplays.push_back(cell);
        }
        // Equal stretch keeps the nine cells the same size, also when some of them are empty.
        for (int i = 0; i < 3; ++i) {
            grid->setRowStretch(i, 1);
            grid->setColumnStretch(i, 1);
        }
        ml->addWidget(multimagepanel);
        imagepages->addWidget(singleimagesheet);
        imagepages->addWidget(multiimagesheet);
        imagepages->setCurrentWidget(singleimagesheet);
        main->addWidget(imagepages, 1);

        // 150 ms is how long a press waits before it is reported. The timer repeats by default, so
        // clicktimerTimer has to stop it.
        clicktimer = new QTimer(this);
        clicktimer->setInterval(150);
        connect(clicktimer, &QTimer::timeout, this, [this] { clicktimerTimer(); });
        // The labels have no mouse handlers of their own here; the filter is the way their presses
        // reach this frame.
        for (QWidget* w : fimagedisplays)
            w->installEventFilter(this);
        for (QWidget* w : std::initializer_list<QWidget*>{fullimage, topinfopanel, assetnamepanel})
            w->installEventFilter(this);
        connect(pagselectbtn, &QToolButton::clicked, this, [this] { pagselectbtnClick(); });
        connect(replay30secbtn, &QToolButton::clicked, this, [this] { replay30secbtnClick(); });
        connect(playlivebtn, &QToolButton::clicked, this, [this] { playlivebtnClick(); });
        connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });
        // Called by hand to give the page button its first hint and icon, since no signal of the
        // page stack is connected to it.
        imagepagesChange();
    } catch (const std::exception& e) {
        fault("Create", e);
    }
}

Timagesdisplayframe::~Timagesdisplayframe()
{
    // Set first, so that a handler called from here on returns without touching the widgets. The
    // labels are children of the frame and are deleted by Qt; the list only drops its pointers to
    // them.
    fstopping = true;
    if (clicktimer)
        clicktimer->stop();
    fimagedisplays.clear();
}

void Timagesdisplayframe::fault(const char* handler, const std::exception& e) const
{
    logfaults(QStringLiteral("Timagesdisplayframe.") + QLatin1String(handler) + QStringLiteral(" : ") +
                  QString::fromUtf8(e.what()),
              &e);
}

QWidget* Timagesdisplayframe::VideoParent() const
{
    return fvideoparent;
}

void Timagesdisplayframe::clearbitmaps()
{
    // Clears the cells, the large picture and the decoded copies together, so that no index refers
    // to a picture of the previous panel. ftotalimages is not touched; setvideoparent sets it
    // right afterwards.
    for (QLabel* l : fimagedisplays)
        l->clear();
    fullimage->clear();
    fpictures.clear();
    fcurrentfullimage = -1;
}

void Timagesdisplayframe::setvideoparent(QWidget* panel)
{
    // Anything that is not a video panel, null included, leaves the present panel and its pictures
    // in place.
    auto* video = dynamic_cast<Tvideoframe*>(panel);
    if (!video)
        return;
    try {
        // 1.
        fvideoparent = video;
        assetnamepanel->setText(video->fassetname);
        // The channel is shown as an icon if the index is inside the image list, and as its plain
        // number otherwise.
        const int image = videochannelimage(video->Channel());
        if (image >= 0 && datasystem && datasystem->videoimages && image < datasystem->videoimages->count())
            channelnopanel->setPixmap(datasystem->videoimages->pixmap(image));
        else
            channelnopanel->setText(QString::number(video->Channel()));
        // 2.
        clearbitmaps();
        const std::vector<QByteArray>& list = video->ImagesList();
        // At most one picture per cell is taken, counted from the start of the list: 12 pictures
        // give 9, 4 give 4.
        ftotalimages = int(std::min<std::size_t>(list.size(), fimagedisplays.size()));
        // 3.
        for (int i = 0; i < ftotalimages; ++i) {
            QImage picture;
            picture.loadFromData(list[std::size_t(i)]);
            // A picture that can't be decoded is still stored, as a null image. Skipping it would
            // shift the later ones, and cell numbers would no longer match fpictures.
            fpictures.push_back(picture);
            fimagedisplays[std::size_t(i)]->setPixmap(QPixmap::fromImage(picture));
        }
        // Starts with the last picture loaded, the newest one in an oldest-first list.
        if (ftotalimages > 0)
            showfull(ftotalimages - 1);
    } catch (const std::exception& e) {
        fault("setvideoparent", e);
    }
}

void Timagesdisplayframe::showfull(int index)
{
    // An index out of range leaves the shown picture and fcurrentfullimage as they are.
    if (index < 0 || index >= int(fpictures.size()))
        return;
    fullimage->setPixmap(QPixmap::fromImage(fpictures[std::size_t(index)]));
    fcurrentfullimage = index;
}

bool Timagesdisplayframe::singleview() const
{
    return imagepages->currentWidget() == singleimagesheet;
}

QImage Timagesdisplayframe::cellimage(int cell) const
{
    if (cell < 0 || cell >= int(fpictures.size()))
        return {};
    return fpictures[std::size_t(cell)];
}

QImage Timagesdisplayframe::fullimagepicture() const
{
    // Before a picture has been shown the index is -1, for which cellimage returns a null image.
    return cellimage(fcurrentfullimage);
}

namespace {

// -1 left quarter, 1 right quarter, 0 between.
int idfzone(int x, int width)
{
    // Both borders belong to the outer zones. With a width of 400, q is 100: x up to 100 is left,
    // x from 300 is right, and 101 to 299 lies between. Halves round to the even number in the
    // default rounding mode, so a width of 402 also gives 100.
    const int q = int(std::nearbyint(width / 4.0));
    if (x <= q)
        return -1;
    if (x >= width - q)
        return 1;
    return 0;
}

} // namespace

void Timagesdisplayframe::imageClick(int x)
{
    if (fstopping || !singleview())
        return;
    try {
        vo::debuglog::message(QStringLiteral("Mouse Click"));
        // A release that comes before the timer runs out cancels the pending press, so a short
        // click on the large picture is not reported through OnMouseDownEvent.
        clicktimer->stop();
        // ftotalimages is -1 until a panel has been loaded, hence the test for zero or less.
        if (ftotalimages <= 0)
            return;
        const int zone = idfzone(x, width());
        // Steps backwards on the left and forwards on the right, wrapping at both ends: with nine
        // pictures, left of 0 is 8 and right of 8 is 0. A click between the zones changes nothing.
        if (zone < 0)
            showfull(fcurrentfullimage <= 0 ? ftotalimages - 1 : fcurrentfullimage - 1);
        else if (zone > 0)
            showfull(fcurrentfullimage >= ftotalimages - 1 ? 0 : fcurrentfullimage + 1);
    } catch (const std::exception& e) {
        fault("imageClick", e);
    }
}

// The meaning depends on the page. On the single page Ctrl opens the sheet, the middle closes the
// viewer and the outer quarters step through the pictures. On the sheet a filled cell opens large,
// while Ctrl or an empty cell closes the viewer.
void Timagesdisplayframe::imageobjDblClick(int cell, int x)
{
    if (fstopping)
        return;
    try {
        vo::debuglog::message(QStringLiteral("Mouse DBL Click"));
        // The press before this double click may have left the timer running; it must not report a
        // press after the page has changed or the window has closed.
        clicktimer->stop();
        const bool ctrl = getkeyboardshiftstate() & Qt::ControlModifier;
        if (singleview()) {
            if (ctrl) {
                imagepages->setCurrentWidget(multiimagesheet);
                imagepagesChange();
                return;
            }
            const int zone = idfzone(x, width());
            if (zone == 0) {
                closeowner();
                return;
            }
            if (ftotalimages > 0) {
                if (zone < 0)
                    showfull(fcurrentfullimage <= 0 ? ftotalimages - 1 : fcurrentfullimage - 1);
                else
                    showfull(fcurrentfullimage >= ftotalimages - 1 ? 0 : fcurrentfullimage + 1);
            }
            return;
        }
        // Cells from ftotalimages on are empty: with four pictures, cells 4 to 8 close the viewer.
        if (ctrl || cell < 0 || cell >= ftotalimages) {
            closeowner();
            return;
        }
        showfull(cell);
        imagepages->setCurrentWidget(singleimagesheet);
        imagepagesChange();
    } catch (const std::exception& e) {
        fault("imageobjDblClick", e);
    }
}

void Timagesdisplayframe::objectMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)
{
    if (fstopping)
        return;
    // Starting a running timer restarts it, so of several quick presses just the last recorded one
    // is reported.
    clicktimer->start();
    mousedownrecord.Button = button;
    mousedownrecord.Shift = shift;
    mousedownrecord.X = x;
    mousedownrecord.Y = y;
}

void Timagesdisplayframe::clicktimerTimer()
{
    // Without this stop the repeating timer would report the same press every 150 ms.
    clicktimer->stop();
    if (fstopping)
        return;
    try {
        if (OnMouseDownEvent)
            OnMouseDownEvent(this, mousedownrecord.Button, mousedownrecord.Shift, mousedownrecord.X,
                             mousedownrecord.Y);
    } catch (const std::exception& e) {
        fault("clicktimerTimer", e);
    }
}

void Timagesdisplayframe::pagselectbtnClick()
{
    if (fstopping)
        return;
    imagepages->setCurrentWidget(singleview() ? multiimagesheet : singleimagesheet);
    imagepagesChange();
}

void Timagesdisplayframe::imagepagesChange()
{
    // The button shows the page it leads to, not the present one. The glyph property keeps the
    // icon number even when the image list is absent. Call this after every page switch, or the
    // button shows the wrong direction.
    const bool single = singleview();
    pagselectbtn->setToolTip(single ? QStringLiteral("Multiple Images") : QStringLiteral("Single Image"));
    const int image = single ? 73 : 74;
    pagselectbtn->setProperty("glyph", image);
    if (datasystem && datasystem->PngImage16x16 && image < datasystem->PngImage16x16->count())
        pagselectbtn->setIcon(datasystem->PngImage16x16->icon(image));
}

void Timagesdisplayframe::replay30secbtnClick()
{
    if (fstopping)
        return;
    try {
        // The panel's own handler does the work and gets its own button as the sender, as if it
        // had been pressed there. Without a panel the click does nothing.
        if (auto* v = dynamic_cast<Tvideoframe*>(fvideoparent))
            v->replay30secbtnClick(v->replay30secbtn);
    } catch (const std::exception& e) {
        fault("replay30secbtnClick", e);
    }
}

void Timagesdisplayframe::playlivebtnClick()
{
    if (fstopping)
        return;
    try {
        if (auto* v = dynamic_cast<Tvideoframe*>(fvideoparent))
            v->floatframebtnClick(v->floatframebtn);
    } catch (const std::exception& e) {
        fault("playlivebtnClick", e);
    }
}

void Timagesdisplayframe::closeowner()
{
    // fcloseowner takes precedence. Without it the surrounding top-level window is closed, but a
    // frame that is itself the top-level window stays open.
    if (fcloseowner)
        fcloseowner();
    else if (QWidget* w = window(); w && w != this)
        w->close();
}

void Timagesdisplayframe::closebtnClick()
{
    if (!fstopping)
        closeowner();
}

bool Timagesdisplayframe::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick) {
        auto* m = static_cast<QMouseEvent*>(event);
        // Positions arrive relative to the label. A press 10 pixels into a label that begins at x
        // = 37 becomes x = 47 in the frame, which is what the zone test against the frame's width
        // needs.
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, m->position().toPoint());
        // Stays -1 for the large picture and the header labels; the double-click test below tells
        // these two apart by comparing with fullimage.
        int cell = -1;
        for (std::size_t i = 0; i < fimagedisplays.size(); ++i)
            if (fimagedisplays[i] == watched)
                cell = int(i);
        if (t == QEvent::MouseButtonPress)
            objectMouseDown(m->button(), m->modifiers(), at.x(), at.y());
        else if (t == QEvent::MouseButtonDblClick && (cell >= 0 || watched == fullimage))
            imageobjDblClick(cell, at.x());
        else if (t == QEvent::MouseButtonRelease && watched == fullimage)
            imageClick(at.x());
    }
    // The event is not swallowed, so the widgets still get their normal mouse handling.
    return QWidget::eventFilter(watched, event);
}
