#pragma once
// The vocabulary shared with the service: message ids, enumerations whose
// ordinal values travel in requests, replies, records and tables (the order
// of the members is part of those formats), status code numbers, label
// tables, drop-down value lists, status icons and a few defaults.

#include <QList>
#include <QString>

#include <cstdint>

// Value 6 is reserved by the service
// Server queue addressed in the hub frame header
enum zqqueueid : std::uint8_t {
    qlocalcomms = 0,
    qconnectmanager = 1,
    qmessageprocess = 2,
    qclientprocess = 3,
    qclientrelay = 4,
    qdeliverymanager = 5,
    qanalysistrigger = 7,
    qeventmanager = 8,
    qmsgrelay = 9,
    qreportgenerator = 10,
    qprocesscontrol = 11,
    qfileserver = 12,
    qqueuemanage = 13,
    qstatsinfo = 14,
    qqueuecontrol = 15,
    qcommunication = 16,
    qimageserver = 17,
    qapiserver = 18
};

// Value 16 is reserved by the service
// Command of a client request; sent with packmsgid
enum aclientcallcmd : std::uint8_t {
    cctest = 0,
    ccgetdbtable = 1,
    ccadddata = 2,
    cceditdata = 3,
    ccdeletedata = 4,
    ccsqlrequest = 5,
    ccdevrequest = 6,
    ccgen2request = 7,
    ccfuncrequest = 8,
    ccsysfuncreq = 9,
    ccmemsqlreq = 10,
    ccremotesql = 11,
    ccremotesqlcmd = 12,
    cctrackingreq = 13,
    ccremotetablereq = 14,
    cccancelreq = 15,
    ccprofilerequest = 17,
    ccmprofilerequest = 18,
    ccprofileupdate = 19,
    cctablesrequest = 20,
    ccexportrequest = 21,
    ccreportrequest = 22,
    ccmaprequest = 23,
    ccsimplequery = 24,
    ccgen3request = 25,
    ccgentablerequest = 26,
    ccvideodownloads = 27,
    ccalarms = 28,
    ccnotifications = 29,
    ccdevcallrequests = 30,
    ccunknown = 31
};

// Values 14 and 15 are reserved by the service
// Message id of a reply from the service; read with unpackmsgid
enum aclientreplycmd : std::uint8_t {
    crerror = 0,
    crmsgdialog = 1,
    crgetdbresult = 2,
    crexesql = 3,
    crcmdok = 4,
    crcquestion = 5,
    crpostdbdata = 6,
    crsqlresult = 7,
    crdevreqresult = 8,
    crnocommand = 9,
    crremotesql = 10,
    crresultdbfields = 11,
    crfuncresult = 12,
    crstatusinfo = 13,
    crposinformation = 16,
    crdevicelinkinfo = 17,
    crnewposdata = 18,
    crprofileresult = 19,
    crtablereqmsg = 20,
    crprogressdata = 21,
    cruserprofile = 22,
    crnewrecorddata = 23,
    crforcelogoff = 24,
    crpendingupdate = 25,
    crsimpleqresult = 26,
    crreactalarm = 27,
    crvideoinfo = 28,
    crconnectinfo = 29,
    crfiledownload = 30,
    crmsreturndata = 31,
    crtextresult = 32,
    crserverresult = 33,
    crpositionfile = 34,
    crticker = 35,
    crrequestresult = 36,
    crnotifymessage = 37,
    crexeccmd = 38,
    crgooglelock = 39,
    crunknown = 40
};

// Tracking or video unit fitted to an asset
enum adevicetype : std::uint8_t {
    dtnoncomms = 0,
    dtvelmoraplus = 1,
    dtvelmora = 2,
    dtkorvellane = 3,
    dtlum404 = 4,
    dtrk60 = 5,
    dttxtsms = 6,
    dtvelmoraplus2 = 7,
    dtnvnet = 8,
    dthongdian = 9,
    dtkorvellaneplus = 10,
    dtvelmoramdvr = 11,
    dtkelbalarm = 12,
    dtvelmoraR7410 = 13
};

// Recorder make
enum amdvrdevice : std::uint8_t { mdvrunknown = 0, mdvrw4100 = 1, mdvrhongdian = 2, mdvrhikvision = 3 };

enum adevicelinktype : std::uint8_t { dlttrack = 0, dltvideo = 1 };

// Kind of a communications number
enum acommsnotype : std::uint8_t {
    cntgprs = 0,
    cntgsmsimm = 1,
    cntgsmsms = 2,
    cntgsmdata = 3,
    cntsimm = 4,
    cntiridium = 5,
    cntlum404 = 6,
    cntemail = 7,
    cntradio = 8,
    cntnvnet = 9,
    cntunknown = 10
};

