/*
 * Supplies one-byte enumerations and the plain records built on some of them; it holds no
 * routines. The enumerations are unscoped, so their members share one namespace with those of
 * universal.h and each name must be unique across both headers. Members without a written number
 * count up from 0, so a new one placed before the end renumbers those after it.
 * zqassetrequestinforesult needs aassetownertypes declared beforehand, so include universal.h,
 * which pulls this header in at its end, rather than this one alone.
 */
#pragma once
// Further enumerations and records shared with the service. Members are sent
// and stored as their ordinal numbers, so their order is part of the formats.
// Included by universal.h.

#include <QString>

#include <array>
#include <cstdint>

enum aexetype : std::uint8_t {
    etgeneric = 0,
    etportmanager = 1,
    etgprsmodem = 2,
    etgsmmodem = 3,
    etmsgserver = 4,
    etnvnetserver = 5,
    etServiceTunnel = 6,
    etmsgmodem = 7,
    etgprsreceiver = 8,
    etfileserver = 9,
    etconnectmanager = 10,
    etmsgprocess = 11,
    etmsganalysis = 12,
    etclientprocess = 13,
    etclientrelay = 14,
    etdelivermanager = 15,
    etreportgenerator = 16,
    etscheduler = 17,
    eteventmanager = 18,
    // 19 and 20 have no member; the written numbers keep this and the later members in place.
    etmsgrelay = 21,
    etqueuemanager = 22,
    etimageserver = 23,
    etAPIServer = 24,
    etHLSServer = 25
};

enum acocommservice : std::uint8_t {
    csgsmmodem,
    csgprsmodem,
    csmailmodem,
    csmsgclient,
    csmsgserver,
    cssmtpmodem,
    csgprsreceiver,
    csanalogmodem,
    csclientmodem,
    csnvnetserver,
    // The fallback comes last, at 10, so a zero-initialised value reads as csgsmmodem, not as
    // undefined.
    csundefined
};

enum zqqueuetypes : std::uint8_t { cttcp, cqtQueue, cqttopic };

enum sbcMQacktype : std::uint8_t { catautoack, catclientack, catclientindividual };

enum ataskicons : std::uint8_t { ttiinfo, ttierror };

enum adatamsgid : std::uint8_t {
    middevmsg = 0,
    midusermsg = 1,
    midclientconnect = 2,
    midclientdisconnect = 3,
    middevack = 4,
    middevRFN = 5,
    middevtrigger = 6,
    midcommsend = 7,
    miduserack = 8,
    miduserRFN = 9,
    midusertrigger = 10,
    midcommsack = 11,
    midmachineidreq = 12,
    miduserrelayrfn = 13,
    midclearconnections = 14,
    midserviceRFN = 15,
    midservicetrigger = 16,
    midmsgsendtrigger = 17,
    midtriggeranalysis = 18,
    middebugtest = 19,
    midconnectlist = 20,
    // 21 has no member; without the written numbers this and all later ids would move down by one.
    midmsgrelaytrigger = 22,
    midconnectvalidate = 23,
    midconnectwifistate = 24,
    midvideodownload = 25,
    midvideotrigger = 26,
    middownloadstatus = 27,
    midsetupdata = 28,
    midconnectwifiinfo = 29,
    mideventtrigger = 30,
    midmdvrreqfail = 31,
    midmdvrreqresult = 32,
    midmdvrconnecttrigger = 33,
    midlimitdefaultflag = 34,
    midsystemmessage = 35,
    midserviceconnect = 36,
    midservicedisconnect = 37,
    midserviceheartbeat = 38,
    midserviceCTS = 39,
    midmdvrdownloadtrigger = 40,
    midclientproccancel = 41,
    midclientallproccancel = 42,
    midvideodelresult = 43,
    midqueuetrigger = 44,
    midqueueACK = 45,
    midimageprocess = 46,
    midreportRequest = 47
};

