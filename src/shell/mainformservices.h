#pragma once
// The one interface through which panels call the main window. The main
// window implements it and registers itself while it exists; each panel that
// needs the window adds the calls it makes here.

#include <QString>

#include <cstdint>

class QObject;
class QWidget;
class tstackedmessagebox;

class amainformservices
{
public:
    virtual ~amainformservices() = default;
    // The window, owner of the panels' popups and dialogs.
    virtual QWidget* mainwindow() = 0;
    // True once the window is closing: panels stop asking it for anything.
    virtual bool isstopping() const = 0;
    // The window's stacked message box.
    virtual tstackedmessagebox* systemmessagebox() = 0;
    // A client message (command, data id, data) on the window's request channel,
    // without waiting for a reply.
    virtual void sendnotifymessage(std::uint32_t command, const QString& dataid, const QString& data) = 0;
    // "MDVR Software Version Update" for the requester's selected devices.
    virtual void mdvrupgradeversionClick(QObject* requester) = 0;
    // The site administration frame, or none.
    virtual QObject* siteadminframe() = 0;
};

// The running main window's services, none between two log-ons.
void setmainformservices(amainformservices* services);
amainformservices* mainformservices();