enum acommschannel : std::uint8_t {
    cchunknown = 0,
    cchsms = 1,
    cchgprs = 2,
    cchdatacall = 3,
    cchanalog = 4,
    cchemail = 5,
    cchtxtsms = 6,
    cchradio = 7,
    ccsendnack = 8,
    cchnvnet = 9
};

enum ausertype : std::uint8_t {
    utsite = 0,
    utassetmanager = 1,
    utincident = 2,
    utincidentcluster = 3,
    utgen2 = 4,
    utweb = 5,
    utlatitude = 6,
    utnvnetserver = 7,
    uttechnician = 8,
    utgsmmodem = 9,
    utsmsgateway = 10
};

enum auserlevel : std::uint8_t {
    ulsystem = 0,
    ulagent = 1,
    ulorg = 2,
    uluser = 3,
    ulsystemclient = 4,
    ulunknown = 5
};

enum afunctionlevel : std::uint8_t {
    fladministrator = 0,
    flsupervisor = 1,
    floperator = 2,
    flcustomer = 3,
    flsystemclient = 4,
    fltechnician = 5
};

// Bit numbers of a user's function rights
enum auserfunction : std::uint8_t {
    ufadmin = 0,
    ufassetmanage = 1,
    uforgadmin = 2,
    ufPOIAOI = 3,
    ufalarms = 4,
    ufassetcontrol = 5,
    ufassetvalues = 6,
    ufasetupview = 7,
    ufasetupchange = 8,
    ufdrivemanagement = 9,
    ufsmsID = 10,
    ufsendsms = 11,
    ufblocklivevideo = 12,
    ufblockreplayvideo = 13,
    ufshowwarnings = 14
};

enum afunctionbits : std::uint8_t {
    fbzero = 0,
    fbuserlevelmsb = 1,
    fbuserlevellsb = 2,
    fbuserfuncmsb = 3,
    fbuserfunclsb = 4,
    fbadmin = 5,
    fbassetmanage = 6,
    fbassettrack = 7,
    fbalarmmonitor = 8,
    fbgooglemap = 9,
    fbgoogleearth = 10,
    fbdevicefunc = 11,
    fbdrivertag = 12
};

enum avisualprofile : std::uint8_t { vpasset = 0, vpassetgroup = 1, vpincident = 2 };

enum tdataorigin : std::uint8_t {
    dounknown = 0,
    dolabel = 1,
    doagent = 2,
    douser = 3,
    doorg = 4,
    dosystemuser = 5,
    dosystemagent = 6,
    doagentuser = 7,
    doorgprofile = 8,
    dosystem = 9,
    dosystemorg = 10,
    dostartup = 11
};

// Which record actions a site administration node offers: an "add" mode only
// New, a "full" mode New, Edit and Delete.
enum teditmodeid : std::uint8_t {
    emnothing = 0,
    emagentadd = 1,
    emagentfull = 2,
    emuseradd = 3,
    emuserfull = 4,
    emorgadd = 5,
    emorgfull = 6,
    emprofileadd = 7,
    emprofilefull = 8
};

// Kind of a video request or player
enum nvnetclientrequest : std::uint8_t {
    vcrunknown = 0,
    vcrlivevideo = 1,
    vcrfilereplay = 2,
    vcrtimereplay = 3,
    vcrvelmorareplay = 4,
    vcrlocalfileplay = 5,
    vcrremotefileplay = 6,
    vcrserverreplay = 7,
    vcrremotedownload = 8,
    vcrsnapshot = 9,
    vcrposdownload = 10,
    vcrcommsdebug = 11,
    vcrsnapshotplay = 12,
    vcrhdddebug = 13,
    vcrlimitedlive = 14
};

enum anotifycontroltypes : std::uint8_t {
    nctempty = 0,
    nctinfo = 1,
    ncterror = 2,
    nctrequest = 3,
    nctmail = 4
};

enum anotifystatustypes : std::uint8_t {
    nststart = 0,
    nstsent = 1,
    nstbusy = 2,
    nsterror = 3,
    nstcomplete = 4,
    nstdownload = 5,
    nstinfo = 6,
    nstmsg = 7
};

enum arequestfunctiontypes : std::uint8_t { rftassetmovement = 0, rftpoll = 1, rftoutput = 2, rftreport = 3 };

enum aassetclass : std::uint8_t {
    acunknown = 0,
    acvehicle = 1,
    acaircraft = 2,
    acperson = 3,
    acfixed = 4,
    acdriver = 5,
    acprofile = 6
};

// Tag names of the asset classes in the field profiles, by aassetclass (0 has none).
inline constexpr const char* tassetclassdescript[] = {"", "vehicle", "aircraft", "person", "fixed", "driver", "profile"};