enum asystemmessageid : std::uint8_t { sidtestmessage, sidincreaseproduction };

enum aqueuemanagedebugmsg : std::uint8_t { qmmidqueuepopulate, qmmidqueuesinglestat };

enum acmdvrstatus : std::uint8_t {
    mdvrdownloadreqresult,
    mdvrdownloadendnotify,
    mdvrdownloadmediaend,
    mdvrdownloadstatusinfo,
    mdvrfileindexresult,
    mdvrfilemanageresult,
    mdvrpowerdownmsg
};

enum acdevinstruct : std::uint8_t {
    cisenddata,
    cireqidsms,
    cidisconnect,
    cidialno,
    ciconnected,
    cinoconnect,
    cinewmachineid,
    cimultiplesends,
    cinvnetok,
    cinvnetignore,
    cinvnettrack,
    cinvnetnotrack,
    cinvnetclientok,
    cinvnetclientfail,
    cinvnetvideodown,
    cinvnetfilequery,
    cinvnethostinfo,
    cinvnetresetunit,
    cinvnetfileindex,
    cinvnetwifibroadcast,
    cibindack,
    cibinknack,
    civideofilesdelreq,
    cipowerextend
};

enum aconnecttype : std::uint8_t { ctdevice, ctconnect, ctuser };

enum zqadaptertype : std::uint8_t { atnull, at3g, atwifi, atcable };

enum apackagetype : std::uint8_t { qtmem, qtspoolfile };

// Shares the ct prefix with aconnecttype but not its meaning: ctdata and ctdevice are both 0. Zero
// is a real call type here, since ctunknown is 2.
enum tcalltypes : std::uint8_t { ctdata, ctvoice, ctunknown };

enum adevicecommtype : std::uint8_t { dctunknown, dctmsgfwdadd, dctmsgfwddelete };

enum aanalysisdevicetype : std::uint8_t { adtdevice, adtdriver };

enum auserlinktype : std::uint8_t { ltprofile, ltuser };

enum amsgrelaytrigger : std::uint8_t { mrtack, mrtasset, mrtsid, mrthist };

enum areplayassettype : std::uint8_t { ratnone, ratvideo, ratmovement, ratsnapshot };

enum amapclickfuncs : std::uint8_t { mcfunknown, mcfasset, mcftrippoly, mcftripmarker, mcftripposition };

enum aAPIfilterType : std::uint8_t { apifiduser, apifidorg, apifiasset };

enum aAPIRequests : std::uint8_t {
    apirunknown,
    apirhello,
    apiradmin,
    apirposstatus,
    apirpositions,
    apirack,
    apirposrecords,
    apirlocation,
    apirtrip
};

enum tphrequesttype : std::uint8_t { rtassets, rtgroup };

enum tphobjectstype : std::uint8_t { rotasset, rotorg, rotagent };

enum axconnecttype : std::uint8_t { xctuser, xctdevice };

enum aposassetlinkid : std::uint8_t { palasset, paldriver };

enum amsgreqtypes : std::uint8_t { mrtcpoll };

enum aackservicetype : std::uint8_t {
    astplussetupgeneral,
    astplussetupspeed,
    astplussetupsmsno,
    astplussetupgprs,
    astplussetupdriver,
    astunknown
};

enum amsgreqreceivertypes : std::uint8_t { mrrtnone, mrrtdevice, mrrtuser, mrrtasset };

enum adevinfotype : std::uint8_t { ditdevdata, ditreqdata };

enum nvnetclientreqcommand : std::uint8_t {
    vccbind,
    vccplayfile,
    vccplaytime,
    vccoffsetchange,
    vccstatechange,
    vccstartdownload,
    vccsendmsg,
    vccsnapshot
};

enum nvnetplaystate : std::uint8_t { psinactive, psplay, pshalt };

