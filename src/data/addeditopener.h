#pragma once
// The opener behind createaddeditform: the add/edit dialog wired to the data
// module (its information and question boxes, its guarded SQL runner on the
// session database) and to the log-on's communications engine. With it, what
// the data module gives the layers beneath it when it is created: the widgets'
// fault log, the workers' debug log and the popups' move notifications from
// the bus.

#include "data/globals.h"

class Tdatasystem;

class adataaddeditopener : public aaddeditopener
{
public:
    // The module's engine (fcommsengine) is read at each opening.
    explicit adataaddeditopener(Tdatasystem* module);
    ~adataaddeditopener() override;
    adataaddeditopener(const adataaddeditopener&) = delete;
    adataaddeditopener& operator=(const adataaddeditopener&) = delete;

    Taddeditform* openserveraddedit(const zqaddeditsetup& setup) override;

    // Waits for the SQL commands of the dialogs that are running; none starts
    // on the module afterwards.
    void detach();

private:
    struct amoduleref;
    std::shared_ptr<amoduleref> fmodule;
};

// Called when the module is created and when it is destroyed (before any of
// its parts go). A second module replaces the first one's registrations.
void registerdatamodulehooks(Tdatasystem* module);
void unregisterdatamodulehooks(Tdatasystem* module);
