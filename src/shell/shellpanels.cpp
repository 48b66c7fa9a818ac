/*
 * Keeps panel factories and openers behind one mutex and makes panels from them, with a labelled
 * placeholder when a kind gives no panel. A new panel comes as a unique_ptr; adoptshellpanel then
 * ties its life to its widget, and ashellpanelptr watches that widget so that a destroyed panel
 * reads as none. The show and close helpers hang small child objects on a widget, which disappear
 * with it. Factories have to be registered before a panel of their kind is created, as nothing
 * here replaces a placeholder later.
 */
#include "shell/shellpanels.h"

#include "data/globals.h"
#include "foundation/uniqueid.h"
#include "shell/mainformlaunchers.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <array>
#include <mutex>

namespace {

std::mutex registrylock;
std::array<ashellpanelfactory, spkcount> factories;
amappoolfactory poolfactory;
amainformlaunchers* glaunchers = nullptr;

class aplaceholderpanel : public ashellpanel
{
public:
    aplaceholderpanel(ashellpanelkind kind, QWidget* owner)
        : flabel(new QLabel(shellpanelcaption(kind) + QStringLiteral(" (not available)"), owner))
    {
        flabel->setAlignment(Qt::AlignCenter);
        flabel->setObjectName(QStringLiteral("placeholder"));
    }
    QWidget* widget() override { return flabel; }
    bool placeholder() const override { return true; }

private:
    QLabel* flabel;
};

bool validkind(ashellpanelkind kind)
{
    return kind >= 0 && kind < spkcount;
}

} // namespace

void registershellpanel(ashellpanelkind kind, ashellpanelfactory factory)
{
    if (!validkind(kind))
        return;
    std::lock_guard g(registrylock);
    factories[kind] = std::move(factory);
}

bool shellpanelregistered(ashellpanelkind kind)
{
    std::lock_guard g(registrylock);
    return validkind(kind) && bool(factories[kind]);
}

QString shellpanelcaption(ashellpanelkind kind)
{
    switch (kind) {
    case spkmaptrack: return QStringLiteral("Map");
    case spkassetlist: return QStringLiteral("Asset List");
    case spkassetgrid: return QStringLiteral("Asset Grid");
    case spkinfopanel: return QStringLiteral("Information Panels");
    case spksingleasset: return QStringLiteral("Single Asset View");
    case spkvideohold: return QStringLiteral("Video Hold");
    case spksiteadmin: return QStringLiteral("Site Administration");
    case spkvideo: return QStringLiteral("Video");
    case spkvideolive: return QStringLiteral("Live Video");
    case spkvideoliveholder: return QStringLiteral("Live Video Panels");
    case spkmovement: return QStringLiteral("Asset Movements");
    case spksnapshotview: return QStringLiteral("Snapshot Scan");
    case spkreportselect: return QStringLiteral("Report Select");
    case spkreportviewer: return QStringLiteral("Report Viewer");
    case spkvideolist: return QStringLiteral("Video List");
    case spkcount: break;
    }
    return QString();
}

std::unique_ptr<ashellpanel> createregisteredpanel(ashellpanelkind kind, QWidget* owner)
{
    // The factory is copied under the lock and called after it is released. A factory that itself
    // uses the registry would otherwise block on the mutex, which is not recursive.
    ashellpanelfactory factory;
    {
        std::lock_guard g(registrylock);
        if (validkind(kind))
            factory = factories[kind];
    }
    return factory ? factory(owner) : nullptr;
}

std::unique_ptr<ashellpanel> createshellpanel(ashellpanelkind kind, QWidget* owner)
{
    // A factory that returns null is treated like an unregistered kind and also gives the
    // placeholder.
    if (auto panel = createregisteredpanel(kind, owner))
        return panel;
    return std::make_unique<aplaceholderpanel>(kind, owner);
}

ashellpanel* adoptshellpanel(std::unique_ptr<ashellpanel> panel)
{
    if (!panel)
        return nullptr;
    // A panel that is its own widget gets no connection, as deleting it again from destroyed would
    // free it twice. For the others destroyed arrives while the widget is being torn down, so the
    // panel's destructor must not use the widget. A panel without a widget is freed at once and
    // the result is null.
    QWidget* w = panel->widget();
    ashellpanel* raw = panel.release();
    // A panel that is its own widget is deleted with it; any other goes when
    // its widget does.
    if (w && dynamic_cast<QWidget*>(raw) != w)
        QObject::connect(w, &QObject::destroyed, [raw] { delete raw; });
    else if (!w)
        delete raw, raw = nullptr;
    return raw;
}

void discardshellpanel(std::unique_ptr<ashellpanel> panel)
{
    // Adopting first means that one delete of the widget frees both, whether or not they are the
    // same object.
    if (ashellpanel* p = adoptshellpanel(std::move(panel)))
        delete p->widget();
}

ashellpanelptr& ashellpanelptr::operator=(std::unique_ptr<ashellpanel> panel)
{
    // The widget is read before the panel is moved away. The panel held before is only forgotten,
    // not freed.
    QWidget* w = panel ? panel->widget() : nullptr;
    fpanel = adoptshellpanel(std::move(panel));
    fwidget = fpanel ? w : nullptr;
    return *this;
}