enum nvnetrequesttypes : std::uint8_t {
    vrtunknown,
    vrtlive,
    vrtreplay,
    vrtdownload,
    vrtfilequery,
    vrtwifiidentify,
    vrthistpos,
    vrtloglist
};

// The ordinal is one below the channel number: vcrchannel1 is 0 and vcrchannel6 is 5. Zero is
// therefore a real channel, and "none" has to be set explicitly as vcrchannelnone, which is 6.
enum nvnetchannel : std::uint8_t {
    vcrchannel1,
    vcrchannel2,
    vcrchannel3,
    vcrchannel4,
    vcrchannel5,
    vcrchannel6,
    vcrchannelnone
};

enum nvnetdrive : std::uint8_t { vcrhdd, vcrsd };

enum nvnetdownloadtime : std::uint8_t { vdcritical, vdimmediate, vddelayed };

enum nvnetwifiinternettypes : std::uint8_t { itwifi3g, itwifiwan, itwifilan, itunknown };

enum nvnetbillmsgtypes : std::uint8_t { vbmtcmd, vbmtmedia, vbmtclient, vbmtrequest };

enum nvnetclientorigin : std::uint8_t { cocontrolroom, codebug };

enum nvnetdownloadstatus : std::uint8_t {
    mdsavailable,
    mdsrequested,
    mdsdownloading,
    mdsendpending,
    mdsdownloaded,
    mdsindexing,
    mdscompleted,
    mdsdelete
};

// Not interchangeable with nvnetdownloadstatus despite the similar names: mdrdownloaded is 1,
// mdsdownloaded is 4. A stored-video channel carries one of each.
enum nvnetdownloadresult : std::uint8_t { mdrdownloading, mdrdownloaded, mdrnodata, mdrerror };

// The unknown member at 0 shifts the levels up by one against alevelids: vrlorg is 3 where lidorg
// is 2, so converting between them needs that offset.
enum nvnetvideolistreqlevel : std::uint8_t { vrlunknown, vrlsystem, vrlagent, vrlorg, vrluser, vrlasset };

enum zqhlssourcetype : std::uint8_t { hlsstlive, hlsstreplay, hlsstserver };

enum asystemvideoupdatecmd : std::uint8_t {
    vucmdunknown,
    vucmdcommentchange,
    vucmdlockedchange,
    vucmdvideoreset,
    vucmdaddchannels,
    vucmddeletevideo,
    vucmdvideoseen,
    vucmdstatusupdate
};

enum aeventtriggers : std::uint8_t { etstatus, etuser };

enum aeventactions : std::uint8_t { eapushover, easms, eaemail, eavideo };

enum apendingaction : std::uint8_t { paerror, paprogress, pacomplete, painfo };

enum aavrequestid : std::uint8_t { avrblank, avrlive, avrreplay, avrdownload, avrfunctions };

enum aackstatus : std::uint8_t { asreceived, assending, assent, asacked, asfailed };

enum agsmattribtypes : std::uint8_t {
    attzero,
    attsmsdata,
    attsmstext,
    attdialrx,
    attdialtx,
    attsystem,
    attagent,
    attorg
};

enum aposwatchtypes : std::uint8_t { pwdevice, pwasset, pwdriver, pwunknown };

enum atranslogclass : std::uint8_t { tlcadmin, tlcprofile, tlcasset, tlcmachine };

// The first four agree with alevelids, from system at 0 to user at 3; the members from llvprofile
// on have no counterpart there.
enum atranslogidval : std::uint8_t { llsystem, llagent, llorg, lluser, llvprofile, llasset, llunknown };

enum alevelids : std::uint8_t { lidsystem, lidagent, lidorg, liduser };

enum afuncinfoclass : std::uint8_t { flcfuel = 0, flcservice = 1, flcfuelcapacity = 2 };

enum amsg2utxtype : std::uint8_t { m2ulist, m2ulistlink, m2ucontact, m2ucontactno, msg2ulookup };

