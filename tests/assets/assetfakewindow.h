/*
 * Test doubles for the two shell interfaces that the asset panels call, so a panel can run in a
 * test with no real main window behind it. Most overrides have an empty body or return null or
 * false, so a call through them has no effect. The window double hands out its own widget and
 * whatever function object the test supplies. The launcher double turns the four panel-opening
 * calls it records into lines of text, which a test compares with the calls it expects.
 */
#pragma once
// The main window as the asset panels reach it in tests: its services over a
// plain widget with the function object the test makes, and its launchers
// recording the calls that open panels.

#include "shell/mainformlaunchers.h"
#include "shell/mainformservices.h"

#include <QStringList>
#include <QWidget>

class tassetfakewindow : public amainformservices
{
public:
    QWidget window;
    // Not owned: the test that sets it must keep the object alive while panels use it and destroy
    // it itself.
    zqcommfunctionobject* functions = nullptr;
    // What the test's own overrides record.
    QStringList calls;
    QWidget* mainwindow() override { return &window; }
    bool isstopping() const override { return false; }
    tstackedmessagebox* systemmessagebox() override { return nullptr; }
    void sendnotifymessage(std::uint32_t, const QString&, const QString&) override {}
    void mdvrupgradeversionClick(QObject*) override {}
    QObject* siteadminframe() override { return nullptr; }
    zqcommfunctionobject* functionobject() override { return functions; }
};

class tassetfakelaunchers : public amainformlaunchers
{
public:
    // "monitor", "manage", "list <type> <id> <org> <group>" and
    // "grid <type> <id> <org> <group>" in call order.
    QStringList launches;
    void registermap(amaptrackpanel*) override {}
    void deregistermap(amaptrackpanel*) override {}
    void clearmanagemainmap(amaptrackpanel*) override {}
    void setactivemainmap(amaptrackpanel*) override {}
    void addtomanagemap(const QString&, std::uint32_t, bool, bool) override {}
    Tfloatingform* floatmappanel(QWidget*, const QString&, amaptrackpanel*) override { return nullptr; }
    // Null means that no video panel was made; a test that needs one derives from this class and
    // overrides videoplay.
    avideopanel* videoplay(std::uint32_t, bool, int, int, int) override { return nullptr; }
    avideopanel* videoreplayplay(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t, bool, adevicetype) override
    {
        return nullptr;
    }
    void setvideodownloadexecute(std::function<void()>) override {}
    void setvideoreplayexecute(std::function<void()>) override {}
    void monitorassetsactionExecute(QObject*) override { launches << QStringLiteral("monitor"); }
    void manageassetsactionExecute(QObject*) override { launches << QStringLiteral("manage"); }
    aassetlistpanel* newassetlist(aassetownertypes type, std::uint32_t id, std::uint32_t org, std::uint32_t group, int,
                                  const QString&, const QString&, int) override
    {
        // The owner type is cast to int so that it prints as a number. Type 1, id 20, organisation
        // 30 and group 0 give "list 1 20 30 0".
        launches << QStringLiteral("list %1 %2 %3 %4").arg(int(type)).arg(id).arg(org).arg(group);
        return nullptr;
    }
    void newassetmanagementrequest(aassetownertypes type, std::uint32_t id, std::uint32_t org, std::uint32_t group,
                                   const QString&, int, bool) override
    {
        // The numbers stand in the same order as in the list line, so only the first word tells
        // the two apart.
        launches << QStringLiteral("grid %1 %2 %3 %4").arg(int(type)).arg(id).arg(org).arg(group);
    }
    void splitassetmanagewindow(QObject*) override {}
    void newsingleassetview(std::uint32_t, aassetownertypes, std::uint32_t, int, int) override {}
    Tfloatingform* floatsingleassetview(QWidget*) override { return nullptr; }
    void newlivevideoview(std::uint32_t, aassetownertypes, std::uint32_t, QWidget*, bool) override {}
    void newlivevideopanel(std::uint32_t, aassetownertypes, std::uint32_t, bool, avideoliveholdpanel*) override {}
};