void ashellpanelptr::reset()
{
    fpanel = nullptr;
    fwidget = nullptr;
}

namespace {

class ashowhook : public QObject
{
public:
    ashowhook(QWidget* w, std::function<void()> fn) : QObject(w), ffn(std::move(fn)) { w->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Show && ffn)
            ffn();
        return false;
    }

private:
    std::function<void()> ffn;
};

class acloseproc : public QObject
{
public:
    acloseproc(QObject* owner, std::function<void()> proc) : QObject(owner), fproc(std::move(proc))
    {
        // The class has no Q_OBJECT, so findChild matches it as a plain QObject and the name alone
        // picks it out.
        setObjectName(QStringLiteral("panelcloseproc"));
    }
    std::function<void()> fproc;
};

} // namespace

QString panelhexid(int digits)
{
    // Pads with zeros but does not cut: with digits 4, identity 0x2f gives 002F and 0x12345 gives
    // 12345.
    return QStringLiteral("%1").arg(quint64(getpanelidentity()), digits, 16, QLatin1Char('0')).toUpper();
}

adockpanel* dockpanelof(const QWidget* widget)
{
    for (QWidget* p = widget ? widget->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* d = dynamic_cast<adockpanel*>(p))
            return d;
    return nullptr;
}

QWidget* dockpanelcontent(const adockpanel* panel, const char* suffix)
{
    return panel ? panel->findChild<QWidget*>(panel->objectName() + QString::fromLatin1(suffix)) : nullptr;
}

void onwidgetshow(QWidget* widget, std::function<void()> fn)
{
    // The hook is the widget's child and goes with it. Each call adds another hook and keeps the
    // earlier ones.
    if (widget)
        new ashowhook(widget, std::move(fn));
}

void setpanelcloseproc(QWidget* panel, std::function<void()> proc)
{
    if (!panel)
        return;
    // A panel has at most one close procedure, so the former one goes first. Looking at direct
    // children only keeps a nested panel's procedure out of reach.
    delete panel->findChild<acloseproc*>(QStringLiteral("panelcloseproc"), Qt::FindDirectChildrenOnly);
    new acloseproc(panel, std::move(proc));
}

void runpanelcloseproc(QWidget* panel)
{
    auto* holder = panel ? panel->findChild<acloseproc*>(QStringLiteral("panelcloseproc"), Qt::FindDirectChildrenOnly)
                         : nullptr;
    if (!holder)
        return;
    // Taken out and cleared before it runs: a second close during the call finds nothing to run,
    // and the procedure may free the panel and this holder without destroying itself.
    std::function<void()> proc = std::move(holder->fproc);
    holder->fproc = nullptr;
    if (proc)
        proc();
}

void logpanelnotavailable(const char* method, const char* panelclass)
{
    logfaults(QStringLiteral("Tmainform.") + QLatin1String(method) + QStringLiteral(" : ") + QLatin1String(panelclass)
              + QStringLiteral(" not available"));
}

void logshellfault(const QString& text, const std::exception& e) { logfaults(text + QString::fromUtf8(e.what()), &e); }

void wirefloatingpanel(Tfloatingform* form, ashellpanel* panel)
{
    if (!form || !panel)
        return;
    // The raw panel pointer is guarded through its widget, which works because an adopted panel
    // lives as long as its widget.
    QPointer<QWidget> alive = panel->widget();
    form->OnShowProc = [panel, alive](Tfloatingform*) {
        if (alive)
            panel->OnShow();
    };
    form->OnFormClosed = [panel, alive](Tfloatingform*) {
        if (alive)
            panel->Onclose();
    };
}

void setmainformlaunchers(amainformlaunchers* launchers) { glaunchers = launchers; }

amainformlaunchers* mainformlaunchers() { return glaunchers; }

void registermappool(amappoolfactory factory)
{
    std::lock_guard g(registrylock);
    poolfactory = std::move(factory);
}

amappoolfactory mappoolfactory()
{
    std::lock_guard g(registrylock);
    return poolfactory;
}

namespace {
aassetidentifyopener identifyopener;
aassetlistwidth listwidth;
}

void registerassetlistwidth(aassetlistwidth width)
{
    std::lock_guard g(registrylock);
    listwidth = std::move(width);
}

aassetlistwidth assetlistwidth()
{
    std::lock_guard g(registrylock);
    return listwidth;
}

void registerassetidentifyopener(aassetidentifyopener opener)
{
    std::lock_guard g(registrylock);
    identifyopener = std::move(opener);
}

aassetidentifyopener assetidentifyopener()
{
    std::lock_guard g(registrylock);
    return identifyopener;
}

namespace {
amdvrconsoleopener consoleopener;
}

void registermdvrconsoleopener(amdvrconsoleopener opener)
{
    std::lock_guard g(registrylock);
    consoleopener = std::move(opener);
}

amdvrconsoleopener mdvrconsoleopener()
{
    std::lock_guard g(registrylock);
    // A copy leaves the lock, so the caller can test it for empty and run it even while another is
    // being registered.
    return consoleopener;
}