enum alistdataclass : std::uint8_t {
    ldctheme,
    ldclist,
    ldccontact,
    ldclistcontact,
    ldccontactno,
    ldccommtype,
    ldccaption,
    ldcmanualentry,
    ldcmanualnos
};

enum zqvideolistdateseltype : std::uint8_t { vldst24hr, vldstday, vldstweek, vldstmonth, vldnotspecified };

enum zqgooglebilltypes : std::uint8_t {
    gbtmap,
    gbtstreetview,
    gbtautocomplete,
    gbtdetails,
    gbtgeocode,
    gbtdirections,
    gbtmapstreetview
};

enum zqpositionrecordstype : std::uint8_t { prtunknown, prttrip, prtparked, prtstopped };

enum zqsnaprecordstype : std::uint8_t { srttime, srttrip };

enum atriggerflagtypes : std::uint8_t { ttunknown, ttreport, ttdevreport };

// The rt prefix also serves tphrequesttype and areportfiletypes, so rtlatitude, rtassets and rtdb
// are all 0; the number alone does not tell which list it belongs to.
enum areporttypes : std::uint8_t {
    rtlatitude,
    rttrip,
    rttripcsv,
    rtsystemgps,
    rtsystemsms,
    rttripsummary,
    rtfastreport
};

enum adeliverytypes : std::uint8_t { dtftps, dtftp, dtemail, dtsmtp, dthub };

enum areportrepeatperiods : std::uint8_t { rrpnorepeat, rrpmonth, rrpweek, rrpday, rrphour, rrpmin, rrpkeep };

enum areportsource : std::uint8_t { rsnotrequired, rsvisualprofile, rslinkedobjects, rsdailyselect };

// Map to areportfiletypes by name, not by number: rkcsv is 2 and rkxls is 3, while rtxls is 2 and
// rtcsv is 3. Only the two pdf members agree, at 4.
enum areportkind : std::uint8_t { rkunknown, rkreport, rkcsv, rkxls, rkpdf };

enum adescpostype : std::uint8_t { dptfull, dptlonglat, dptsimple, dptnone };

enum areportstopcause : std::uint8_t { rscign, rscduration, rscpoi, rscgpsmovement };

enum areportfiletypes : std::uint8_t { rtdb, rtfs, rtxls, rtcsv, rtpdf, rtmap };

enum areportgroups : std::uint8_t { rgdefault, rgmovement, rgstatus, rgstoppage };

enum amaplocation : std::uint8_t { mllocal, mlsqlserver };

enum aassetformtypes : std::uint8_t { aftorgassets, aftuserassets, aftprofileassets, adtprofilecluster };

enum aassetlogids : std::uint8_t { aliasset };

enum aprofilenoids : std::uint8_t { pnasset, pnorg, pnuser, pnprofile };

enum aassetuserdnd : std::uint8_t { audunknown, auduser, audprofile };

enum astatuscatagory : std::uint8_t { scunused, screaction, scevent, scstatus, scnotify };

enum asystemparamtypes : std::uint8_t {
    sptassetfields,
    sptdrivercodes,
    sptuserfldselect,
    spassetgridfields,
    spmachinecodes,
    spstatuscodes,
    spassetsetup,
    spusermapsetup,
    spusermapextent,
    spuserVideoOSD,
    spuserLivePanel,
    spusergeneral
};

enum amsgctrltype : std::uint8_t {
    mctallmsgtypes,
    mctagentchange,
    mctorgchange,
    mctuserchange,
    mctassetchange,
    mctdevicechange,
    mctdriverchange
};

enum amovementobjtypes : std::uint8_t { motstarttrip, motstationary, motendtrip, motparked, motunknown };

// Like amovementobjtypes, but mrotposition at 1 pushes the later members up by one: motstationary
// is 1 and mrotstationary 2, motparked is 3 and mrotparked 4. A plain cast is right for the start
// of a trip alone.
enum amovementreportobjtypes : std::uint8_t {
    mrotstarttrip,
    mrotposition,
    mrotstationary,
    mrotendtrip,
    mrotparked,
    mrotunknown
};

