#pragma once
// The "Asset Device Setup" command of the asset list and the asset management
// grid: which assets and which device type the set-up form opens for, from what
// the panel knows of its tile, rows or selection and of the operator's rights.

#include "foundation/universal.h"

#include <QList>
#include <QString>

#include <cstdint>

class QWidget;
class TClientCommsEngine;
class Tassetsetupform;

// A tile of the list or a row of the grid.
struct aassetsetuptarget {
    std::uint32_t assetid = 0;
    QString name;
    std::uint32_t device = 0;      // tracking device id
    std::uint32_t videodevice = 0; // video device id
    adevicetype devtype = dtnoncomms;
    adevicetype videodevtype = dtnoncomms;
};

// The single item, or the submenu's "Tracking Device" / "Video Device".
enum aassetsetupside : std::uint8_t { assetsetupsingle = 0, assetsetuptracking = 1, assetsetupvideo = 2 };

struct aassetsetupcontext {
    QWidget* mainwindow = nullptr;
    TClientCommsEngine* engine = nullptr;
    QWidget* displaycontrol = nullptr; // where refusals pop up
    std::uint32_t orgid = 0;           // the panel's holdorgid
    bool hasrows = false;              // the panel's query is open and holds rows
};

// The selection text of the form: per asset an element "D" + n holding DD-1
// the asset id and DD-2 its name; type receives the device type. Targets without
// a device of that side are skipped; false (with the text empty) when the
// others do not share one device type.
bool buildassetsetuplist(const QList<aassetsetuptarget>& targets, aassetsetupside side, QString& list,
                         adevicetype& type);

// The list's command: for its selected assets, else for the tile. Re-checks the
// menu's rule (rows, ufadmin, and ufasetupview or ufasetupchange). The form, or
// none when nothing opens.
Tassetsetupform* assetlistdevicesetup(const aassetsetupcontext& context, aassetsetupside side,
                                      const aassetsetuptarget& tile, const QList<aassetsetuptarget>& selected);
// The grid's command: for its selected rows (the current row alone when one),
// only with CheckHasAdminRights.
Tassetsetupform* assetgriddevicesetup(const aassetsetupcontext& context, aassetsetupside side,
                                      const QList<aassetsetuptarget>& rows);
