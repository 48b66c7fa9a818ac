/*
 * Shows short HTML texts as frameless windows piled up from the bottom right corner. addmessage
 * builds a window, restack gives it a starting place outside the right edge and slides it in, and
 * a timer of its own later ends it. Expiry, hidemessage and clear all end in remove, which takes
 * the message out of the counted list before the window slides off and deletes itself. Hence two
 * lists: one for what counts as showing, one for the windows still alive, which the destructor
 * needs.
 */
#include "foundation/stackedmessagebox.h"

#include "foundation/imagelist.h"
#include "foundation/strfunc_measure.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

QPointer<tstackedmessagebox> g_systemmessages;

constexpr int kpadding = 10;
constexpr int kshadow = 3;
constexpr int kspacing = 6;
constexpr int kmargin = 12;

// "idx:N" in the HTML is image N of the box's list.
class tmessagedocument : public QTextDocument
{
public:
    explicit tmessagedocument(QObject* parent) : QTextDocument(parent) {}
    QPointer<timagelist> fimages;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        // "idx:7" splits into the scheme "idx" and the path "7". A path that is no number, a list
        // that is gone or a null image gives an empty QVariant.
        if (type == QTextDocument::ImageResource && name.scheme() == QLatin1String("idx")) {
            bool ok = false;
            const int index = name.path().toInt(&ok);
            const QImage image = ok && fimages ? fimages->image(index) : QImage();
            return image.isNull() ? QVariant() : QVariant(image);
        }
        return QTextDocument::loadResource(type, name);
    }
};

} // namespace

class tstackedmessage : public QWidget
{
public:
    tstackedmessage(tstackedmessagebox* box, const QString& html, const QColor& fontcolor)
        : QWidget(box->anchor(), Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                     | Qt::WindowDoesNotAcceptFocus)
        , fbox(box)
        , fhtml(html)
        , ffontcolor(fontcolor)
        , fdoc(new tmessagedocument(this))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        fdoc->fimages = box->images();
        fdoc->setDefaultFont(box->ffont);
        fdoc->setDocumentMargin(0);
        // Text wraps at the panel's inner width, which for the default 340 is 340 - 20 - 3 = 317.
        // It must be set before the size is read below, since the height follows from the
        // wrapping.
        fdoc->setTextWidth(box->fwidth - 2 * kpadding - kshadow);
        fdoc->setHtml(html);
        setFixedSize(box->fwidth, int(fdoc->size().height()) + 2 * kpadding + kshadow);
        ftimer.setSingleShot(true);
        QObject::connect(&ftimer, &QTimer::timeout, this, [this] {
            if (fbox)
                fbox->expired(this);
        });
    }

    void slideto(const QPoint& target, int ms, bool thenclose)
    {
        // The earlier slide has to stop first, or two animations would both write pos. The new one
        // starts from wherever the window then is.
        if (fanimation)
            fanimation->stop();
        if (ms <= 0) {
            move(target);
            if (thenclose)
                deleteLater();
            return;
        }
        fanimation = new QPropertyAnimation(this, "pos", this);
        fanimation->setDuration(ms);
        fanimation->setStartValue(pos());
        fanimation->setEndValue(target);
        fanimation->setEasingCurve(QEasingCurve::OutCubic);
        if (thenclose)
            QObject::connect(fanimation, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        fanimation->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QPointer<tstackedmessagebox> fbox;
    QString fhtml;
    QColor ffontcolor;
    tmessagedocument* fdoc;
    QTimer ftimer;
    QPointer<QPropertyAnimation> fanimation;
    bool fplaced = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF panel(0.5, 0.5, width() - kshadow - 1.0, height() - kshadow - 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRoundedRect(panel.translated(kshadow, kshadow), 6, 6);
        // A dark panel under light text, a light one under dark text.
        const bool lighttext = setlabelcolor(ffontcolor) == QColor(Qt::black);
        p.setBrush(lighttext ? QColor(58, 62, 70, 235) : QColor(250, 250, 250, 245));
        p.setPen(QColor(120, 120, 120));
        p.drawRoundedRect(panel, 6, 6);
        p.translate(kpadding, kpadding);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, ffontcolor);
        fdoc->documentLayout()->draw(&p, ctx);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && fbox)
            fbox->clicked(this);
    }
};

tstackedmessagebox::tstackedmessagebox(QObject* parent) : QObject(parent)
{
    ffont = QFont(QStringLiteral("Segoe UI"));
    ffont.setPixelSize(13);
}

