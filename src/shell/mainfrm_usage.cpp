// The main window's messages to the server about its own use (the system log
// lines that panels hand over on the main thread), the HTTPS test of the
// first showing and the status bar's count of map browsers.

#include "shell/mainfrm.h"
#include "shell/shellpanels.h"

#include "comms/commsobject_request.h"
#include "comms/zqsecurity.h"
#include "data/faultlog.h"
#include "foundation/strfunc_xml.h"
#include "foundation/threadfunc_workers.h"
#include "foundation/universal.h"
#include "foundation/strfunc_measure.h"
#include "platform/debuglog/debuglog.h"
#include "platform/http/httpclient.h"
#include "platform/ini/inifile.h"
#include "data/options.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>

void Tmainform::systemlogmessageSend(QObject* sender)
{
    try {
        if (stopping)
            return;
        auto* thread = dynamic_cast<tsimpleexecthread*>(sender);
        if (!thread)
            return;
        const QString text = thread->Info();
        if (text.isEmpty() || !requestcomms)
            return;
        vo::debuglog::value(QStringLiteral("systemlogmessageSend"), text);
        const QString packed = QLatin1String(kZqPackedMarker) + packagemsg(addxmltag(QString(), QStringLiteral("logdata"), text));
        requestcomms->sendmessage(builddatarequest(ccfuncrequest, QStringLiteral("SYSTEMLOGMSG"), packed), false, 60000,
                                  false, 0);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.systemlogmessageSend : "), e);
    }
}

void Tmainform::systemlogmessage(const QString& text)
{
    try {
        if (stopping || text.isEmpty())
            return;
        // The hand-over carries the text; its sender is the hand-over itself.
        QPointer<Tmainform> self(this);
        syncexecute(
            [self](QObject* sender) {
                if (self)
                    self->systemlogmessageSend(sender);
            },
            nullptr, text);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.systemlogmessage : "), e);
    }
}

// ---------------------------------------------------------------- HTTPS start-up test

QString Tmainform::startuptesturl() const
{
    const vo::ini::IniFile ini(options().settingsfile());
    return ini.ReadString(QStringLiteral("Installation"), QStringLiteral("StartupTestURL"), QString()).trimmed();
}

void Tmainform::startdummyhttpget()
{
    try {
        if (stopping)
            return;
        const QString url = startuptesturl();
        // The window joins its workers before it goes.
        startworker([this, url] { dummyhttpget(url); });
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.dummyhttpget : "), e);
    }
}

void Tmainform::dummyhttpget(const QString& url)
{
    try {
        if (stopping)
            return;
        vo::debuglog::message(QStringLiteral("dummyhttpget Start"));
        vo::debuglog::value(QStringLiteral("dummyhttpget URL"), url);
        if (url.isEmpty()) {
            vo::debuglog::message(QStringLiteral("dummyhttpget No URL set"));
            return;
        }
        const vo::http::StatusResult r =
            vo::http::requestStatus(url, QCoreApplication::applicationName(), startuptesttimeoutms);
        QString result = QString::number(r.status);
        if (!r.error.isEmpty())
            result += QStringLiteral(" ") + r.error;
        vo::debuglog::value(QStringLiteral("dummyhttpget Result"), result);
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.dummyhttpget : "), e);
    }
}

// ---------------------------------------------------------------- browser indicator

namespace {

// The status bar's browser count: a double click asks the window to act.
class tbrowsercountpanel : public QLabel
{
public:
    tbrowsercountpanel(QWidget* owner, std::function<void()> dblclick) : QLabel(owner), fdblclick(std::move(dblclick))
    {
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        event->accept();
        if (fdblclick)
            fdblclick();
    }

private:
    std::function<void()> fdblclick;
};

amapbrowserpool* browserpoolof(const std::shared_ptr<QObject>& pool)
{
    return dynamic_cast<amapbrowserpool*>(pool.get());
}

} // namespace

void Tmainform::setupbrowserindicator()
{
    try {
        if (browsercntpanel)
            return;
        browsercntpanel = new tbrowsercountpanel(statusBar(), [this] { browsercntpanelDblClick(this); });
        browsercntpanel->setObjectName(QStringLiteral("browsercntpanel"));
        browsercntpanel->setFixedWidth(51);
        browsercntpanel->setAlignment(Qt::AlignCenter);
        browsercntpanel->setAutoFillBackground(true);
        browsercntpanel->setStyleSheet(
            QStringLiteral("QLabel { color: white; background-color: #7b7f8b; font-family: Tahoma; font-size: 8pt; }"));
        browsercntpanel->setText(QStringLiteral("10 (10)"));
        statusBar()->addPermanentWidget(browsercntpanel);
        if (amapbrowserpool* pool = browserpoolof(mappool)) {
            QPointer<Tmainform> self(this);
            pool->setOnBrowserCountChange([self] {
                if (self)
                    self->browsecountchange(self);
            });
            browsecountchange(this);
        }
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.setupbrowserindicator : "), e);
    }
}

void Tmainform::browsecountchange(QObject*)
{
    try {
        if (stopping || !browsercntpanel)
            return;
        amapbrowserpool* pool = browserpoolof(mappool);
        if (!pool)
            return;
        browsercntpanel->setText(QString::number(pool->NoOfBrowsers()) + QStringLiteral(" (")
                                 + QString::number(pool->NoOfAvailableBrowsers()) + QStringLiteral(")"));
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.browsecountchange : "), e);
    }
}

void Tmainform::browsercntpanelDblClick(QObject*)
{
    try {
        if (stopping || !(getkeyboardshiftstate() & Qt::ControlModifier))
            return;
        if (amapbrowserpool* pool = browserpoolof(mappool))
            pool->CloseAvailableBrowsers();
    } catch (const std::exception& e) {
        logshellfault(QStringLiteral("Tmainform.browsercntpanelDblClick : "), e);
    }
}
