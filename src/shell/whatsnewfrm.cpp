/*
 * Shows the frames of a GIF as pages in a frameless window that stays on top. The caller sets the
 * file first, which sizes the window to the picture; the first show then decodes the frames into
 * images, builds one dot for each and paints page 0. Clicks on the picture or on a dot end in
 * setnewpage, which recolours two dots and swaps the pixmap. The page count, the image list and
 * the dot list have to agree, as the active page indexes both lists.
 */
#include "shell/whatsnewfrm.h"

#include "data/faultlog.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <functional>

namespace {

const QColor kbackground(0, 114, 198);
const QColor kactivedot(255, 139, 0);
constexpr int kdotwidth = 24, kdotheight = 10, kdottop = 299;
// Bounds the memory used, since each page is kept as a fully decoded image of the window's size.
constexpr int kmaxpages = 255;

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Reports a click through a callback carrying its page number, so the class needs no signal of its
// own. The form owns the dots as child widgets.
class tpagedot : public QWidget
{
public:
    tpagedot(QWidget* parent, int page, std::function<void(int)> onclick)
        : QWidget(parent), fpage(page), fonclick(std::move(onclick))
    {
        setFixedSize(kdotwidth, kdotheight);
        setCursor(Qt::PointingHandCursor);
    }
    QColor colour = Qt::white;
    void setcolour(const QColor& c)
    {
        colour = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A grey rim keeps a white dot visible on a light page.
        p.setPen(QPen(QColor(128, 128, 128), 1));
        p.setBrush(colour);
        // One pixel less than the smaller side leaves room for the rim: with 24 by 10 the circle
        // is 9 wide and starts at x = 7, y = 0.
        const int d = std::min(width(), height()) - 1;
        p.drawEllipse(QRect((width() - d) / 2, (height() - d) / 2, d, d));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && fonclick)
            fonclick(fpage);
    }

private:
    int fpage;
    std::function<void(int)> fonclick;
};

TWhatsNewForm::TWhatsNewForm(QWidget* owner) : QDialog(owner)
{
    FormCreate();
}

TWhatsNewForm::~TWhatsNewForm() = default;

void TWhatsNewForm::FormCreate()
{
    try {
        setObjectName(QStringLiteral("WhatsNewForm"));
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // The form deletes itself on close, so it has to be created with new, and a pointer to it
        // is invalid afterwards.
        setAttribute(Qt::WA_DeleteOnClose);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, kbackground);
        setPalette(pal);
        resize(480, 320);
        displayimage = new QLabel(this);
        displayimage->setObjectName(QStringLiteral("displayimage"));
        // A QLabel has no click signal, so page turning by mouse goes through eventFilter.
        displayimage->installEventFilter(this);
        closebtn = new QToolButton(this);
        closebtn->setObjectName(QStringLiteral("closebtn"));
        closebtn->setText(QStringLiteral("\u2715"));
        closebtn->setToolTip(QStringLiteral("Back"));
        closebtn->setAutoRaise(true);
        connect(closebtn, &QToolButton::clicked, this, [this] { closebtnClick(); });
        lastversionlabel = new QLabel(this);
        lastversionlabel->setObjectName(QStringLiteral("lastversionlabel"));
        lastversionlabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lastversionlabel->setStyleSheet(QStringLiteral("color: white"));
        placecontrols();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TWhatsNewForm.FormCreate : ") + messageof(e), &e);
    }
}

void TWhatsNewForm::placecontrols()
{
    displayimage->setGeometry(rect());
    closebtn->setGeometry(width() - 28, 4, 24, 24);
    lastversionlabel->setGeometry(width() - 208, height() - 24, 200, 20);
    closebtn->raise();
    lastversionlabel->raise();
    // Centres the row of dots: at a width of 480 with 5 pages, 120 pixels are needed and the first
    // dot stands at 180, the next at 204. Without pages the loop does nothing.
    const int left = (width() - int(shapelist.size()) * kdotwidth) / 2;
    for (int i = 0; i < shapelist.size(); ++i) {
        shapelist[i]->move(left + i * kdotwidth, kdottop);
        shapelist[i]->raise();
    }
}

void TWhatsNewForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placecontrols();
}