tstackedmessagebox::~tstackedmessagebox()
{
    // Emptied first, so the destroyed handlers that run during the deletes find nothing to erase.
    // The loop uses fwindows because windows sliding out are no longer in fmessages.
    fmessages.clear();
    for (const QPointer<tstackedmessage>& w : fwindows)
        delete w.data();
    if (g_systemmessages == this)
        g_systemmessages = nullptr;
}

void tstackedmessagebox::setimages(timagelist* images)
{
    fimages = images;
}

timagelist* tstackedmessagebox::images() const
{
    return fimages;
}

// Each character of the visible text, markup not counted, adds 50 ms to the minimum: with the
// defaults 40 characters give 4000 + 2000 = 6000, while 200 would give 14000 and are cut to 10000.
// The inner max keeps clamp's bounds in order when the maximum is set below the minimum.
int tstackedmessagebox::duration(const QString& html) const
{
    QTextDocument doc;
    doc.setHtml(html);
    const int length = int(doc.toPlainText().trimmed().size());
    return std::clamp(fminimumduration + 50 * length, fminimumduration, std::max(fminimumduration, fmaximumduration));
}

int tstackedmessagebox::addmessage(const QString& html, const QColor& fontcolor)
{
    auto* m = new tstackedmessage(this, html, fontcolor);
    fwindows.erase(std::remove_if(fwindows.begin(), fwindows.end(), [](const auto& w) { return w.isNull(); }),
                   fwindows.end());
    fwindows.emplace_back(m);
    fmessages.push_back(m);
    // An anchor window that closes takes its messages with it.
    connect(m, &QObject::destroyed, this, [this, m] {
        // Just the address is compared, because the message part of m is already destroyed by now.
        // Nothing is found if remove took it out before.
        fmessages.erase(std::remove(fmessages.begin(), fmessages.end(), m), fmessages.end());
    });
    // Placing comes before show, so the window does not appear first at some default spot.
    restack(true);
    m->show();
    m->ftimer.start(duration(html));
    return count() - 1;
}

QString tstackedmessagebox::html(int index) const
{
    return index >= 0 && index < count() ? fmessages[std::size_t(index)]->fhtml : QString();
}

QWidget* tstackedmessagebox::messagewidget(int index) const
{
    return index >= 0 && index < count() ? fmessages[std::size_t(index)] : nullptr;
}

void tstackedmessagebox::hidemessage(int index)
{
    if (index >= 0 && index < count())
        remove(fmessages[std::size_t(index)]);
}

void tstackedmessagebox::clear()
{
    // Taking the newest first leaves the places of the messages below it unchanged, and each
    // remove shortens the list, so the loop ends.
    while (!fmessages.empty())
        remove(fmessages.back());
}

void tstackedmessagebox::clicked(tstackedmessage* message)
{
    const auto it = std::find(fmessages.begin(), fmessages.end(), message);
    if (it != fmessages.end() && onclick)
        onclick(this, int(it - fmessages.begin()));
}

void tstackedmessagebox::expired(tstackedmessage* message)
{
    remove(message);
}

void tstackedmessagebox::remove(tstackedmessage* message)
{
    // A message already on its way out is not in the list, so a second call does nothing.
    const auto it = std::find(fmessages.begin(), fmessages.end(), message);
    if (it == fmessages.end())
        return;
    fmessages.erase(it);
    message->ftimer.stop();
    // Without its box the window reports no more clicks or expiry while it slides out.
    message->fbox = nullptr;
    message->slideto(QPoint(area().right() + 1, message->y()), fslidems, true);
    restack(true);
}

QRect tstackedmessagebox::area() const
{
    if (fanchor && fanchor->isVisible())
        return fanchor->frameGeometry();
    if (QScreen* s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

// Lays the messages out from the bottom up, oldest lowest. With an area ending at 1079 and
// messages 60 high, the first gets y = 1079 - 12 - 60 = 1007 and the next 1007 - 6 - 60 = 941.
void tstackedmessagebox::restack(bool animate)
{
    const QRect a = area();
    int bottom = a.bottom() - kmargin;
    for (tstackedmessage* m : fmessages) {
        const QPoint target(a.right() - kmargin - m->width(), bottom - m->height());
        if (!m->fplaced) {
            // New messages come in from the right edge.
            m->move(a.right() + 1, target.y());
            m->fplaced = true;
        }
        if (m->pos() != target)
            m->slideto(target, animate ? fslidems : 0, false);
        bottom = target.y() - kspacing;
    }
}

void registersystemmessages(tstackedmessagebox* box)
{
    g_systemmessages = box;
}

tstackedmessagebox* registeredsystemmessages()
{
    return g_systemmessages.data();
}
