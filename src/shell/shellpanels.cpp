#include "shell/shellpanels.h"

#include "shell/mainformlaunchers.h"

#include <QLabel>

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
    case spkcount: break;
    }
    return QString();
}

std::unique_ptr<ashellpanel> createregisteredpanel(ashellpanelkind kind, QWidget* owner)
{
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
    if (auto panel = createregisteredpanel(kind, owner))
        return panel;
    return std::make_unique<aplaceholderpanel>(kind, owner);
}

ashellpanel* adoptshellpanel(std::unique_ptr<ashellpanel> panel)
{
    if (!panel)
        return nullptr;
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
    if (ashellpanel* p = adoptshellpanel(std::move(panel)))
        delete p->widget();
}

ashellpanelptr& ashellpanelptr::operator=(std::unique_ptr<ashellpanel> panel)
{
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