// A third numbering of movement: stationary is 1 as in amovementobjtypes, but parked is 2 here and
// 3 there.
enum amovementstatustypes : std::uint8_t { msttrip, mststationary, mstparked, mstunknown };

// Numbered apart from the st_ status codes: sbpanic is 2, st_panic is 8. The ordinals run from 0
// to 45, and those from sbdriverfatigue (32) upwards do not fit a 32-bit mask, so a mask built
// from them must shift a 64-bit one.
enum astatusbits : std::uint8_t {
    sbignition,
    sbgps,
    sbpanic,
    sbbattery,
    sbinput1,
    sbinput2,
    sbinput3,
    sbinput4,
    sbinput5,
    sbexcessidle,
    sbspeeding,
    sbharshbrake,
    sbimmobilize,
    sboptionaloutput,
    sbillegalmovement,
    sbimpact,
    sblowbattery,
    sbservice,
    sbdriverdeny,
    sbdriverservice,
    sbkeepalive,
    sbunitdisconnect,
    // The inputs are not one run: the first five are 4 to 8, these three are 22 to 24. Adding an
    // input index to sbinput1 works up to sbinput5 and then lands on sbexcessidle.
    sbinput6,
    sbinput7,
    sbinput8,
    sboutput1,
    sboutput2,
    sboutput3,
    sboutput4,
    sbhddfail,
    sbsdfail,
    sbvideoloss,
    sbdriverfatigue,
    sboffroute,
    sbfueldrop,
    sbharshcorner,
    sbharshaccelerate,
    sbstarttrip,
    sbendtrip,
    sbstartstationary,
    sbendstartionary,
    sbenterzone,
    sbexitzone,
    sbdriversleepy,
    sbdriverdistracted,
    sbdrivermissing
};

// The numbers 0 to 5 match those of st_unknown to st_stationary in universal.h, member by member.
enum adrivingstatus : std::uint8_t { dsunknown, dsignon, dsignoff, dsmoving, dsidle, dsstationary };

// ---- records

// One channel of a stored-video request.
struct zqstoredvideochannelobject
{
    std::uint8_t channel = 0;
    std::uint32_t downloadref = 0;
    QString filename;
    QString serverhostinfo;
    std::uint16_t serverport = 0;
    // Both states start at their enumeration's 0, so an untouched element already reads as
    // available and downloading; neither value shows that the element was filled.
    nvnetdownloadstatus status = mdsavailable;
    nvnetdownloadresult resultstatus = mdrdownloading;
    std::uint8_t errorcode = 0;
    std::uint64_t lasttimestamp = 0;
    bool ownerviewed = false;
    std::uint32_t deletedate = 0;
};

// One stored-video request.
struct zqstoredvideoobject
{
    bool valid = false;
    std::uint32_t deviceid = 0;
    std::uint32_t requestref = 0;
    std::uint32_t starttime = 0;
    std::uint32_t endtime = 0;
    std::uint32_t assetid = 0;
    QString assetname;
    std::uint32_t orgid = 0;
    QString orgname;
    QString deviceno;
    bool ownerviewed = false;
    std::uint32_t ownerref = 0;
    std::uint32_t activatedate = 0;
    QString comment;
    std::uint8_t channelcount = 0;
    // There are always six elements, whatever channelcount says. That count is a separate byte
    // which may hold up to 255, so a loop driven by it must also stop at the array's size.
    std::array<zqstoredvideochannelobject, 6> channels;
};

