#include "shell/shellpanels.h"

#include <QLabel>

#include <array>
#include <mutex>

namespace {

std::mutex registrylock;
std::array<ashellpanelfactory, spkcount> factories;
amappoolfactory poolfactory;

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
    case spkcount: break;
    }
    return QString();
}

std::unique_ptr<ashellpanel> createshellpanel(ashellpanelkind kind, QWidget* owner)
{
    ashellpanelfactory factory;
    {
        std::lock_guard g(registrylock);
        if (validkind(kind))
            factory = factories[kind];
    }
    if (factory)
        if (auto panel = factory(owner))
            return panel;
    return std::make_unique<aplaceholderpanel>(kind, owner);
}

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
