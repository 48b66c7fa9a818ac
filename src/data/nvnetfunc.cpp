/*
 * Holds the display tables behind the recorder packet monitors and turns message ids and result
 * codes into rows or texts. An id look-up goes through one template that scans a table from the
 * top, and the name functions build on it, so an unlisted id ends as an empty text and not as an
 * error. Result codes index their table directly after a range check. The rest is one process-wide
 * set of operator defaults, the state here that can change; its getter and its setter take the
 * same mutex and pass the whole set by copy.
 */
#include "data/nvnetfunc.h"

#include <mutex>

// Display tables of the recorder console. Rows keep the order of the console's
// lists; where two rows share an id the first one is the one found.
const nvnetcmdpacketrecord cmdlookuptable[cmdlookuptablesize] = {
    {0x1001, "Heartbeat", 0, 0},
    {0x2001, "Video I-Frame", 0, 1},
    {0x2002, "Video V-Frame", 0, 1},
    {0x2003, "Audio Frame", 0, 1},
    {0x2004, "Picture Frame", 0, 1},
    {0x2005, "Mic Frame", 0, 1},
    {0x2006, "File Frame", 0, 1},
    {0x2007, "Translate Frame", 0, 1},
    {0x2008, "GPS Frame", 0, 1},
    {0x2009, "Header Frame", 0, 1},
    {0x20000001, "Answer", 0, 1},
    {0x20001001, "Register Control", 0, 1},
    {0x20001002, "Register Media", 0, 1},
    {0x20001011, "GPS Data", 0, 0},
    {0x20001021, "Alarm Data", 0, 0},
    {0x20001021, "File Info", 0, 0},
    {0x20001031, "Answer Request", 0, 1},
    {0x20001032, "Get Page Request", 0, 1},
    {0x20001041, "Parameter Reply", 0, 1},
    {0x20001051, "Picture Info", 1, 1},
    {0x20002001, "Notify", 0, 1},
    {0x20003001, "Debug Info", 1, 1},
    {0x10002001, "GPS Register", 0, 1},
    {0x10002011, "Live Video Request", 0, 1},
    {0x10002012, "Live Video Cancel", 0, 1},
    {0x10002021, "Period Capture Request", 1, 1},
    {0x10002022, "Period Capture Cancel", 1, 1},
    {0x10002023, "Snap Request", 1, 1},
    {0x10002031, "Talk Request", 1, 1},
    {0x10002032, "Talk Cancel", 1, 1},
    {0x10002041, "Alarm Notify Request", 0, 1},
    {0x10002051, "I-Frame Request", 0, 1},
    {0x10002061, "Start Record", 1, 1},
    {0x10002062, "Stop Record", 1, 1},
    {0x10003001, "File Enquiry", 0, 1},
    {0x10003002, "File Enquiry Get Page", 0, 1},
    {0x10003003, "File Enquiry Cancel", 0, 1},
    {0x10003011, "Replay Request", 0, 1},
    {0x10003012, "Replay Cancel", 0, 1},
    {0x10003013, "Replay Control", 1, 1},
    {0x10003021, "Replay Time Request", 1, 1},
    {0x10003022, "Replay Time Cancel", 1, 1},
    {0x10003023, "Replay Time Control", 1, 1},
    {0x10004001, "Upload File Request", 1, 1},
    {0x10004002, "Upload File Cancel", 1, 1},
    {0x10004011, "Download File Request", 0, 1},
    {0x10004012, "Download File Cancel", 0, 1},
    {0x10005001, "PTZ Control Request", 1, 1},
    {0x10005002, "PTZ Control Cancel", 1, 1},
    {0x10005011, "Alarm Cancel", 0, 1},
    {0x10005021, "IO Status Request", 0, 1},
    {0x10005022, "IO Output Request", 0, 1},
    {0x10005023, "Power Control", 0, 1},
    {0x10005024, "GPS & line Status", 1, 1},
    {0x10005025, "GPS Range", 1, 1},
    {0x10005026, "GPS Range Set", 1, 1},
    {0x10005027, "GPS Line", 1, 1},
    {0x10005028, "GPS Line Get", 1, 1},
    {0x10005030, "GPS Enable", 1, 1},
    {0x10005031, "CommPort Request", 1, 1},
    {0x10005032, "CommPort Cancel", 1, 1},
    {0x10005041, "Restart", 0, 1},
    {0x10005051, "Set Date & Time", 0, 1},
    {0x10006001, "Parameter Set", 0, 1},
    {0x10006002, "Parameter Get", 0, 1},
    {0x10007001, "Work Status", 1, 1},
    {0x10008001, "Upgrade", 1, 1},
    {0x10009001, "Debug Start", 1, 1},
    {0x10009002, "Debug Stop", 1, 1},
    {0x10009003, "Debug Set level", 1, 1},
    {0x200A, "Send Serial Data", 1, 1},
    {0x10005029, "Text Schedule", 1, 1},
};

