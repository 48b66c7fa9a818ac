#pragma once
// The data module's map and file checks after log-on: the web-map file set,
// the vector map sets and the client's own map set are compared with what the
// user profile asks for and brought up to date; the current what's-new image is
// fetched; built-in files are written to disk when missing or different.
// The browser runtime comes with the system: it is only checked for, never
// fetched or written.

#include "foundation/universal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QObject;
class TClientCommsEngine;
class Tdatasystem;
class aoptionsobj;

// What the checks use besides the data module; every member has a working
// default, tests replace them.
struct amapcheckservices
{
    // The options the checks read and save (none: the process's options).
    aoptionsobj* opts = nullptr;
    // Carries the file list request and the downloads (none: nothing is fetched).
    TClientCommsEngine* engine = nullptr;
    // A message box on the main thread (default: the data module's).
    std::function<void(const QString& text, ataskicons icon, bool autoclose)> infomessage;
    // A message of the main window's stacked message box (default: the main window's).
    std::function<void(const QString& text)> stackedmessage;
    // Whether the system's browser runtime is installed.
    std::function<bool()> browserruntimepresent;
    // Whether the application is closing down.
    std::function<bool()> terminating;
    // Fetches url into the target file with that user agent; true on HTTP 200.
    std::function<bool(const QString& url, const QString& agent, const QString& target)> httpget;
    // Base address of the what's-new server (an installation setting) and the
    // folder its images go to (default: the data folder's "whatsnew").
    QString whatsnewserver;
    QString whatsnewfolder;
    std::uint32_t downloadwaitms = 120000;
    std::uint32_t filerequesttimeoutms = 30000;
};

// The services in use; set by the main window once the engine is made.
void setmapcheckservices(const amapcheckservices& services);
amapcheckservices mapcheckservices();

// Worker thread: sender is the one-shot thread whose info text carries "RESULT"
// and "FORCED", whose attributes (optional) are the browser-runtime root,
// version and list, the web-map root, version and list and the file servers,
// and whose request event is called on the main thread when the check ends.
void checkmapversion(Tdatasystem& ds, QObject* sender);
// Main thread: sender's info is "True" for a forced upgrade; its request event
// is taken and called once the map sets are being rebuilt.
void upgrademaps(Tdatasystem& ds, QObject* sender);
// Worker thread or direct call: downloads and installs the client's own map
// set; false when nothing was installed.
bool upgradeclientmaps(Tdatasystem& ds, QObject* sender = nullptr);
// Worker thread: sender's info text is the what's-new id.
void setupwhatsnew(Tdatasystem& ds, QObject* sender);
// The folder of the what's-new pictures, where setupwhatsnew stores them and
// where they are looked for: the services' folder, else the program's own
// data folder's "whatsnew" (it does not move with the operator's data folder).
QString whatsnewfolder();

// ---- what the map files code shares with the map engine

// A map folder named relative to the map root (or a file named relative to a
// map set folder): "\" is read as "/", and every part must be a plain name, so
// the result stays inside root; empty when it would not.
QString mapfolderpath(const QString& root, const QString& folder);
// The file of that name in folder, found without regard to case; folder + "/" +
// name when there is none.
QString findnocase(const QString& folder, const QString& name);

// A map id as the map files and requests write it: 16 upper-case hexadecimal digits.
QString mapidtext(std::int64_t mapid);

// One file record of a map version file.
struct amapversionrecord
{
    QString filename;        // as listed, relative to the map set folder
    std::uint32_t filedate = 0; // packed date-time
    std::uint32_t crc = 0;      // CRC-32 as zlib computes it
    std::int64_t size = 0;
};
enum amapversionline { mvlnone = 0, mvlcount = 1, mvlrecord = 2 };
// Reads one line of a map version file: a "[MAPDATE]" line gives its count, any
// other line one record; mvlnone for an empty line or one that is no record.
amapversionline readmapversionline(const QString& line, amapversionrecord& record, int& count);
// The lines of a map version file (Windows-1252 text).
QStringList readmapversionfile(const QString& path);
// Fetches one map file as a zip archive into zippath (command and request over
// a download side connection of server), extracts only the entry entryname to
// target (overwriting) and deletes the archive. False when nothing was
// downloaded or the archive holds no such entry.
bool retrievemapfile(TClientCommsEngine* engine, const QString& server, const QString& command,
                     const QString& request, std::uint32_t waitms, const QString& zippath, const QString& entryname,
                     const QString& target);

// A file kept inside the program.
struct astoreditem
{
    QString name;
    QByteArray content;
};
// The item of a Qt resource (":/..."); empty content when there is none.
astoreditem storeditem(const QString& resourcepath);
// Writes the item to folder + "/" + filename when the file is missing or differs
// (size, else content); nothing when skipupgrades is set unless forced. True
// when the file was written.
bool updatestoredfiles(const astoreditem& item, const QString& filename, const QString& folder, bool force);
