/*
 * Fixes the record kind to ASSET and the pair list to assethostpairs(), then hands each call on to
 * the shared host setup functions, so filling, checking and saving the dialog work over one list
 * of hosts.
 */
#include "assets/assethostsetup.h"

#include "data/hostsetup.h"

// The asset's dialog is the shared host dialog with the asset's two pairs.

QString hostrequestdata(std::uint32_t assetid)
{
    return hostsetuprequestdata(QStringLiteral("ASSET"), assetid, 0);
}

QString hostpopulaterequest(std::uint32_t assetid)
{
    return hostsetuppopulaterequest(QStringLiteral("ASSET"), assetid);
}

QString hostdragdata(std::uint32_t assetid, const QString& name)
{
    return hostsetupdragdata(assetid, name);
}

QString hostsavemessage(const QString& requestdata, const QString& dragdata, const QString& gsmhost,
                        const QString& gsmport, const QString& wifihost, const QString& wifiport)
{
    // The four values carry no names, so only their order ties them to the pairs: host before
    // port, mobile network before wireless LAN.
    return hostsetupsavemessage(requestdata, dragdata, assethostpairs(), {gsmhost, gsmport, wifihost, wifiport});
}

void processprefferedhostreply(Taddeditform* dialog)
{
    processhostsetupreply(dialog, assethostpairs());
}

void prepareprefferedhostmsg(Taddeditform* dialog, QString& message)
{
    preparehostsetupmsg(dialog, assethostpairs(), message);
}

int validateprefferedhost(Taddeditform* dialog)
{
    return validatehostsetup(dialog, assethostpairs());
}

bool openassethostsetup(QWidget* owner, std::uint32_t assetid, const QString& name,
                        const std::function<void(Taddeditform*)>& show)
{
    // The kind, id and 0 are the same ones hostrequestdata uses, so keep the two in step.
    return openhostsetup(owner, QStringLiteral("ASSET"), assetid, 0, name, QStringLiteral("Asset Host Setup"),
                         assethostpairs(), show);
}