// The third field of a row is monitored and the fourth secondflag, whereas cmdlookuptable has
// hidden third and monitored fourth. The initialisers go by position, so a row moved between the
// tables still compiles but changes meaning: an ending of 1, 0 is ticked here and would be hidden
// and unticked there.
const nvelmoramdvrpacketrecord velmoramdvrcmdtable[velmoramdvrcmdtablesize] = {
    {0x0001, "Terminal Response", 1, 0},
    {0x8001, "Platform Response", 1, 0},
    {0x0002, "Heartbeat", 1, 0},
    {0x0102, "Command TCP Bind", 1, 0},
    {0x8102, "Clear-To-Send", 1, 0},
    {0x0110, "WIFI Status", 1, 0},
    {0x8111, "WIFI Broadcast Request", 1, 1},
    {0x0111, "WIFI Broadcast", 1, 0},
    {0x8112, "ID SMS Request", 1, 1},
    {0x0112, "ID SMS", 1, 0},
    {0x8104, "Parameter Request", 1, 0},
    {0x0104, "Parameter Data", 1, 0},
    {0x8103, "Parameter Change", 1, 1},
    {0x8113, "ODO Set", 1, 1},
    {0x8114, "Hour Meter Set", 1, 1},
    {0x8115, "Output Set", 1, 1},
    {0x8116, "Extend Video Record Time", 1, 1},
    {0x8117, "Extend Power Down Time", 1, 1},
    {0x0200, "Position Record", 1, 0},
    {0x8200, "Position Record Request", 1, 0},
    {0x8205, "Clear Tables Request", 1, 0},
    {0x8210, "Position Report Time Change", 1, 1},
    {0x8211, "Position History Request", 1, 1},
    {0x0B04, "Position History Header", 1, 0},
    {0x0211, "Position History Data", 1, 0},
    {0x0212, "Position History End", 1, 0},
    {0x8600, "Set Circle Area", 1, 1},
    {0x8601, "Delete Circle Area", 1, 1},
    {0x8602, "Set Rectangle Area", 1, 1},
    {0x8603, "Delete Rectangle Area", 1, 1},
    {0x8604, "Set Polygon Area", 1, 1},
    {0x8605, "Delete Polygon Area", 1, 1},
    {0x8606, "Set Route", 1, 1},
    {0x8607, "Delete Route", 1, 1},
    {0x8608, "Clear All Areas", 1, 1},
    {0x8B00, "Live Video Request", 1, 1},
    {0x8B01, "Live Video Cancel", 1, 1},
    {0x8B02, "Replay Video Request", 1, 1},
    {0x8B03, "Replay Video Cancel", 1, 1},
    {0x0B00, "Media TCP Bind", 1, 0},
    {0x0B01, "Live Video Header", 1, 0},
    {0x0B02, "Replay Video Header", 1, 0},
    {0x0B10, "Video Stream Data", 1, 0},
    {0x0B11, "Replay Video Stream End", 1, 0},
    {0x8B06, "Replay Position Change", 1, 1},
    {0x8B07, "Replay Speed Change", 1, 1},
    {0x8B08, "Replay Play/Pause", 1, 1},
    {0x8B04, "Video Download Request", 1, 1},
    {0x8B05, "Video Download Cancel", 1, 1},
    {0x0B03, "Video Download Header", 1, 0},
    {0x0B12, "Video Download Data", 1, 0},
    {0x0B13, "Video Download End", 1, 0},
    {0x0B14, "Video Download End Notify", 1, 0},
    {0x8C00, "File Upload", 1, 1},
    {0x0C00, "File Upload Status", 1, 0},
    {0x8C01, "System Upgrade", 1, 1},
    {0x8C02, "MDVR Reset", 1, 0},
    {0x8C03, "Drive Format Request", 1, 1},
    {0x0C03, "Drive Format Status", 1, 0},
    {0x0C05, "System Status Message", 1, 0},
    {0x8C06, "Limited Default Restore", 1, 1},
    {0x0117, "Power Down Notify", 1, 0},
    {0x8C07, "Log File List Request", 1, 1},
    {0x0B05, "Log File List Header", 1, 0},
    {0x0B15, "Log File List Data", 1, 0},
    {0x8C08, "Log File Download Request", 1, 1},
    {0x0C08, "Log File Download Notify", 1, 0},
    {0x8C09, "HDD/SD Fail Reason Request", 1, 0},
    {0x0C09, "HDD/SD Fail Reason Result", 1, 0},
    {0x8C0A, "Remote Logger Enable", 1, 1},
};