// One snapshot moment and its position.
struct asnapshotpositionrecord
{
    // Starts false because the zeros below cannot mark an empty record: longitude 0, latitude 0 is
    // a real place.
    bool valid = false;
    std::uint16_t reqid = 0;
    std::uint32_t dateid = 0;
    std::uint8_t avchannel = 0;
    std::uint16_t speed = 0;
    double longitude = 0;
    double latitude = 0;
    std::uint16_t heading = 0;
    std::uint32_t odo = 0;
    std::uint32_t hourmeter = 0;
    std::uint16_t gleftright = 0;
    std::uint16_t gfrontback = 0;
    std::uint16_t gtopbottom = 0;
    QString status;
    // Holds 64 bits, despite the name.
    std::uint64_t statusbyte = 0;
    std::uint8_t ignstatus = 0;
};

// Snapshot scan parameters; packed without gaps.
#pragma pack(push, 1)
struct asnapshotrequestrecord
{
    // The enumerations take one byte each through their std::uint8_t base, which the packed size
    // relies on; a wider base would move every later field.
    zqpositionrecordstype posrecordtype = prtunknown;
    zqsnaprecordstype selecttype = srttime;
    std::uint32_t starttime = 0;
    std::uint32_t endtime = 0;
    bool limitscantime = false;
    // Packing puts this at offset 11, after 1 + 1 + 4 + 4 + 1 bytes. Read and write such fields by
    // value: a pointer to one may be misaligned for its type.
    std::uint32_t limitstarttime = 0;
    std::uint32_t limitendtime = 0;
    bool checkfordriving = false;
    std::uint16_t drivingsamplerate = 0;
    std::uint8_t drivingcameras = 0;
    bool checkforstopped = false;
    std::uint16_t stoppedsamplerate = 0;
    std::uint8_t stoppedcameras = 0;
    std::uint8_t maxidlespeed = 0;
    bool checkforevents = false;
    std::uint8_t eventcameras = 0;
    std::uint16_t timesamplerate = 0;
    std::uint8_t timecameras = 0;
};
#pragma pack(pop)
// The sum is 10 bytes up to endtime, 9 for the scan limit, 4 for driving, 5 for stopped, 2 for
// events and 3 for time, together 33. Swapping two fields keeps the size, so this check would not
// notice a changed order.
static_assert(sizeof(asnapshotrequestrecord) == 33, "asnapshotrequestrecord is packed without gaps");

// Colours are kept as the service stores them: a 32-bit value with red in the
// lowest byte.
struct zqstatusrecord
{
    QString description;
    astatuscatagory catagory = scunused;
    std::uint8_t priority = 0;
    // With red in the lowest byte, 255 is pure red. Qt's QRgb has blue there, so the number has to
    // be converted before it is used as one, or red shows as blue.
    std::int32_t colour = 0;
    bool active = false;
};

struct zquserstatusrecord
{
    std::uint32_t idcode = 0;
    QString description;
    std::uint8_t priority = 0;
    std::int32_t colour = 0;
};

// One place or asset search result line.
struct zqtextsearchrecord
{
    QString title;
    QString secondtext;
    double longitude = 0;
    double latitude = 0;
    std::uint32_t id = 0;
    QString placeid;
    QString searchtoken;
    // Tells whether distance holds a value; without it a distance of 0 could not be told from one
    // that was not set.
    bool distanceactive = false;
    double distance = 0;
};

struct zqassetrequestinforesult
{
    aassetownertypes requestortype = aotunknown;
    std::uint32_t requestorid = 0;
};

// One entry of the report catalogue.
struct zqreportrecord
{
    QString description;
    QString filename;
    std::uint8_t sortid = 0;
    QString group;
    areportgroups groupid = rgdefault;
};

// A command word ("PLAY", "FOCUS", "VIDEOREPLAY", "VIDEODOWNLOAD") and a
// number, carried from list rows to their click handlers.
class ageneralinfoobj
{
public:
    // Lets an object of a derived class be deleted through a pointer to this base.
    virtual ~ageneralinfoobj() = default;
    QString stringinfo;
    // Signed 64 bits hold any 32-bit id, signed or unsigned, without change.
    std::int64_t numberinfo = 0;
};
