/*
 * Builds the small frameless about window and opens its web links. The constructor installs the
 * default URL opener and then has FormCreate lay out the picture, the information rows, the link
 * buttons and OK, with version data taken from the shared options. Each link click goes through
 * one routine, which reads the address from the settings file at that moment, checks it and passes
 * it to the replaceable opener. Exceptions while building the window or opening a link are logged
 * and go no further.
 */
#include "shell/aboutfrm.h"

#include "data/faultlog.h"
#include "data/options.h"
#include "foundation/strfunc_dates.h"
#include "platform/ini/inifile.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString messageof(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Ids shorter than twelve characters show overlapping halves: "ABCDEFGH" gives "ABCDEF-CDEFGH",
// and an empty id gives just "-".
QString aboutmachineid(const QString& machineid)
{
    return machineid.left(6) + QLatin1Char('-') + machineid.right(6);
}

Taboutform::Taboutform(QWidget* owner, const QString& machineid) : QDialog(owner)
{
    openurl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    FormCreate(machineid);
}

// Runs inside the constructor. As exceptions are caught here, construction still succeeds after a
// failure, but controls not yet reached keep their null pointers.
void Taboutform::FormCreate(const QString& machineid)
{
    try {
        setObjectName(QStringLiteral("aboutform"));
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        // Closing destroys the window, so it must be created with new and its pointer not used
        // after it closes.
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(402, 212);
        auto* layout = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("picture"));
        picture->setPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
        picture->setFixedSize(72, 72);
        infodata = new QTreeWidget(this);
        infodata->setObjectName(QStringLiteral("infodata"));
        infodata->setColumnCount(3);
        infodata->setHeaderHidden(true);
        infodata->setRootIsDecorated(false);
        infodata->setSelectionMode(QAbstractItemView::NoSelection);
        infodata->setColumnWidth(0, 8);
        infodata->setColumnWidth(1, 100);
        const aoptionsobj& o = options();
        // A versiondate of 0 means no date and leaves the row's value empty. The C locale keeps
        // month names in English whatever the system language.
        const QString date = o.versiondate
                                 ? QLocale::c().toString(TDateTimeToDateTime(int2date(o.versiondate)),
                                                         QStringLiteral("dd MMM yyyy hh:mm"))
                                 : QString();
        const QString rows[4][2] = {{QStringLiteral("Version"), o.fullversion},
                                    {QStringLiteral("Date"), date},
                                    {QStringLiteral("File Version"), o.fullversion},
                                    {QStringLiteral("Computer ID "), aboutmachineid(machineid)}};
        // Column 0 stays empty and serves as a narrow left margin. The tree owns the items, so
        // nothing here deletes them.
        for (const auto& row : rows)
            new QTreeWidgetItem(infodata, {QString(), row[0], row[1]});
        top->addWidget(picture, 0, Qt::AlignTop);
        top->addWidget(infodata, 1);
        layout->addLayout(top);

        websitelink = new QLabel(this);
        websitelink->setObjectName(QStringLiteral("websitelink"));
        // The href is only a token that makes the label emit linkActivated; the real address is
        // looked up on the click.
        websitelink->setText(QStringLiteral("<a href=\"site\">Visit our web site</a>"));
        connect(websitelink, &QLabel::linkActivated, this, [this] { websitelinkClick(); });
        auto* links = new QHBoxLayout;
        links->addWidget(websitelink);
        links->addStretch(1);
        // The inner lambda copies the member pointer because it runs long after this helper has
        // returned.
        const auto linkbutton = [this, links](const char* name, const char* text, void (Taboutform::*click)()) {
            auto* b = new QToolButton(this);
            b->setObjectName(QString::fromLatin1(name));
            b->setText(QString::fromUtf8(text));
            b->setAutoRaise(true);
            connect(b, &QToolButton::clicked, this, [this, click] { (this->*click)(); });
            links->addWidget(b);
            return b;
        };
        facebooklink = linkbutton("facebooklink", "f", &Taboutform::facebooklinkClick);
        linkedinlink = linkbutton("linkedinlink", "in", &Taboutform::linkedinlinkClick);
        youtubelink = linkbutton("youtubelink", "\u25B6", &Taboutform::youtubelinkClick);
        twitterlink = linkbutton("twitterlink", "t", &Taboutform::twitterlinkClick);
        googlepluslink = linkbutton("googlepluslink", "g+", &Taboutform::googlepluslinkClick);
        okbtn = new QPushButton(QStringLiteral("OK"), this);
        okbtn->setObjectName(QStringLiteral("okbtn"));
        okbtn->setDefault(true);
        connect(okbtn, &QPushButton::clicked, this, [this] { okbtnClick(); });
        links->addWidget(okbtn);
        layout->addLayout(links);
        // Centres the window on the area left free by taskbars. With a free area of 1920x1040 at
        // 0,0, the centre 959,519 less the window's own 200,105 puts the corner at 759,414.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Taboutform.FormCreate : ") + messageof(e), &e);
    }
}

void Taboutform::okbtnClick()
{
    accept();
}

// The key names both the setting to read and the source in the log entry. A missing setting reads
// as empty, has no host and so does nothing; the same goes for an address written without its
// scheme.
void Taboutform::openlink(const char* key)
{
    try {
        const vo::ini::IniFile ini(options().settingsfile());
        const QUrl url(ini.ReadString(QStringLiteral("Installation"), QString::fromLatin1(key), QString()).trimmed());
        const QString scheme = url.scheme().toLower();
        // Only web addresses go to the browser: a setting cannot open a local file or program.
        if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            return;
        // Calling an empty std::function would throw, so a cleared opener simply disables the
        // links.
        if (openurl)
            openurl(url);
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Taboutform.") + QString::fromLatin1(key) + QStringLiteral(" : ") + messageof(e), &e);
    }
}

void Taboutform::websitelinkClick() { openlink("WebSiteURL"); }
void Taboutform::facebooklinkClick() { openlink("FacebookURL"); }
void Taboutform::linkedinlinkClick() { openlink("LinkedInURL"); }
void Taboutform::youtubelinkClick() { openlink("YouTubeURL"); }
void Taboutform::twitterlinkClick() { openlink("TwitterURL"); }
void Taboutform::googlepluslinkClick() { openlink("GooglePlusURL"); }