// The position is the result code, so the order must follow the rrcvelmoramdvr values. The entries
// for 9 and 10 hold the places of the later texts: without them code 11 would show "Download
// Dropped No Data" instead of "Video File Completed".
const char* const avelmoramdvrrrcnames[avelmoramdvrrrcnamescount] = {
    "Success",
    "Device Failure",
    "Message Error",
    "Function Not Supported",
    "Busy",
    "Invalid Parameter",
    "Disabled",
    "No Records",
    "Initialse Busy",
    "Not Used 9",
    "Not Used 10",
    "Video File Completed",
    "Video Download Ended",
    "Download Dropped No Data",
    "Download Dropped",
    "Download Out of Sequence",
    "Download Time Stamp Error",
    "Fault on MDVR Storage Media",
    "Unable to create Download File",
    "Create Index Fail",
    "System Error",
    "Invalid Video File Name",
};

namespace {

// Fits both tables because both row types have a cmd member, and N comes from the array itself, so
// the loop bound follows the declared table size. The pointer returned leads into a constant
// table: it stays valid while the program runs and is not to be freed.
template <class Row, int N> const Row* firstrow(const Row (&table)[N], std::uint32_t cmd)
{
    // The scan order decides between duplicates: 0x20001021 stands in two rows and gives "Alarm
    // Data", so "File Info" is not reached by id. Sorting the rows could change that answer.
    for (const Row& r : table)
        if (r.cmd == cmd)
            return &r;
    return nullptr;
}

// Guards the object inside sitedefaults(), which takes no lock itself, so hold this mutex for as
// long as the reference is in use.
std::mutex sitedefaultslock;
arecordersitedefaults& sitedefaults()
{
    // Built on the first call from the initialisers of arecordersitedefaults, so the values exist
    // even if start-up code asks for them before main runs.
    static arecordersitedefaults d;
    return d;
}

} // namespace

const nvnetcmdpacketrecord* nvnetcmdlookup(std::uint32_t cmd)
{
    return firstrow(cmdlookuptable, cmd);
}

QString nvnetcmdname(std::uint32_t cmd)
{
    const nvnetcmdpacketrecord* r = nvnetcmdlookup(cmd);
    // The test covers ids without a row: 0x50001001 is a member of nvnetpacketcmd but has no row,
    // so it gives an empty text.
    return r ? QString::fromLatin1(r->name) : QString();
}

const nvelmoramdvrpacketrecord* velmoramdvrcmdlookup(std::uint32_t cmd)
{
    return firstrow(velmoramdvrcmdtable, cmd);
}

QString velmoramdvrcmdname(std::uint32_t cmd)
{
    const nvelmoramdvrpacketrecord* r = velmoramdvrcmdlookup(cmd);
    // 0x8B00 gives "Live Video Request"; 0x9997 is an id of the enum without a row and gives an
    // empty text.
    return r ? QString::fromLatin1(r->name) : QString();
}

QString velmoramdvrresultname(int code)
{
    // The code is a signed int, so both ends are tested before it becomes an index: 21 is the last
    // entry, while -1 and 22 return here.
    if (code < 0 || code >= avelmoramdvrrrcnamescount)
        return QString();
    return QString::fromLatin1(avelmoramdvrrrcnames[code]);
}

arecordersitedefaults recordersitedefaults()
{
    std::lock_guard<std::mutex> lock(sitedefaultslock);
    // The caller's copy is made before the lock is released, because a return value is built
    // before local objects are destroyed. Returning the reference would let a caller read the
    // texts while the setter replaces them.
    return sitedefaults();
}

void setrecordersitedefaults(const arecordersitedefaults& defaults)
{
    std::lock_guard<std::mutex> lock(sitedefaultslock);
    // Replaces the five fields together. To change one of them, get the current set, alter the
    // field and pass the set back; a freshly made object would put the other fields back to their
    // initial values.
    sitedefaults() = defaults;
}