// Field profiles of the asset rows: one element per asset class, holding one
// element per column ("caption,column,type letter,width,decimals").
// The extra columns of each class, until the requestor's own profile arrives.
inline constexpr const char* defaultassetinfofields =
    "<vehicle>"
    "<regno>Registration,regno,C,15,0</regno>"
    "<chassis>Chassis No,chassis,C,20,0</chassis>"
    "<engine>Engine No,engine,C,20,0</engine>"
    "<make>Make,make,C,25,0</make>"
    "<model>Model,model,C,25,0</model>"
    "<colour>Colour,colour,C,20,0</colour>"
    "<comment>Comment,comment,C,100,0</comment>"
    "</vehicle>";
// The name column of every class.
inline constexpr const char* fixedassetdatafields =
    "<vehicle><description>Description,description,C,50,0</description></vehicle>"
    "<aircraft><description>Description,description,C,50,0</description></aircraft>"
    "<person><description>Description,description,C,50,0</description></person>"
    "<fixed><description>Description,description,C,50,0</description></fixed>"
    "<driver><description>Description,description,C,50,0</description></driver>"
    "<profile><profilename>Profile Name,profilename,C,30,0</profilename></profile>";
// The fixed columns of the driver class.
inline constexpr const char* fixedassetinfofields =
    "<driver>"
    "<surname>Surname,surname,C,12,0</surname>"
    "<firstname>First Name,firstname,C,12,0</firstname>"
    "<vehicleclass>Vehicle Codes,vehicleclass,C,60,0</vehicleclass>"
    "<servicetag>Service Tag,servicetag,L,5,0</servicetag>"
    "</driver>";

// The displayed state of an asset; selects the status icon
enum aassetstatusclass : std::uint8_t {
    ascunknown = 0,
    ascmoving = 1,
    ascstopped = 2,
    ascignition = 3,
    ascidle = 4,
    ascgpsunlock = 5,
    ascsos = 6,
    asctripstart = 7,
    asctripend = 8,
    ascidleparked = 9,
    ascexpired = 10
};

enum aassetsymbols : std::uint8_t {
    asdefault = 0,
    asvideo = 1,
    ascar = 2,
    asbakkie = 3,
    asvan = 4,
    astruck = 5,
    asboat = 6,
    aslightplane = 7,
    asaircraft = 8
};

enum aassetownertypes : std::uint8_t {
    aotunknown = 0,
    aotuser = 1,
    aotorg = 2,
    aotvisualprofile = 3,
    aotspecified = 4
};

enum aassetselnoids : std::uint8_t { asnasset = 0, asnorg = 1, asnuser = 2, asngroup = 3 };

// Report kinds
enum zqfastreports : std::uint8_t {
    frtunknown = 0,
    frtassettrips = 1,
    frtdailyassettripsummary = 2,
    frtrextendedtripsummary = 3,
    frtassetstoppage = 4,
    frtassettripstoppage = 5,
    frtareastoppage = 6,
    frtareatimestoppage = 7,
    frtstatusassetoccurance = 8,
    frtassetstatusoccurance = 9,
    frtstatusoccurance = 10,
    frtassetoccurance = 11,
    frtstatusdailyassetsummary = 12,
    frtassetdailystatussummary = 13,
    frtstatusassetdailysummary = 14,
    frtassetstatusdailysummary = 15,
    frtstatusassetsummary = 16,
    frtassetstatussummary = 17,
    frtstatusdailysummary = 18,
    frtdailystatussummary = 19,
    frtstatussummary = 20,
    frtassetmovement = 21,
    frtnodata = 22,
    frtassetstopsummary = 23,
    frtareastopsummary = 24,
    frtmapprintreport = 25,
    frtassetdailytripsummary = 26,
    frtprimerreport = 27
};

// ---- status codes of position events, as the service stores them
constexpr int st_unknown = 0;
constexpr int st_igon = 1;
constexpr int st_igoff = 2;
constexpr int st_moving = 3;
constexpr int st_idle = 4;
constexpr int st_stationary = 5;
constexpr int st_gpsunlock = 6;
constexpr int st_batterydisconnect = 7;
constexpr int st_panic = 8;
constexpr int st_continuouspanic = 9;
constexpr int st_input1 = 10;
constexpr int st_input2 = 11;
constexpr int st_input3 = 12;
constexpr int st_input4 = 13;
constexpr int st_input5 = 14;
constexpr int st_excessidle = 15;
constexpr int st_speeding = 16;
constexpr int st_harshbrake = 17;
constexpr int st_enterarea = 18;
constexpr int st_exitarea = 19;
constexpr int st_nogoarea = 20;
constexpr int st_outprefarea = 21;
constexpr int st_immobilise = 29;
constexpr int st_impact = 31;
constexpr int st_illegalmove = 32;
constexpr int st_Unitdisconnect = 38;
constexpr int st_input6 = 39;
constexpr int st_input7 = 40;
constexpr int st_input8 = 41;
constexpr int st_output1 = 42;
constexpr int st_output2 = 43;
constexpr int st_output3 = 44;
constexpr int st_output4 = 45;
constexpr int st_HDDfail = 46;
constexpr int st_SDfail = 47;
constexpr int st_VideoLoss = 48;
constexpr int st_driverfatique = 49; // an older code, distinct from st_driverfatigue
constexpr int st_offroute = 50;
constexpr int st_fueldrop = 51;
constexpr int st_harshcorner = 52;
constexpr int st_harshaccelerate = 53;
constexpr int st_lowbattery = 54;
constexpr int st_parkedidle = 55;
constexpr int st_driverfatigue = 56;
constexpr int st_driverdistracted = 57;
constexpr int st_drivermissing = 58;
constexpr int st_expired = 99;