void TWhatsNewForm::setaboutfile(const QString& file)
{
    faboutfile = file;
    if (!QFileInfo::exists(file))
        return;
    // Just the picture size is read here. The window takes it before the first show, because
    // loadimages creates its pages in the window's size at that time.
    QImageReader reader(file, "gif");
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        resize(size);
    }
}

QString TWhatsNewForm::VersionLabel() const
{
    return lastversionlabel->text();
}

void TWhatsNewForm::setversionlabel(const QString& id)
{
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = id.mid(i * 2, 2).toInt(&ok, 16);
        parts << QString::number(ok ? v : 0);
    }
    lastversionlabel->setText(QStringLiteral("Version ") + parts.join(QLatin1Char('.')) + QLatin1Char(' '));
}

void TWhatsNewForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Pages are loaded on the first show; a later show keeps the pages and the active page.
    if (fimagesloaded)
        return;
    try {
        if (parentWidget())
            move(parentWidget()->geometry().center() - rect().center());
        loadimages();
        imagesloaded();
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("TWhatsNewForm.FormShow : ") + messageof(e), &e);
    }
}

void TWhatsNewForm::loadimages()
{
    images.clear();
    fnopages = 0;
    if (faboutfile.isEmpty() || !QFileInfo::exists(faboutfile))
        return;
    QImageReader reader(faboutfile, "gif");
    while (images.size() < kmaxpages) {
        // A null image means the end of the file or a frame that cannot be decoded; the pages read
        // so far are kept.
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        // Each frame drawn opaque over the window's colour makes one page.
        QImage page(size(), QImage::Format_RGB32);
        page.fill(kbackground);
        QPainter p(&page);
        p.drawImage(0, 0, frame);
        p.end();
        images << page;
    }
    fnopages = int(images.size());
}

void TWhatsNewForm::imagesloaded()
{
    fimagesloaded = true;
    // Dots of an earlier call are freed first, so a repeated call does not leave them behind on
    // the form.
    qDeleteAll(shapelist);
    shapelist.clear();
    for (int i = 0; i < fnopages; ++i) {
        auto* dot = new tpagedot(this, i, [this](int page) { ShapeMouseDown(page); });
        dot->setObjectName(QStringLiteral("pagedot%1").arg(i));
        dot->show();
        shapelist << dot;
    }
    placecontrols();
    factivepage = 0;
    // Page 0 is marked directly, because setnewpage(0) would return at once with factivepage
    // already 0.
    if (fnopages > 0) {
        shapelist[0]->setcolour(kactivedot);
        paintimage();
    }
}

QColor TWhatsNewForm::dotcolour(int page) const
{
    // A page outside the list gives an invalid colour instead of an out-of-range access.
    return page >= 0 && page < shapelist.size() ? shapelist[page]->colour : QColor();
}

void TWhatsNewForm::setnewpage(int page)
{
    // Keeps both list accesses below in range and saves a repaint when the page is already
    // showing.
    if (page < 0 || page >= fnopages || page == factivepage)
        return;
    shapelist[factivepage]->setcolour(Qt::white);
    factivepage = page;
    shapelist[factivepage]->setcolour(kactivedot);
    paintimage();
}

void TWhatsNewForm::paintimage()
{
    if (factivepage >= 0 && factivepage < images.size())
        displayimage->setPixmap(QPixmap::fromImage(images[factivepage]));
}

void TWhatsNewForm::ShapeMouseDown(int page)
{
    if (fnopages > 1)
        setnewpage(page);
}

bool TWhatsNewForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == displayimage && event->type() == QEvent::MouseButtonPress && fnopages > 1) {
        const auto* e = static_cast<QMouseEvent*>(event);
        // Turning wraps at both ends: with 4 pages, the right half on page 3 goes to 0 and the
        // left half on page 0 goes to 3.
        if (e->position().x() >= displayimage->width() / 2.0)
            setnewpage(factivepage + 1 >= fnopages ? 0 : factivepage + 1);
        else
            setnewpage(factivepage - 1 < 0 ? fnopages - 1 : factivepage - 1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TWhatsNewForm::keyPressEvent(QKeyEvent* event)
{
    // Escape takes the same way out as the close button.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TWhatsNewForm::closebtnClick()
{
    close();
}
