#pragma once
// The one options object of the process: settings read from and saved to the
// settings file "Vidadev Oruz.ini" (one named group at a time), values of the
// current log-on, and named parameters that panels keep between runs.

#include "foundation/GISFunc.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vo::ini {
class IniFile;
}

class aoptionsobj {
public:
    // exename: the program file (its last-write time dates the version).
    explicit aoptionsobj(const QString& exename);

    // Sets every default, then reads the file. On a first start (no file yet) the
    // defaults are written, so the file shows every setting.
    void read();
    // Writes one group (id compared without regard to case), every group for an
    // empty id, nothing for an unknown id. Raises std::runtime_error when the
    // file cannot be written.
    void save(const QString& saveid);
    QString getparameter(const QString& id) const;
    void saveparameter(const QString& id, const QString& value);
    // As saveparameter, written by a thread of its own so the caller never
    // waits for the disk; a failure goes to the fault log after
    // `faultprefix`. Reads and writes of the file through this object see it.
    void saveparameterlater(const QString& id, const QString& value, const QString& faultprefix);
    QString getfolder(const QString& id) const;
    void savefolder(const QString& id, const QString& folder);
    void forcelalarmsound();

    QString settingsfile() const;

    // Number of monitors, for MonitorNo; replaceable for tests.
    std::function<int()> monitorcount;

    QString exename;
    QString filepath;  // settings folder
    QString versionstr;
    QString fullversion;
    std::uint32_t versiondate = 0;

    QString username = QStringLiteral("[User Name]");
    QString organisation = QStringLiteral("[Organisation]");
    QString password;  // the log-on's, for this process only; never written
    std::uint8_t userlevel = 3;      // uluser
    std::uint8_t functionlevel = 3;  // flcustomer
    std::uint16_t userfunctions = 0; // bit set of auserfunction
    QString attributes = QString(40, QLatin1Char('0'));
    bool mastersite = false, opensiteadmin = false;
    bool port80available = true;
    bool developer = false;

    QString hostname;
    QString portnos = QStringLiteral("29300");
    QString bindip = QStringLiteral("default");
    bool skipupgrades = false;

    QString scratchfolder, mapfolder, movementfolder, positionfolder, tmpfilesfolder;
    QString videosavefolder, reportfolder, videodllfolder, logfilesfolder;

    QStringList logonlist;
    QString fileservers, apiservers, assetgridsettings;

    std::int32_t lastupdatecheck = 0;
    std::int32_t lastmapdate = 0;
    QString whatsnewdate;
    bool oldmapcheckdone = false;
    std::int32_t mapreportdate = 0;

    std::uint8_t mapdefaultmaptype = 0;
    bool mappoiactive = false, mapaoiactive = false;
    afloatrect mapdefaultextents;
    bool mapsilent = true;
    bool hidemapassetname = false;
    QString googlemapkey;
    tcoordformat locationcoordinatedisplayformat = cfdegree;

    bool alarmsoundactive = false;
    QString alarmsoundfile;
    std::uint8_t monitorno = 0;

    QString OSDposition, OSDvalues, LiveVideosize;
    bool OSDvisible = false, LiveVideoMapDisplay = false;

    // Installation settings that are secret: kept in the owner-only settings file,
    // never logged or shown.
    QString VelmoraGoogleKey;
    QString CustomerGoogleKey;
    bool ValidCustomerGoogleKey = false;
    QString universalcode;
    // Map file key: 16 hexadecimal digits shared with the service that makes
    // the map sets (obfuscation of the map files, not protection).
    QString MapFileKey;

    // Installation values of the site's operator, section "Installation". The
    // recorder values are where default set-up pages point recorders (applied
    // to the recorder set-ups whenever the options are read); the what's-new
    // server is the base address of the what's-new images (empty: none fetched).
    QString recorderapn, recordersmsnumber, recordervideohubhost, recorderserverhost, recorderserveraddress;
    QString whatsnewserver;

    std::int32_t CEFVersion = 0, GMVersion = 0;
    QString CEFFileList, GMFileList;
    bool CEFFilesOK = false, GlobalCEFStarted = false, GMFilesOk = false, MapFilesok = false;

    // The map web-service key in use: the customer's when valid, else the service's.
    QString mapservicekey() const { return ValidCustomerGoogleKey ? CustomerGoogleKey : VelmoraGoogleKey; }

private:
    void setdefaults();
    void writegroup(vo::ini::IniFile& ini, const QString& id, bool all);
    void readsitesettings(vo::ini::IniFile& ini);
    void writesitesettings(vo::ini::IniFile& ini);
    void writesetting(const QString& section, const QString& key, const QString& value);
    QString readsetting(const QString& section, const QString& key) const;
};

// The process's options: made once by the start-up.
aoptionsobj& createoptions(const QString& exename);
// Returns once every save handed to saveparameterlater is written.
void waitforsettingssaves();
// The options when made, else null (the fault log asks without making them).
aoptionsobj* optionsifcreated();
// The options, made with the running program's path when not made yet.
aoptionsobj& options();