constexpr int warnstatus_commsLost = 38;
constexpr int warnstatus_HDDFail = 46;
constexpr int warnstatus_SDFail = 47;
constexpr int warnstatus_VideoLoss = 48;

constexpr int velmoraservicemsgheadersize = 14; // bytes of the hub frame header
constexpr int DefaultProcessIdleShutdownCount = 2;
constexpr int appcontrol_mapversion = 100;
constexpr int default_tcp_tunnel_port = 29000;

// ---- system option ids
constexpr int sysoption_velmoramdvr_ftp = 1;
constexpr int sysoption_velmoramdvr_sftp = 2;
constexpr int sysoption_id_SMS_no = 3;
constexpr int sysoption_id_SMS_Modem_no = 4;

// ---- recorder software component ids
constexpr int appcontrol_velmoramdvr = 1000;
constexpr int appcontrol_velmoramdvrkernel = 1001;
constexpr int appcontrol_velmoramdvrramdisk = 1002;
constexpr int appcontrol_velmoramdvrrestore = 1003;
constexpr int appcontrol_velmoramdvrformat = 1004;
constexpr int appcontrol_velmoramdvr2 = 1010;
constexpr int appcontrol_velmoramdvrkernel2 = 1011;
constexpr int appcontrol_velmoramdvrramdisk2 = 1012;
constexpr int appcontrol_velmoramdvrrestore2 = 1013;
constexpr int appcontrol_velmoramdvrformat2 = 1014;
constexpr int appcontrol_velmoramdvr3 = 1020;
constexpr int appcontrol_velmoramdvrkernel3 = 1021;
constexpr int appcontrol_velmoramdvrramdisk3 = 1022;
constexpr int appcontrol_velmoramdvrrestore3 = 1023;
constexpr int appcontrol_velmoramdvrformat3 = 1024;
constexpr int appcontrol_velmoramdvrMCU3 = 1025;
constexpr int appcontrol_software = 2001;

// ---- reference numbers of information notices
constexpr int refno_infoclientmapupdate = -251;
constexpr int refno_infoclientmapsave = -250;
constexpr int refno_infosoftwareupdate = -249;

// Options of the stoppage report.
struct zqstoppageoptions
{
    bool stopign = false;      // stops are found by the ignition
    bool stopduration = false; // stops are found by duration
    bool stoppoi = false;      // stops at points of interest are reported
    std::uint32_t timeatlocation = 0;
    std::uint32_t areasize = 0;
};

// ---- routines
QString packmsgid(std::uint32_t id);
// Reads the first two characters as hexadecimal digits (a text of one
// character: that digit); throws EConvertError when they are not, blanks and
// signs included.
std::uint32_t unpackmsgid(const QString& text);
// The same reading without the exception: false (id unchanged) when the first
// two characters are not both hexadecimal digits.
bool trymsgid(const QString& text, std::uint32_t& id);

QString getunitlabel(int devicetype);
QString getcommsnotypelabel(int commsnotype);
QString getusertypelabel(int usertype);
QString getvisualprofilelabel(int visualprofile);
QString getapplicationlabel(std::uint32_t applicationid);

// Drop-down value list of user types, ending with the "*DROPVALUES*" element.
QString buildusertypexml(bool includesite, const QList<ausertype>& leaveout = {});
QString buildvisualprofilexml();
QString loadfunctionstring(bool isempty);

int getSTDstatusimageindex(std::uint16_t statuscode);
int getmovingstatusimageindex(std::uint16_t heading);
QString getstatussvg(int statusclass);

zqstoppageoptions defaultstoppageoptions();

// The pass text of the message protection. It is a setting of the
// installation that client and service share; the options set it, and until
// they do it holds the installation default. Never log it.
QString universalpwd();
void setuniversalpwd(const QString& pwd);

#include "foundation/universal_catalogue.h"
