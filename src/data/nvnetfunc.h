/*
 * Fixes the ids, record layouts and reader functions shared by code that deals with several kinds
 * of recorder and an alarm tracker. Ids of different protocols overlap, so a number has a meaning
 * only together with its protocol. MDVR settings travel as one page per parameter group: records
 * of plain numbers become fixed images, records holding texts become streams, and
 * extractvelmoramdvrdata takes such pages back into s_VMDVR_Parameters, telling the older layouts
 * by their length. The message readers turn received bytes or texts into values and report failure
 * through a valid flag or a zero.
 */
#pragma once
// Vocabulary of the recorders and trackers the video server relays: message
// ids of the four recorder protocols and of the alarm tracker, the display
// tables of the recorder console, result codes with their texts, frame and
// media kinds, parameter ids and groups; the configuration records of the own
// recorder (MDVR) and of the alarm tracker with their byte forms; and the
// readers of MDVR video headers, message versions and position texts.
//
// All values are the values on the wire or in stored data.

#include "foundation/strfunc_dates.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstdint>

// A declaration is enough because the message readers take the stream by reference; code that
// calls them includes the QIODevice header itself.
class QIODevice;

// ---------------------------------------------------------------- decoders

enum zqdecodertypes : std::uint8_t {
    // Zero is the unknown decoder, so a zeroed field does not pass for a real protocol. The
    // decoder has to be known before an id is interpreted: 0x1001 is doraz_HeartBeat in one
    // protocol and howen_SignalLink in another.
    dectunknown = 0,
    dectnvnet = 1,
    dectvelmora = 2,
    decvelmoraplus = 3,
    deckelbalarm = 4,
    dectR7410 = 5,
};

// ---------------------------------------------------------------- DORaz protocol

// Types as they are used on the wire: fixed-width integers, members may share a
// value (the first member listed is the one a look-up finds).
enum nvnetpacketcmd : std::uint32_t {
    // The underlying type is fixed, so a variable of this enum can hold a received 32-bit number
    // that is not a member; a switch over it needs a default branch.
    doraz_Null = 0,
    doraz_HeartBeat = 0x1001,
    doraz_Media_Video_IFrame = 0x2001,
    doraz_Media_Video_VFrame = 0x2002,
    doraz_Media_Audio_Frame = 0x2003,
    doraz_Media_Picture_Frame = 0x2004,
    doraz_Media_Mic_Frame = 0x2005,
    doraz_Media_File_Frame = 0x2006,
    doraz_Media_Translate_Frame = 0x2007,
    doraz_Media_GPS_Frame = 0x2008,
    doraz_Media_Header_Frame = 0x2009,
    // Comes right after the media frame ids by value, while the other doraz_Server ids start at
    // 0x10002001. A range test for media frames therefore has to end at 0x2009.
    doraz_Server_SerialData = 0x200A,
    doraz_Device_Answer = 0x20000001,
    doraz_Device_Register_Signal = 0x20001001,
    doraz_Device_Register_Media = 0x20001002,
    doraz_Device_GPS_Data = 0x20001011,
    doraz_Device_Alarm_Data = 0x20001021,
    // Has the same value as doraz_Device_Alarm_Data, so the id alone cannot tell the two messages
    // apart, and a switch with a case for both names does not compile.
    doraz_Device_File_Information = 0x20001021,
    doraz_Device_Query_Require_Answer = 0x20001031,
    doraz_Device_Query_GetPage_Answer = 0x20001032,
    doraz_Device_GetParameter_Answer = 0x20001041,
    doraz_Devcie_Picture_info = 0x20001051,
    doraz_Device_Notify = 0x20002001,
    doraz_Device_Debug_Infomation = 0x20003001,
    doraz_Server_GPS_Register = 0x10002001,
    doraz_Server_RealVideo_Require = 0x10002011,
    doraz_Server_RealVideo_Cancel = 0x10002012,
    doraz_Server_PeriodCapture_Require = 0x10002021,
    doraz_Server_PeriodCapture_Cancel = 0x10002022,
    doraz_Server_Snap_Require = 0x10002023,
    doraz_Server_Talk_Require = 0x10002031,
    doraz_Server_Talk_Cancel = 0x10002032,
    doraz_Server_Alarm_Register = 0x10002041,
    doraz_Server_RequestIFrame = 0x10002051,
    doraz_Server_TriggerRecord = 0x10002061,
    doraz_Server_UnTriggerRecord = 0x10002062,
    doraz_Server_RecordQuery_Require = 0x10003001,
    doraz_Server_RecordQuery_GetOnePage = 0x10003002,
    doraz_Server_RecordQuery_Cancel = 0x10003003,
    doraz_Server_Replay_Require = 0x10003011,
    doraz_Server_Replay_Cancel = 0x10003012,
    doraz_Server_Replay_Control = 0x10003013,
    doraz_Server_ReplayByTime_Require = 0x10003021,
    doraz_Server_ReplayByTime_Cancel = 0x10003022,
    doraz_Server_ReplayByTime_Control = 0x10003023,
    doraz_Server_UploadFile_Require = 0x10004001,
    doraz_Server_UploadFile_Cancel = 0x10004002,
    doraz_Server_DownloadFile_Require = 0x10004011,
    doraz_Server_DownloadFile_Cancel = 0x10004012,
    doraz_Server_PTZControl_Require = 0x10005001,
    doraz_Server_PTZControl_Cancel = 0x10005002,
    doraz_Server_Alarm_Cancel = 0x10005011,
    doraz_Server_GetIO_Status = 0x10005021,
    doraz_Server_IOOutput_Control = 0x10005022,
    doraz_Server_Control_Power = 0x10005023,
    doraz_Server_Gps_RandLine_Status = 0x10005024,
    doraz_Server_Control_Gps_Range = 0x10005025,
    doraz_Server_Control_Gps_Range_Get = 0x10005026,
    doraz_Server_Control_Gps_Line = 0x10005027,
    doraz_Server_Control_GPS_Line_Get = 0x10005028,
    doraz_Server_TextSched = 0x10005029,
    doraz_Server_Control_Gps_Enable = 0x10005030,
    doraz_Server_CommonPort_Require = 0x10005031,
    doraz_Server_CommonPort_Cancel = 0x10005032,
    doraz_Server_Restart = 0x10005041,
    doraz_Server_SetDateTime = 0x10005051,
    doraz_Server_Parameter_Set = 0x10006001,
    doraz_Server_Parameter_Get = 0x10006002,
    doraz_Server_WorkStatus = 0x10007001,
    doraz_Server_Upgrade = 0x10008001,
    doraz_Server_Debug = 0x10009001,
    doraz_Server_Debug_Close = 0x10009002,
    doraz_Server_Debug_SetLevel = 0x10009003,
    // The ids from here on have no row in cmdlookuptable, so nvnetcmdname gives an empty text for
    // them. The numbers step from 0x50001009 to 0x50001010 and from 0x50001019 to 0x50001020;
    // counting up by one would pass through values that are not members.
    doraz_Velmora_clientdenied = 0x50001001,
    doraz_Velmora_unitdropped = 0x50001002,
    doraz_Velmora_unitunavailable = 0x50001003,
    doraz_Velmora_errormsg = 0x50001004,
    doraz_Velmora_unitbusy = 0x50001005,
    doraz_Velmora_gpsdata = 0x50001006,
    doraz_Velmora_timetick = 0x50001007,
    doraz_Velmora_replaygpsdata = 0x50001008,
    doraz_Velmora_noreplaydata = 0x50001009,
    doraz_Velmora_textmessage = 0x50001010,
    doraz_Velmora_blockcomms = 0x50001011,
    doraz_VelmoraServer_Video = 0x50001012,
    doraz_VelmoraMDVR_Video = 0x50001013,
    doraz_VelmoraMDVR_IFrame = 0x50001014,
    doraz_VelmoraMDVR_VFrame = 0x50001015,
    doraz_VelmoraMDVR_Audio = 0x50001016,
    doraz_VelmoraMDVR_GPS = 0x50001017,
    doraz_VelmoraMDVR_PosData = 0x50001018,
    doraz_Velmora_ClientCTS = 0x50001019,
    doraz_reset_player = 0x50001020,
    doraz_end_request = 0x50001021,
    doraz_remotefile_info = 0x50001022,
    doraz_remotefile_send = 0x50001023,
    doraz_HLS_server_bind = 0x50001024,
    doraz_HLS_stream_ready = 0x50001025,
    doraz_HLS_frameratechange = 0x50001026,
    doraz_dummy_lastpacket = 0x50009090,
};

// One row of the recorder console's packet monitor.
struct nvnetcmdpacketrecord {
    // A plain integer and not nvnetpacketcmd, so a received id can be compared without first
    // checking that it is a member.
    std::uint32_t cmd;
    // Points to a string literal, so the row does not own it; nvnetcmdname copies it into a
    // QString.
    const char* name;
    std::uint8_t hidden;    // 1 = never shown in the packet monitor
    // Independent of hidden: 0x20001051 has both flags set, and its tick does not bring the row
    // into view.
    std::uint8_t monitored; // ticked by default
};
// Must move with the rows. More rows than this do not compile; fewer leave zeroed rows at the end,
// and a look-up of id 0 would then find one with a null name.
inline constexpr int cmdlookuptablesize = 72;
extern const nvnetcmdpacketrecord cmdlookuptable[cmdlookuptablesize];
// The first row of cmdlookuptable with message type cmd, or nullptr.
const nvnetcmdpacketrecord* nvnetcmdlookup(std::uint32_t cmd);
// Its display name, or an empty text.
QString nvnetcmdname(std::uint32_t cmd);

// Frame kinds: the four bytes, lowest first, read as ASCII tags.
enum dorazFrameType : std::uint32_t {
    // The tag bytes 30 30 64 62, read as a little-endian number, give 0x62643030, which is
    // doraz_Video_IFrame. Read in big-endian order they give 0x30306462, which matches no member.
    doraz_Invalid_Frame = 0,
    doraz_Header_Frame = 0x68643030, // "00dh"
    doraz_Video_IFrame = 0x62643030, // "00db"
    doraz_Video_VFrame = 0x63643030, // "00dc"
    doraz_Audio_Frame = 0x62773030,  // "00wb"
    doraz_GPS_Frame = 0x73706730,    // "0gps"
    doraz_Alarm_Frame = 0x6D613030,  // "00am"
};

// Value 10 has no member although doraz_MediaLink_Type_Max is 11, so a check for "below Max" also
// lets 10 through.
enum dorazMediaLinkType : std::uint32_t {
    doraz_MediaLink_undefined = 0,
    doraz_MediaLink_Type_Talk = 1,
    doraz_MediaLink_Type_RealView = 2,
    doraz_MediaLink_Type_Snap = 3,
    doraz_MediaLink_Type_Replay = 4,
    doraz_MediaLink_Type_UpFile = 5,
    doraz_MediaLink_Type_DownFile = 6,
    doraz_MediaLink_Type_Serial = 7,
    doraz_Protocol_Meida_LinkType_Time_Replay = 8,
    doraz_Protocol_Meida_LinkType_Debug = 9,
    doraz_MediaLink_Type_Max = 11,
};

// A numbering of its own, not that of the MDVR parameter groups: 3 is doraz_ParameterType_Record
// here but velmoramdvr_paramgroup__power there. Both enums are bytes, so a mix-up is easily lost
// once the value is held as an integer.
enum doraz_ParameterType : std::uint8_t {
    doraz_ParameterType_Null = 0,
    doraz_ParameterType_SysInfo = 1,
    doraz_ParameterType_Base = 2,
    doraz_ParameterType_Record = 3,
    doraz_ParameterType_Power = 4,
    doraz_ParameterType_Security = 5,
    doraz_ParameterType_IO = 6,
    doraz_ParameterType_Network = 7,
    doraz_ParameterType_Translate = 8,
    doraz_ParameterType_OSD = 9,
    doraz_ParameterType_3G = 10,
    doraz_ParameterType_Wifi = 11,
    doraz_ParameterType_Ddns = 12,
    doraz_ParameterType_GSensorAlarm = 13,
    doraz_ParameterType_SubStream = 14,
    doraz_ParameterType_Motion = 15,
    doraz_ParameterType_OverSpeed = 16,
    doraz_ParameterType_PTZ = 17,
    doraz_ParameterType_Serial = 18,
    doraz_ParameterType_SD = 19,
    doraz_ParameterType_WifiCenter = 20,
    doraz_ParameterType_HardVersion = 21,
    doraz_ParameterType_Capture = 22,
    doraz_ParameterType_AccRecord = 23,
    doraz_ParameterType_PulseSpeed = 24,
    doraz_ParameterType_All = 255,
};

// Device answers (signed 32-bit on the wire).
enum : std::int32_t {
    NET_RESPONSE_SUCC = 0,
    // The casts are needed because 0x81000001 is above the largest signed 32-bit value and would
    // not be accepted as an enumerator of this type. It becomes -2130706431, so compare with the
    // names or with the signed number, not with the unsigned hex value widened to 64 bits.
    NET_RESPONSE_FAILED = static_cast<std::int32_t>(0x81000001u),
    NET_MEMORY_MALLOC_FAIL = static_cast<std::int32_t>(0x81000002u),
    NET_NOT_SUPPORT_FUNC = static_cast<std::int32_t>(0x81000003u),
    NET_PARA_INVALID = static_cast<std::int32_t>(0x81000004u),
    NET_DEVICE_BUSY = static_cast<std::int32_t>(0x81000005u),
    NET_CONNECT_FAILED = static_cast<std::int32_t>(0x81000006u),
    NET_EXECUTE_FAILED = static_cast<std::int32_t>(0x81000007u),
    Net_REPLAY_NO_MORE_TIME = static_cast<std::int32_t>(0x81000008u),
    // Negative as well (-2113929216), so a test for "less than zero" treats this code like the
    // failures; compare it by name before such a test.
    NET_UPLOAD_FILE_SUC = static_cast<std::int32_t>(0x82000000u),
    NET_UPLOAD_FILE_FAIL = static_cast<std::int32_t>(0x82000001u),
    NET_CONFIG_VER_ERROR = static_cast<std::int32_t>(0x83000001u),
    NET_DISK_NOT_EXIST = static_cast<std::int32_t>(0x84000001u),
    NET_SEARCH_NO_FILE = static_cast<std::int32_t>(0x84000002u),
    NET_UPGRADE_FILE_NOT_EXIST = static_cast<std::int32_t>(0x85000001u),
    NET_UPGRADE_SAME_VERSION = static_cast<std::int32_t>(0x85000002u),
};

// GPS registration bits.
enum : std::uint32_t {
    // Single bits, to be combined with OR: position and time together are 1 + 32 = 33. A further
    // bit would have to be 64 to stay apart from these.
    NET_GPS_RIGISTER_BIT_GPS = 1,
    NET_GPS_RIGISTER_BIT_STATUS = 2,
    NET_GPS_RIGISTER_BIT_GSENSOR = 4,
    NET_GPS_RIGISTER_BIT_GYSENSOR = 8,
    NET_GPS_RIGISTER_BIT_EXTERN = 16,
    NET_GPS_RIGISTER_BIT_TIME = 32,
};
// Not the channel count of the own MDVR, whose video record has six channels; a loop over av1 to
// av6 with this bound would stop after av4.
inline constexpr int MAX_ENCODE_CHANNEL = 4;
inline constexpr int MAX_SERIAL_CHANNEL = 1;

// Recorder models and sub-models.
enum : std::uint32_t {
    // The model and sub-model numbers are separate series that overlap: 3 is
    // DVR_65xx_REALTIME_TYPE here and DVR_SUB_65xx_6516 below. Store and compare them as a pair.
    DVR_NO_SUPPORT_TYPE = 0,
    DVR_STM_REALTIME_TYPE = 1,
    DVR_ATM_REALTIME_TYPE = 2,
    DVR_65xx_REALTIME_TYPE = 3,
    DVR_V6_REALTIME_TYPE = 4,
    DVR_DVS_TYPE = 5,
    DVR_T_SPEC_TYPE = 6,
};
enum : std::uint32_t {
    // Values 1, 8 and 9 have no member, so the numbers cannot serve as indexes into a gapless list
    // of sub-models.
    DVR_SUB_NONEED = 0,
    DVR_SUB_STM_6308 = 2,
    DVR_SUB_65xx_6516 = 3,
    DVR_SUB_65xx_6508 = 4,
    DVR_SUB_ATM_6204 = 5,
    DVR_SUB_ATM_6214 = 6,
    DVR_SUB_ATM_KL_6214 = 7,
    DVR_SUB_V6_CAR = 10,
    DVR_SUB_V6_M65 = 11,
    DVR_SUB_DVS_CH1 = 12,
    DVR_SUB_DVS_CH2 = 13,
    DVR_SUB_DVS_CH4 = 14,
    DVR_SUB_65xx_6508_S = 15,
    DVR_SUB_65xx_6504_S = 16,
};

// Client-side video request steps.
enum tnvnetsendpacket : std::uint8_t {
    nvspkeepalive = 0,
    nvspgpsstart = 1,
    nvspgpsstop = 2,
    nvspalarmstart = 3,
    nvspalarmstop = 4,
    nvspgetconfig = 5,
    nvspsettranslate = 6,
    nvspclientdenied = 7,
    nvspunitdropped = 8,
    nvspunitdenied = 9,
    nvsrealvideostart = 10,
    nvsrealvideostop = 11,
    nvsperrormsg = 12,
    nvsdummyheader = 13,
    nvsgpsframebuild = 14,
    nvsrecordquery = 15,
    nvsquerygetpage = 16,
    nvsquerycancel = 17,
    nvsreplayfile = 18,
    nvsreplaycancel = 19,
    nvsreplaycontrol = 20,
    nvsdownloadfile = 21,
    nvscanceldownload = 22,
    nvspunitisbusy = 23,
    nvstimetickvalue = 24,
    nvsreplaygpsdata = 25,
    nvstimereplay = 26,
    nvstimereplaycancel = 27,
    nvsnoreplaydata = 28,
    nvspsetconfig = 29,
    nvspclienttxtmsg = 30,
    nvsblockclientcomms = 31,
    nvsvelmoramdvrvideodata = 32,
    nvsresetplayer = 33,
    nvsendrequest = 34,
    nvclientCTS = 35,
    nvremotefileinfo = 36,
    nvremotefilesend = 37,
    nvhlsserverbind = 38,
    nvhlsstreamready = 39,
    nvhlsframeratechange = 40,
    // One past the last step, nvhlsframeratechange = 40, and so equal to the number of steps from
    // 0 on. A new step takes 41 and this value moves up.
    nvsplastsendpacket = 41,
};

// ---------------------------------------------------------------- JT/T 808 recorders

enum thongdianpacketcmd : std::uint16_t {
    // Many requests and their answers differ just in the top bit: hongdian_QueryTerminalParam is
    // 0x8104 and hongdian_TerminalParamReply 0x0104. The own MDVR protocol reuses many of these
    // numbers, partly for other messages: 0x0102 is an authentication here and velmoramdvr_cmdbind
    // there.
    hongdian_TerminalGeneric = 0x0001,
    hongdian_TerminalHeartbeat = 0x0002,
    hongdian_TerminalLogout = 0x0003,
    hongdian_TerminalRegister = 0x0100,
    hongdian_TerminalAuthenticate = 0x0102,
    hongdian_TerminalParamReply = 0x0104,
    hongdian_QueryTerminalAttributeRequest = 0x0107,
    hongdian_TerminalUpgradeResult = 0x0108,
    hongdian_GPSInfoReport = 0x0200,
    hongdian_LocationQueryReply = 0x0201,
    hongdian_EventReport = 0x0301,
    hongdian_QuestionAnswer = 0x0302,
    hongdian_InfoOnDemandCancelled = 0x0303,
    hongdian_VehicleControlReply = 0x0500,
    hongdian_RunningRecordUpload = 0x0700,
    hongdian_ElectronicWaybillReport = 0x0701,
    hongdian_DriverIDInfo = 0x0702,
    hongdian_PositioningDataBatch = 0x0704,
    hongdian_CANBusDataUpload = 0x0705,
    hongdian_MultimediaEventUpload = 0x0800,
    hongdian_MultimediaDataUpload = 0x0801,
    hongdian_StoreMultimediaDataReply = 0x0802,
    hongdian_CameraInstantCaptureCMDRequest = 0x0805,
    hongdian_DataUplinkTransparent = 0x0900,
    hongdian_DataCompressReport = 0x0901,
    hongdian_TerminalRSAPublicKey = 0x0A00,
    hongdian_TerminalUplinkMsgKeep = 0x0F01,
    hongdian_PlatformGeneric = 0x8001,
    hongdian_Platformheartbeat = 0x8002,
    hongdian_ResendSubpackage = 0x8003,
    hongdian_PlatformRegisterReply = 0x8100,
    hongdian_SetTerminalParam = 0x8103,
    hongdian_QueryTerminalParam = 0x8104,
    hongdian_TerminalControl = 0x8105,
    hongdian_QueryDesignatedTermParam = 0x8106,
    hongdian_QueryTerminalAttribute = 0x8107,
    hongdian_TerminalUpgradePackage = 0x8108,
    hongdian_LocationQuery = 0x8201,
    hongdian_TempPosTrackCtrl = 0x8202,
    hongdian_ManulAlarmMsgConfirm = 0x8203,
    hongdian_TextMSGIssue = 0x8300,
    hongdian_EventSet = 0x8301,
    hongdian_QuestionIssued = 0x8302,
    hongdian_InfoOnDemandMenuSet = 0x8303,
    hongdian_InfoService = 0x8304,
    hongdian_PhoneRedial = 0x8400,
    hongdian_SetPhoneBook = 0x8401,
    hongdian_VehicleControl = 0x8500,
    hongdian_SetCircleArea = 0x8600,
    hongdian_DeleteCircleArea = 0x8601,
    hongdian_SetRectangleArea = 0x8602,
    hongdian_DeleteRectangleArea = 0x8603,
    hongdian_SetPolygonArea = 0x8604,
    hongdian_DeletePolygonArea = 0x8605,
    hongdian_SetRoute = 0x8606,
    hongdian_DeleteRoute = 0x8607,
    hongdian_RunningRecordDataAquire = 0x8700,
    hongdian_RunningRecordParam = 0x8701,
    hongdian_DriverIDInfoRequest = 0x8702,
    hongdian_MultimediaUpladReply = 0x8800,
    hongdian_CameraCapture = 0x8801,
    hongdian_StoreMultimediaDataRetrieve = 0x8802,
    hongdian_StoreMultimediaDataUpload = 0x8803,
    hongdian_TapeBegan = 0x8804,
    hongdian_SingleStoreMultimediaCmds = 0x8805,
    hongdian_DataDownlinkTransparent = 0x8900,
    hongdian_PlatformRSAPublicKey = 0x8A00,
    hongdian_PlatformDownlinkMsgKeep = 0x8F01,
    // A member with value 0, so in this protocol a zeroed id is not the same as "no message";
    // track a missing id separately.
    hongdian_VelmoraDebugMSG = 0,
    hongdian_VideoResponse = 0x0F00,
    hongdian_VideoCommand = 0x8F00,
    hongdian_videomessage = 0x9001,
    hongdian_straightmessage = 0x9002,
    hongdian_dummylastcmd = 0x9999,
};

// ---------------------------------------------------------------- own MDVR protocol

enum tvelmoramsdvrcmds : std::uint16_t {
    // Related ids often differ in the top bit, as with velmoramdvr_WIFIBroadcastRequest 0x8111 and
    // velmoramdvr_WIFIBroadcast 0x0111. It is no general rule: velmoramdvr_ReplayVideoRequest is
    // 0x8B02 and velmoramdvr_ReplayVideoHeader 0x0B02, but velmoramdvr_VideoDownloadRequest is
    // 0x8B04 and its header 0x0B03, so do not compute one id from the other.
    velmoramdvr_TerminalResponse = 0x0001,
    velmoramdvr_PlatformResponse = 0x8001,
    velmoramdvr_heartbeat = 0x0002,
    velmoramdvr_cmdbind = 0x0102,
    velmoramdvr_CTS = 0x8102,
    velmoramdvr_ParameterReply = 0x0104,
    velmoramdvr_ParameterRequest = 0x8104,
    velmoramdvr_ParameterChange = 0x8103,
    velmoramdvr_WIFIStatus = 0x0110,
    velmoramdvr_WIFIBroadcast = 0x0111,
    velmoramdvr_WIFIBroadcastRequest = 0x8111,
    velmoramdvr_SMSID = 0x0112,
    velmoramdvr_SMSIDRequest = 0x8112,
    velmoramdvr_ODOSet = 0x8113,
    velmoramdvr_HourMeterSet = 0x8114,
    velmoramdvr_OutputSet = 0x8115,
    velmoramdvr_ExtendVideoTime = 0x8116,
    velmoramdvr_ExtendPowerTime = 0x8117,
    velmoramdvr_powerdownnotify = 0x0117,
    velmoramdvr_PositionReport = 0x0200,
    velmoramdvr_PositionQuery = 0x8200,
    velmoramdvr_Cleartables = 0x8205,
    velmoramdvr_PosReportTimeChange = 0x8210,
    velmoramdvr_HistoryPosRequest = 0x8211,
    velmoramdvr_HistPosData = 0x0211,
    velmoramdvr_HistPosEnd = 0x0212,
    velmoramdvr_HistoryPosHeader = 0x0B04,
    velmoramdvr_SetCircleArea = 0x8600,
    velmoramdvr_DeleteCircleArea = 0x8601,
    velmoramdvr_SetRectArea = 0x8602,
    velmoramdvr_DeleteRectArea = 0x8603,
    velmoramdvr_SetPolyArea = 0x8604,
    velmoramdvr_DeletePolyArea = 0x8605,
    velmoramdvr_SetRoute = 0x8606,
    velmoramdvr_DeleteRoute = 0x8607,
    velmoramdvr_ClearAllAreas = 0x8608,
    velmoramdvr_MediaBind = 0x0B00,
    velmoramdvr_LiveVideoHeader = 0x0B01,
    velmoramdvr_ReplayVideoHeader = 0x0B02,
    velmoramdvr_VideoDownloadHeader = 0x0B03,
    velmoramdvr_logfilelistheader = 0x0B05,
    velmoramdvr_VideoData = 0x0B10,
    velmoramdvr_VideoStreamEnd = 0x0B11,
    velmoramdvr_VideoDownloadData = 0x0B12,
    velmoramdvr_VideoDownloadEnd = 0x0B13,
    velmoramdvr_VideoDownloadEndNotify = 0x0B14,
    velmoramdvr_logfilelistdata = 0x0B15,
    velmoramdvr_LiveVideoRequest = 0x8B00,
    velmoramdvr_LiveVideoCancel = 0x8B01,
    velmoramdvr_ReplayVideoRequest = 0x8B02,
    velmoramdvr_ReplayVideoCancel = 0x8B03,
    velmoramdvr_VideoDownloadRequest = 0x8B04,
    velmoramdvr_VideoDownloadCancel = 0x8B05,
    velmoramdvr_ReplayPosChange = 0x8B06,
    velmoramdvr_ReplaySpeedSet = 0x8B07,
    velmoramdvr_ReplayPlayPause = 0x8B08,
    velmoramdvr_FileUploadStatus = 0x0C00,
    velmoramdvr_DriveFormatStatus = 0x0C03,
    velmoramdvr_SystemStatusMessage = 0x0C05,
    velmoramdvr_logfiledownloadnotify = 0x0C08,
    velmoramdvr_HDDFailReasonReply = 0x0C09,
    velmoramdvr_FileUpload = 0x8C00,
    velmoramdvr_SystemUpgrade = 0x8C01,
    velmoramdvr_MDVRReset = 0x8C02,
    velmoramdvr_DriveFormat = 0x8C03,
    velmoramdvr_limiteddefaultrestore = 0x8C06,
    velmoramdvr_logfilelistrequest = 0x8C07,
    velmoramdvr_logfiledownload = 0x8C08,
    velmoramdvr_HDDFailReasonRequest = 0x8C09,
    velmoramdvr_RemoteLoggerEnable = 0x8C0A,
    // This id and the three after it have no row in velmoramdvrcmdtable and lie above 0x8FFF, so
    // velmoramdvrcmdname gives an empty text and velmoramdvriscommand gives false for them.
    velmoramdvr_connectionlost = 0x9996,
    velmoramdvr_preparesend = 0x9997,
    velmoramdvr_debugsend = 0x9998,
    velmoramdvr_dummylastcmd = 0x9999,
};
inline constexpr int velmoramdvrheadersize = 19;

// One row of the own MDVR's packet monitor; rows with ids 0x8000-0x8FFF are
// the commands the console can send.
struct nvelmoramdvrpacketrecord {
    // Wider than the 16-bit ids of tvelmoramsdvrcmds, which lets the same look-up template serve
    // both tables.
    std::uint32_t cmd;
    const char* name;
    std::uint8_t monitored;
    std::uint8_t secondflag; // carried, not read
};
// One row for each id of tvelmoramsdvrcmds except the four from 0x9996 up. A new id needs a row
// and a higher number here, or its name comes back empty.
inline constexpr int velmoramdvrcmdtablesize = 70;
extern const nvelmoramdvrpacketrecord velmoramdvrcmdtable[velmoramdvrcmdtablesize];
// Returns nullptr for an id without a row, so test the result before reading a field. The row
// belongs to the constant table and is not to be freed.
const nvelmoramdvrpacketrecord* velmoramdvrcmdlookup(std::uint32_t cmd);
QString velmoramdvrcmdname(std::uint32_t cmd);
// Tests the range and not the table: 0x8104 and the unlisted 0x8FFF both give true, 0x0104 and
// 0x9997 give false. A true result therefore does not promise that velmoramdvrcmdlookup finds a
// row.
inline constexpr bool velmoramdvriscommand(std::uint32_t cmd) { return cmd >= 0x8000 && cmd <= 0x8FFF; }

// Result codes of the own MDVR (command answers and video download status).
enum : std::uint8_t {
    // These values index avelmoramdvrrrcnames, so up to 21 code and text must stay at the same
    // number.
    rrcvelmoramdvr_success = 0,
    rrcvelmoramdvr_fail = 1,
    rrcvelmoramdvr_msgerror = 2,
    rrcvelmoramdvr_notsupported = 3,
    rrcvelmoramdvr_busy = 4,
    rrcvelmoramdvr_invalidparam = 5,
    rrcvelmoramdvr_disabled = 6,
    rrcvelmoramdvr_norecords = 7,
    rrcvelmoramdvr_initbusy = 8,
    rrcvelmoramdvr_error9 = 9,
    rrcvelmoramdvr_error10 = 10,
    rrcvelmoramdvr_VDComplete = 11,
    rrcvelmoramdvr_VDEnd = 12,
    rrcvelmoramdvr_VDBindDrop = 13,
    rrcvelmoramdvr_VDDataDrop = 14,
    rrcvelmoramdvr_outofseq = 15,
    rrcvelmoramdvr_dtstampflt = 16,
    rrcvelmoramdvr_mediafault = 17,
    rrcvelmoramdvr_filefault = 18,
    rrcvelmoramdvr_indexfail = 19,
    rrcvelmoramdvr_systemfail = 20,
    rrcvelmoramdvr_filenamefail = 21,
    // Giving this or a later code a text means filling the table without a gap, since the code is
    // the index: a text for 25 needs entries for 22 to 24 as well, and one for 32 also needs
    // entries for 26 to 31.
    rrcvelmoramdvr_frameseqfail = 22,
    rrcvelmoramdvr_futuredate = 23,
    rrcvelmoramdvr_timestampfail = 24,
    rrcvelmoramdvr_dwnldnotfinish = 25,
    rrcvelmoramdvr_forceindex = 32,
};
// Doubles as the upper limit in velmoramdvrresultname: it is the first code that is refused, so it
// must equal the number of texts.
inline constexpr int avelmoramdvrrrcnamescount = 22;
extern const char* const avelmoramdvrrrcnames[avelmoramdvrrrcnamescount];
// The display text of a result code; empty for a code without one (22 and up).
QString velmoramdvrresultname(int code);

// The group number selects the page in velmoramdvrgrouppage and extractvelmoramdvrdata. Video,
// power, system, tracking, io, fuel and gsensor have fixed images; time, gsm, wifi and servers
// hold texts and use the stream form. The numbers do not follow the member order of
// s_VMDVR_Parameters, where Gsensor comes before Fuel.
enum avelmoramdvr_Parametergroups : std::uint8_t {
    velmoramdvr_paramgroup__Null = 0,
    velmoramdvr_paramgroup__version = 1,
    velmoramdvr_paramgroup__video = 2,
    velmoramdvr_paramgroup__power = 3,
    velmoramdvr_paramgroup__system = 4,
    velmoramdvr_paramgroup__time = 5,
    velmoramdvr_paramgroup__gsm = 6,
    velmoramdvr_paramgroup__wifi = 7,
    velmoramdvr_paramgroup__servers = 8,
    velmoramdvr_paramgroup__tracking = 9,
    velmoramdvr_paramgroup__io = 10,
    velmoramdvr_paramgroup__fuel = 11,
    velmoramdvr_paramgroup__gsensor = 12,
    velmoramdvr_paramgroup__OSD = 13,
};

// Parameter ids, one per settable value.
enum tvelmoramdvrparam : std::uint16_t {
    // Camera ids follow a grid: 0x260 + 0x10 * (channel - 1) + field, with live in fields 0 to 3,
    // store in 4 to 7, SD in 8 to 11 and the audio rate in 12. Channel 4, store frame rate: 0x260
    // + 0x30 + 5 = 0x295, which is pvelmoramdvr_AV4StoreFrame.
    pvelmoramdvr_AV1LiveRes = 0x260,
    pvelmoramdvr_AV1LiveFrame = 0x261,
    pvelmoramdvr_AV1LiveRate = 0x262,
    pvelmoramdvr_AV1LiveBit = 0x263,
    pvelmoramdvr_AV1StoreRes = 0x264,
    pvelmoramdvr_AV1StoreFrame = 0x265,
    pvelmoramdvr_AV1StoreRate = 0x266,
    pvelmoramdvr_AV1StoreBit = 0x267,
    pvelmoramdvr_AV1SDRes = 0x268,
    pvelmoramdvr_AV1SDFrame = 0x269,
    pvelmoramdvr_AV1SDRate = 0x26A,
    pvelmoramdvr_AV1SDBit = 0x26B,
    pvelmoramdvr_AV1AudioRate = 0x26C,
    pvelmoramdvr_AV2LiveRes = 0x270,
    pvelmoramdvr_AV2LiveFrame = 0x271,
    pvelmoramdvr_AV2LiveRate = 0x272,
    pvelmoramdvr_AV2LiveBit = 0x273,
    pvelmoramdvr_AV2StoreRes = 0x274,
    pvelmoramdvr_AV2StoreFrame = 0x275,
    pvelmoramdvr_AV2StoreRate = 0x276,
    pvelmoramdvr_AV2StoreBit = 0x277,
    pvelmoramdvr_AV2SDRes = 0x278,
    pvelmoramdvr_AV2SDFrame = 0x279,
    pvelmoramdvr_AV2SDRate = 0x27A,
    pvelmoramdvr_AV2SDBit = 0x27B,
    pvelmoramdvr_AV2AudioRate = 0x27C,
    pvelmoramdvr_AV3LiveRes = 0x280,
    pvelmoramdvr_AV3LiveFrame = 0x281,
    pvelmoramdvr_AV3LiveRate = 0x282,
    pvelmoramdvr_AV3LiveBit = 0x283,
    pvelmoramdvr_AV3StoreRes = 0x284,
    pvelmoramdvr_AV3StoreFrame = 0x285,
    pvelmoramdvr_AV3StoreRate = 0x286,
    pvelmoramdvr_AV3StoreBit = 0x287,
    pvelmoramdvr_AV3SDRes = 0x288,
    pvelmoramdvr_AV3SDFrame = 0x289,
    pvelmoramdvr_AV3SDRate = 0x28A,
    pvelmoramdvr_AV3SDBit = 0x28B,
    pvelmoramdvr_AV3AudioRate = 0x28C,
    pvelmoramdvr_AV4LiveRes = 0x290,
    pvelmoramdvr_AV4LiveFrame = 0x291,
    pvelmoramdvr_AV4LiveRate = 0x292,
    pvelmoramdvr_AV4LiveBit = 0x293,
    pvelmoramdvr_AV4StoreRes = 0x294,
    pvelmoramdvr_AV4StoreFrame = 0x295,
    pvelmoramdvr_AV4StoreRate = 0x296,
    pvelmoramdvr_AV4StoreBit = 0x297,
    pvelmoramdvr_AV4SDRes = 0x298,
    pvelmoramdvr_AV4SDFrame = 0x299,
    pvelmoramdvr_AV4SDRate = 0x29A,
    pvelmoramdvr_AV4SDBit = 0x29B,
    pvelmoramdvr_AV4AudioRate = 0x29C,
    pvelmoramdvr_AV5LiveRes = 0x2A0,
    pvelmoramdvr_AV5LiveFrame = 0x2A1,
    pvelmoramdvr_AV5LiveRate = 0x2A2,
    pvelmoramdvr_AV5LiveBit = 0x2A3,
    pvelmoramdvr_AV5StoreRes = 0x2A4,
    pvelmoramdvr_AV5StoreFrame = 0x2A5,
    pvelmoramdvr_AV5StoreRate = 0x2A6,
    pvelmoramdvr_AV5StoreBit = 0x2A7,
    pvelmoramdvr_AV5SDRes = 0x2A8,
    pvelmoramdvr_AV5SDFrame = 0x2A9,
    pvelmoramdvr_AV5SDRate = 0x2AA,
    pvelmoramdvr_AV5SDBit = 0x2AB,
    pvelmoramdvr_AV5AudioRate = 0x2AC,
    pvelmoramdvr_AV6LiveRes = 0x2B0,
    pvelmoramdvr_AV6LiveFrame = 0x2B1,
    pvelmoramdvr_AV6LiveRate = 0x2B2,
    pvelmoramdvr_AV6LiveBit = 0x2B3,
    pvelmoramdvr_AV6StoreRes = 0x2B4,
    pvelmoramdvr_AV6StoreFrame = 0x2B5,
    pvelmoramdvr_AV6StoreRate = 0x2B6,
    pvelmoramdvr_AV6StoreBit = 0x2B7,
    pvelmoramdvr_AV6SDRes = 0x2B8,
    pvelmoramdvr_AV6SDFrame = 0x2B9,
    pvelmoramdvr_AV6SDRate = 0x2BA,
    pvelmoramdvr_AV6SDBit = 0x2BB,
    pvelmoramdvr_AV6AudioRate = 0x2BC,
    // This run up to pvelmoramdvr_FuelDropAmt is written in decimal while the other ids are in
    // hex: pvelmoramdvr_3GAPN = 16 is 0x10 on the wire.
    pvelmoramdvr_heartbeat = 1,
    pvelmoramdvr_Acktimeout = 2,
    pvelmoramdvr_3GAPN = 16,
    pvelmoramdvr_3GAPNUser = 17,
    pvelmoramdvr_3GAPNPwd = 18,
    pvelmoramdvr_3GHost = 19,
    pvelmoramdvr_3GPort = 24,
    pvelmoramdvr_ReportTime = 41,
    pvelmoramdvr_SMSNumber = 67,
    pvelmoramdvr_MaxSpeed = 85,
    pvelmoramdvr_SpeedDuration = 86,
    pvelmoramdvr_DriveTime = 87,
    pvelmoramdvr_TotalDriveTime = 88,
    pvelmoramdvr_MinRestTime = 89,
    pvelmoramdvr_MaxParkTime = 90,
    pvelmoramdvr_SpeedWarnDiff = 91,
    pvelmoramdvr_FatigueDrive = 92,
    pvelmoramdvr_FuelAdd1 = 96,
    pvelmoramdvr_FuelAdd2 = 97,
    pvelmoramdvr_FuelAdd3 = 98,
    pvelmoramdvr_FuelDropAmt = 99,
    pvelmoramdvr_TimeZone = 0x200,
    pvelmoramdvr_3gEnabled = 0x201,
    pvelmoramdvr_WIFIEnabled = 0x202,
    pvelmoramdvr_WIFIMode = 0x203,
    pvelmoramdvr_WIFISSID = 0x204,
    pvelmoramdvr_WIFIIPType = 0x205,
    pvelmoramdvr_WIFIIP = 0x206,
    pvelmoramdvr_WIFIMask = 0x207,
    pvelmoramdvr_WIFIEncryptMode = 0x208,
    pvelmoramdvr_WIFIEncryptType = 0x209,
    // Follows 0x209 with 0x210, so 0x20A to 0x20F are not ids; the Wi-Fi values cannot be reached
    // by adding one.
    pvelmoramdvr_WIFIShareKey = 0x210,
    pvelmoramdvr_WIFIHost = 0x213,
    pvelmoramdvr_WIFIPort = 0x218,
    pvelmoramdvr_TimeSyncType = 0x220,
    pvelmoramdvr_NTPServer = 0x221,
    pvelmoramdvr_TimeSyncInterval = 0x222,
    pvelmoramdvr_WakeTime = 0x229,
    pvelmoramdvr_ExcessIdle = 0x230,
    pvelmoramdvr_HarshBrakeSpeed = 0x231,
    pvelmoramdvr_HarshBrakeDecel = 0x232,
    pvelmoramdvr_IllegalMove = 0x233,
    pvelmoramdvr_ImmobEnabled = 0x234,
    pvelmoramdvr_ImmobCutoff = 0x235,
    pvelmoramdvr_InputEnabled = 0x236,
    pvelmoramdvr_InputTrigger = 0x237,
    pvelmoramdvr_InputOpMode = 0x238,
    pvelmoramdvr_InputCritical = 0x239,
    pvelmoramdvr_OutputTrigger = 0x23A,
    pvelmoramdvr_StatusCritical = 0x23B,
    pvelmoramdvr_GsensHarshBrake = 0x23C,
    pvelmoramdvr_GsensHarshAcc = 0x23D,
    pvelmoramdvr_GsenseHashCorner = 0x23E,
    pvelmoramdvr_GsensAccident = 0x23F,
    pvelmoramdvr_PowerOffDelay = 0x240,
    pvelmoramdvr_GsensorLtoR = 0x241,
    pvelmoramdvr_GsensorFtoB = 0x242,
    pvelmoramdvr_GsensorTtoB = 0x243,
    pvelmoramdvr_SDMode = 0x250,
    pvelmoramdvr_AVEnabled = 0x251,
    pvelmoramdvr_AVRecord = 0x252,
    pvelmoramdvr_AVAudioSave = 0x253,
    pvelmoramdvr_AVAudioLive = 0x254,
    pvelmoramdvr_AV1Timeout = 0x255,
    pvelmoramdvr_AV2Timeout = 0x256,
    pvelmoramdvr_AV3Timeout = 0x257,
    pvelmoramdvr_AV4Timeout = 0x258,
    pvelmoramdvr_VidOutMode = 0x259,
    pvelmoramdvr_VidOutChannel = 0x25A,
    // Channels 5 and 6 do not continue the run of channels 1 to 4 (0x255 to 0x258), because 0x259
    // and 0x25A belong to the video output. Computing 0x255 + 4 for channel 5 would address
    // pvelmoramdvr_VidOutMode.
    pvelmoramdvr_AV5Timeout = 0x25B,
    pvelmoramdvr_AV6Timeout = 0x25C,
};

// Says what a media connection carries and is not the data kind of a single message: 1 is replay
// video here but vvdtbframe in avelmoramdvrVideoDataType.
enum avelmoramdvrMediaTypes : std::uint8_t {
    vmtlivevideo = 0,
    vmtreplayvideo = 1,
    vmtdownloadvideo = 2,
    vmtdownloadtracking = 3,
    vmtlogfilelist = 4,
};

// Data kind byte of the MDVR video header: 0-2 video, 3 audio, 4-6 position data.
enum avelmoramdvrVideoDataType : std::uint8_t {
    // Zero is a real kind, so a zeroed or unread data kind looks like an I-frame; check the valid
    // flag of the header first.
    vvdtiframe = 0,
    vvdtbframe = 1,
    vvdtpframe = 2,
    vvdtaudio = 3,
    vvdtgps = 4,
    vvdtnetgps = 5,
    vvdtvelmoragps = 6,
    vvdtunknown = 7,
};

// ---------------------------------------------------------------- alarm tracker

enum tkelbalarmpacketcmd : std::uint16_t {
    kelbalarm_ServerLoginConfirm = 0x4000,
    kelbalarm_SinglePosReq = 0x4101,
    kelbalarm_SetTimeInterval = 0x4102,
    kelbalarm_SetAuthPhone = 0x4103,
    kelbalarm_SetSpeedLimit = 0x4105,
    kelbalarm_SetMovementAlert = 0x4106,
    kelbalarm_SetGeoFenceExit = 0x4107,
    kelbalarm_SetExtendFunc = 0x4108,
    kelbalarm_InitDefaultParam = 0x4110,
    kelbalarm_TrackerPlatformLocation = 0x4111,
    kelbalarm_TrackerPlatformLocationReply = 0x4112,
    kelbalarm_OutputCtrl10km = 0x4114,
    kelbalarm_OutputCtrl = 0x4115,
    kelbalarm_SetGPRSAlert = 0x4116,
    kelbalarm_SetGeoFenceEnter = 0x4127,
    kelbalarm_SetWiretapNumber = 0x4130,
    kelbalarm_SetTimeZone = 0x4132,
    kelbalarm_SetAngleInterval = 0x4136,
    kelbalarm_SetODOInterval = 0x4145,
    kelbalarm_ClearODO = 0x4146,
    kelbalarm_ClearHistoryRecords = 0x4333,
    kelbalarm_TrackerLogin = 0x5000,
    kelbalarm_TrackerHeartbeat = 0x5001,
    kelbalarm_TimeIntervalReply = 0x5100,
    kelbalarm_ODOIntervalReply = 0x5105,
    kelbalarm_AngleIntervalReply = 0x5106,
    kelbalarm_OutputCtrl20km = 0x5114,
    kelbalarm_SMSIDReq = 0x6100,
    kelbalarm_SetTimeIntervalAccOff = 0x6105,
    kelbalarm_GetParameters = 0x6110,
    kelbalarm_SetIPParameters = 0x6115,
    kelbalarm_Reboot = 0x6120,
    kelbalarm_SetODO = 0x6146,
    kelbalarm_GetODO = 0x6147,
    kelbalarm_History = 0x6688,
    kelbalarm_ReadVersion = 0x9001,
    kelbalarm_ReadTimeIntervalReq = 0x9002,
    kelbalarm_ReadAuthNumbers = 0x9003,
    kelbalarm_ReadODOIntervalReq = 0x9005,
    kelbalarm_ReadAngleIntervalReq = 0x9006,
    kelbalarm_PostionReport = 0x9955,
    kelbalarm_Alarm = 0x9999,
    // Has the same value as kelbalarm_Alarm, so direction or context has to tell them apart. In
    // the JT/T 808 and own MDVR enums 0x9999 is the closing dummy id, so do not treat it as an end
    // mark in code shared between protocols.
    kelbalarm_remotesend = 0x9999,
    kelbalarm_SetTimeResponse = 0x13EC,
    kelbalarm_dummylastcmd = 0xFFFF,
};
inline constexpr int kelbalarmheadersize = 13;

// The members are bit positions in akelbsetupidset, not masks: ksidAPN and ksidHost together are
// 16 + 32 = 48. The set has exactly seven bits for the values 0 to 6, so a new member 7 needs a
// wider bitset; setting bit 7 in the present one throws.
enum akelbsetupid : std::uint8_t {
    ksidreportinterval = 0,
    ksidaccoffreportinterval = 1,
    ksidspeedlimit = 2,
    ksidgprsalert = 3,
    ksidAPN = 4,
    ksidHost = 5,
    ksidversion = 6,
};
// A set of akelbsetupid: bit n stands for member n.
using akelbsetupidset = std::bitset<7>;

// ---------------------------------------------------------------- Howen recorders

enum thowenpacketcmd : std::uint16_t {
    // For several requests the answer is 0x3000 lower: howen_PlaybackRequest 0x4070 goes with
    // howen_PlaybackResponse 0x1070. The link messages run the other way, with 0x1001 answered by
    // 0x4001.
    howen_Heartbeat = 0x0001,
    howen_MediaData = 0x0011,
    howen_SignalLink = 0x1001,
    howen_MediaLink = 0x1002,
    howen_LiveViewRespond = 0x1010,
    howen_screensnapshot = 0x1020,
    howen_audiorequestresponse = 0x1030,
    howen_StatusReqResponse = 0x1040,
    howen_StatusData = 0x1041,
    howen_AlarmReqResponse = 0x1050,
    howen_AlarmData = 0x1051,
    howen_FileSearchResult = 0x1060,
    howen_PlaybackResponse = 0x1070,
    howen_TransparentResponse = 0x1080,
    howen_FileTransmitResponse = 0x1090,
    howen_FTPFileReport = 0x1091,
    howen_ParameterConfigutation = 0x10A0,
    howen_signallinkresponse = 0x4001,
    // Equal to howen_signallinkresponse, so the id does not show which of the two link messages
    // was answered, and the names cannot both be cases of one switch.
    howen_medialinkresponse = 0x4001,
    howen_liveviewrequest = 0x4010,
    howen_ForcedIFrameEncoding = 0x4011,
    howen_SnapshotRequest = 0x4020,
    howen_AudioRequest = 0x4030,
    howen_PositionStatusRequest = 0x4040,
    howen_AlarmRequest = 0x4050,
    howen_FileSearchRequest = 0x4060,
    howen_PlaybackRequest = 0x4070,
    howen_PlaybackControl = 0x4071,
    howen_TransparentRequest = 0x4080,
    howen_FileSendRequest = 0x4090,
    howen_FTPFileSend = 0x4091,
    howen_ParamConfig = 0x40A0,
    howen_PTZControl = 0x4100,
    howen_OutputManage = 0x4101,
    howen_Restart = 0x4102,
    howen_FactoryDefault = 0x4103,
    howen_SyncTime = 0x4104,
    howen_RecordManager = 0x4105,
    howen_ClearAlarm = 0x4106,
    howen_VehicleManager = 0x4107,
    howen_upgrade = 0x4999,
    howen_dummylastcmd = 0xFFFF,
};

// ---------------------------------------------------------------- MDVR parameter records
//
// Packed records, numbers little-endian; a text field is a single-byte
// (Windows-1252) string that takes 4 bytes of its record's image. `size` is the
// length of each record's packed image.

struct s_VMDVR_VideoEncodeRecord {
    // The packed length 1 + 1 + 1 + 2, not sizeof: with usual alignment the compiler puts a gap
    // before BitRate and the struct takes 6 bytes. Copying the struct as raw memory would shift
    // what follows, so use recordimage.
    static constexpr int size = 5;
    std::uint8_t Resolution = 0;
    std::uint8_t FrameRate = 0;
    std::uint8_t RateControl = 0;
    // Bytes 3 and 4 of the image, low byte first: a value of 512 is stored as 00 02.
    std::uint16_t BitRate = 0;
};

// Three stream settings of 5 bytes and the audio rate: livestream at offset 0, HDDRecord at 5,
// SDRecord at 10 and audiorate at 15. The order matches the fields of the camera parameter ids.
struct s_VMDVR_VideoEncodechannel {
    static constexpr int size = 16;
    s_VMDVR_VideoEncodeRecord livestream;
    s_VMDVR_VideoEncodeRecord HDDRecord;
    s_VMDVR_VideoEncodeRecord SDRecord;
    std::uint8_t audiorate = 0;
};

// Length 4 + 6 * 16 + 3 = 103. This length also marks the present layout when a page is read back,
// so adding a field calls for a look at how extractvelmoramdvrdata tells the layouts apart.
struct s_VMDVR_VideoEncode {
    static constexpr int size = 103;
    std::uint8_t livevideoenabled = 0;
    std::uint8_t storevideoenabled = 0;
    std::uint8_t storeaudioenabled = 0;
    std::uint8_t liveaudioenabled = 0;
    // Channel n starts at 4 + 16 * (n - 1), so av5 is at offset 68 and av6 at 84.
    s_VMDVR_VideoEncodechannel av1, av2, av3, av4, av5, av6;
    // At offset 100 here but at 68 in s_VMDVR_VideoEncode_old; reading an older page straight into
    // this layout would put this byte into the live resolution of av5.
    std::uint8_t SDcardmode = 0;
    std::uint8_t videooutputmode = 0;
    std::uint8_t videooutchannel = 0;
};

// Length 2 + 6 * 2 + 4 = 18. The six timeouts fill offsets 2 to 13, so the wake-up interval starts
// at 14.
struct s_VMDVR_power {
    static constexpr int size = 18;
    std::uint16_t PowerOffDelay = 0;
    std::uint16_t AV1Timeout = 0, AV2Timeout = 0, AV3Timeout = 0, AV4Timeout = 0, AV5Timeout = 0, AV6Timeout = 0;
    std::uint32_t wakeupinterval = 0;
};

struct s_VMDVR_system {
    static constexpr int size = 12;
    std::uint32_t Heartbeat = 0;
    std::uint32_t ACKTimeout = 0;
    std::uint32_t ReportInterval = 0;
};

// The text field puts this record among the streamed pages. Within the image of the whole
// configuration it takes 1 + 1 + 4 + 2 = 8 bytes, and the place of NTPServer carries no text.
struct s_VMDVR_time {
    static constexpr int size = 8;
    std::uint8_t TimeZone = 0;
    std::uint8_t synctype = 0;
    QString NTPServer;
    std::uint16_t syncinterval = 0;
};

// Its 13 bytes are the enable byte and three text places of 4, so a fixed image would keep just
// the enable byte; the page is streamed to carry the texts.
struct s_VMDVR_gsm {
    static constexpr int size = 13;
    std::uint8_t enabled = 0;
    QString APN;
    QString Username;
    QString password;
};

// Five single bytes and four text places of 4 give 21. The streamed page has another length that
// depends on the texts, so size must not be used to check it.
struct s_VMDVR_WIFI {
    static constexpr int size = 21;
    std::uint8_t enabled = 0;
    std::uint8_t mode = 0;
    QString SSID;
    std::uint8_t IPType = 0;
    QString IP;
    QString Mask;
    std::uint8_t EncryptMode = 0;
    std::uint8_t EncryptType = 0;
    QString ShareKey;
};

// Both ports are 32-bit here, unlike the 16-bit Port of s_kelb_parameters; copying a port across
// narrows it, and 65536 would become 0.
struct s_VMDVR_Servers {
    static constexpr int size = 20;
    QString gsmhost;
    std::uint32_t gsmport = 0;
    QString wifihost;
    std::uint32_t wifiport = 0;
    QString smsnumber;
};

struct s_VMDVR_tracking {
    static constexpr int size = 38;
    std::uint32_t maxspeed = 0;
    std::uint32_t SpeedDuration = 0;
    std::uint16_t SpeedWarnDiff = 0;
    // At offset 10 of the image, since SpeedWarnDiff before it takes just 2 bytes. In memory the
    // field is normally aligned to 12, which makes the struct 40 bytes long against a size of 38.
    std::uint32_t drivetime = 0;
    std::uint32_t daydrivetime = 0;
    std::uint32_t resttime = 0;
    std::uint32_t parktime = 0;
    std::uint16_t drivewarndiff = 0;
    std::uint16_t excessidletime = 0;
    std::uint16_t harshbrakespeed = 0;
    std::uint16_t harshbraketime = 0;
    std::uint16_t illegalmoveradius = 0;
    std::uint16_t statuscritical = 0;
};

// Six bytes and one 16-bit number. A stored page of 6 bytes still reads: the missing end is
// zero-filled, so immobcutoff becomes 0.
struct s_VMDVR_IO {
    static constexpr int size = 8;
    std::uint8_t inputenable = 0;
    std::uint8_t inputtrigger = 0;
    std::uint8_t inputmode = 0;
    std::uint8_t inputcritical = 0;
    std::uint8_t outputtrigger = 0;
    std::uint8_t immobenabled = 0;
    std::uint16_t immobcutoff = 0;
};

// Length 3 + 4 * 2 = 11, with harshbrake at the odd offset 3; the struct in memory is normally 12
// bytes long.
struct s_VMDVR_GSensor {
    static constexpr int size = 11;
    std::uint8_t lefttoright = 0;
    std::uint8_t fronttoback = 0;
    std::uint8_t toptobottom = 0;
    std::uint16_t harshbrake = 0;
    std::uint16_t harshacc = 0;
    std::uint16_t harshcorner = 0;
    std::uint16_t accident = 0;
};

// Length 3 + 2 = 5, with fueldropamt at offset 3, where the compiler would normally align it to 4.
struct s_VMDVR_Fuel {
    static constexpr int size = 5;
    std::uint8_t fueladd1 = 0;
    std::uint8_t fueladd2 = 0;
    std::uint8_t fueladd3 = 0;
    std::uint16_t fueldropamt = 0;
};

// The whole configuration of the own MDVR.
struct s_VMDVR_Parameters {
    // Five bytes of error fields and the eleven pages: 5 + 103 + 18 + 12 + 8 + 13 + 21 + 20 + 38 +
    // 8 + 11 + 5 = 262. A change to a page's size must be carried into this sum.
    static constexpr int size = 262;
    // Takes one byte of the image, so errorcode is at offset 1 and the video page starts at 5,
    // followed by the power page at 108.
    bool errorflag = false;
    std::uint32_t errorcode = 0;
    s_VMDVR_VideoEncode video;
    s_VMDVR_power power;
    s_VMDVR_system system;
    s_VMDVR_time time;
    s_VMDVR_gsm gsm;
    s_VMDVR_WIFI wifi;
    s_VMDVR_Servers servers;
    s_VMDVR_tracking tracking;
    s_VMDVR_IO IO;
    s_VMDVR_GSensor Gsensor;
    s_VMDVR_Fuel Fuel;
};

// The version texts of a recorder (a streamed page; shown, never sent).
struct s_VMDVR_Versions {
    // Five text places of 4 bytes. A fixed image would hold none of the texts, which is why this
    // record has a stream function and no recordimage.
    static constexpr int size = 20;
    QString hardware;
    QString mcu;
    QString kernel;
    QString ramdisk;
    QString software;
};

// The earlier, four-channel layouts of the video and power pages, still stored
// for older recorders.
struct s_VMDVR_VideoEncode_old {
    // Length 4 + 4 * 16 + 3 = 71, which is 32 bytes, or two channels, less than the present page.
    // The difference in length is what identifies the layout, as nothing else in the record states
    // it.
    static constexpr int size = 71;
    std::uint8_t livevideoenabled = 0;
    std::uint8_t storevideoenabled = 0;
    std::uint8_t storeaudioenabled = 0;
    std::uint8_t liveaudioenabled = 0;
    s_VMDVR_VideoEncodechannel av1, av2, av3, av4;
    std::uint8_t SDcardmode = 0;
    std::uint8_t videooutputmode = 0;
    std::uint8_t videooutchannel = 0;
};

// Length 2 + 4 * 2 + 4 = 14. The wake-up interval is at offset 10, where the present layout has
// the timeouts of channels 5 and 6; reading the page without converting it would put the interval
// into those two fields.
struct s_VMDVR_power_old {
    static constexpr int size = 14;
    std::uint16_t PowerOffDelay = 0;
    std::uint16_t AV1Timeout = 0, AV2Timeout = 0, AV3Timeout = 0, AV4Timeout = 0;
    std::uint32_t wakeupinterval = 0;
};

// ---------------------------------------------------------------- alarm tracker parameters

struct s_kelb_gprsalert {
    // Five single bytes, so image and struct have the same length and there are no gaps to allow
    // for.
    static constexpr int size = 5;
    std::uint8_t SOSbtn = 0;
    std::uint8_t IGNLine = 0;
    std::uint8_t line3 = 0;
    std::uint8_t line4 = 0;
    std::uint8_t line5 = 0;
};

struct s_kelb_parameters {
    static constexpr int size = 26;
    // Part of the record's 26 bytes (1 + 3 * 2 + 5 + 4 + 4 + 2 + 4). After a failed txt2kelbsetup
    // the other fields still hold their earlier values, so check this flag before using them.
    bool validdata = false;
    std::uint16_t IGN_ON_reportinterval = 0;
    std::uint16_t IGN_OFF_reportinterval = 0;
    std::uint16_t SpeedLimit = 0;
    s_kelb_gprsalert GPRSAlert;
    QString APN;
    QString Host;
    std::uint16_t Port = 0;
    QString Version;
};

// ---------------------------------------------------------------- operator's defaults

// Values the system's operator chooses for the default set-ups; the field
// widths and places of the pages stay fixed whatever they are.
struct arecordersitedefaults {
    QString apn = QStringLiteral("internet");            // access-point name
    // Starts empty, unlike the other four fields, and stays so until setrecordersitedefaults
    // supplies a number.
    QString smsnumber;                                    // the system's SMS number
    QString videohubhost = QStringLiteral("127.0.0.1");   // the video hub host
    QString serverhostname = QStringLiteral("localhost"); // the server host name
    QString serveraddress = QStringLiteral("127.0.0.1");  // the server address, dotted
};
// Returns a copy, so a later setrecordersitedefaults does not reach a set already taken. Take it
// once for a piece of work whose values must belong together.
arecordersitedefaults recordersitedefaults();
// Affects later calls of recordersitedefaults in the whole process, so set the operator's values
// before building set-ups that depend on them.
void setrecordersitedefaults(const arecordersitedefaults& defaults);

// ---------------------------------------------------------------- records as bytes

// Packed images (a text field gives 4 zero bytes).
QByteArray recordimage(const s_VMDVR_Parameters& r);
// The argument type selects the layout, and the result is as long as that record's size, 103 bytes
// here. Image functions for single pages exist for the records without texts; the others have
// recordstream.
QByteArray recordimage(const s_VMDVR_VideoEncode& r);
QByteArray recordimage(const s_VMDVR_power& r);
QByteArray recordimage(const s_VMDVR_system& r);
QByteArray recordimage(const s_VMDVR_tracking& r);
QByteArray recordimage(const s_VMDVR_IO& r);
QByteArray recordimage(const s_VMDVR_GSensor& r);
QByteArray recordimage(const s_VMDVR_Fuel& r);
// The record streaming form (header 01 09 01 00, texts with their lengths).
QByteArray recordstream(const s_VMDVR_time& r);
// The length depends on the texts, so the reader must follow the lengths stored in the stream
// rather than fixed offsets.
QByteArray recordstream(const s_VMDVR_gsm& r);
QByteArray recordstream(const s_VMDVR_WIFI& r);
QByteArray recordstream(const s_VMDVR_Servers& r);
QByteArray recordstream(const s_kelb_parameters& r);
QByteArray recordstream(const s_VMDVR_Versions& r);

// The defaults of the own MDVR; errorflag and errorcode zero.
s_VMDVR_Parameters defaultVelmoraMDVRParameters();
// The page text (one character per byte) of one parameter group of r; empty
// for the groups that have no page (version, OSD and unknown groups).
QString velmoramdvrgrouppage(const s_VMDVR_Parameters& r, std::uint8_t group);
// Reads a stored page of one parameter group into params. A video page of 71
// bytes (the older layout) gives the enable bytes, channels 1 to 4 and the three
// page-wide bytes over the default video values; a power page of 14 bytes (the
// older layout) gives channels 5 and 6 a record time of 0. Other fixed pages
// take the record's bytes from the start, zero-filled when shorter. Returns
// false, leaving params unchanged, for an empty page, a stream that does not
// read, or a group without a page.
bool extractvelmoramdvrdata(std::uint8_t group, const QString& page, s_VMDVR_Parameters& params);
// Reads the recorder's version page (a stream of five texts); false, leaving
// versions unchanged, when it does not read.
bool extractvelmoramdvrversions(const QString& page, s_VMDVR_Versions& versions);

// The alarm tracker's set-up page: its streamed record as text. Reading sets
// validdata on success; on failure the record keeps its values with validdata
// cleared and false is returned.
bool txt2kelbsetup(const QString& page, s_kelb_parameters& params);
// The opposite direction of txt2kelbsetup: the record goes in and the page text comes out. The
// record is taken as const, so its validdata flag is not changed by writing.
QString kelbpopulate(const s_kelb_parameters& params);

// ---------------------------------------------------------------- message readers

// The 12-byte header in front of the frame data of an MDVR video message.
struct avelmoramdvrvideoheader {
    // Test this first. The other fields start at zero, and a datatype of 0 means an I-frame, so an
    // unread header would otherwise look like a real one.
    bool valid = false;
    std::uint16_t frameno = 0;
    std::uint8_t headerbyte = 0; // the byte at offset 2, passed on unchanged
    std::uint8_t datatype = 0;   // avelmoramdvrVideoDataType
    std::uint64_t timemark = 0;
    aMSDNDateStructure MSDNTime;
};
// Use this number and not sizeof of the struct to step over the header: the struct also holds the
// valid flag and the decoded time and is larger than 12 bytes.
inline constexpr int velmoramdvrvideoheadersize = 12;

// The frame header in front of each frame's data in the program's own video
// file (packed, little-endian).
struct a_VMDVR_VideoFrameHeader {
    // Length 2 + 4 + 1 + 8 = 15, with FrameLen at offset 2, Frametype at 6 and TimeMark at 7.
    // Alignment normally makes the struct in memory 24 bytes, so writing it raw would not give
    // this file layout.
    static constexpr int size = 15;
    std::uint16_t Frameno = 0;
    std::uint32_t FrameLen = 0;
    std::uint8_t Frametype = 0;
    std::uint64_t TimeMark = 0;
};
// Use this for writing the file header: it yields the 15 packed bytes without the gaps of the
// struct in memory.
QByteArray recordimage(const a_VMDVR_VideoFrameHeader& r);

// Position record filled from an MDVR position text.
struct doraz_gpsrecord {
    // An invalid record still holds numbers: its latitude and longitude of 0 are a real place on
    // the map, so check this flag before showing or storing the position.
    bool valid = false;
    TDateTime datetime = 0;
    double longitude = 0;
    double latitude = 0;
    std::int16_t speed = 0;
    std::uint16_t heading = 0;
    std::int32_t altitude = 0;
    bool trueodo = false;
    std::uint32_t odo = 0;
    bool truehours = false;
    std::uint32_t hours = 0;
    // Starts at 255 and not at 0, so a field that was not filled differs from a reading of 0.
    std::uint8_t fuel = 255;
    std::int32_t accuracy = 0;
    std::uint16_t driverid = 0;
    std::uint8_t screenbyte = 0;
    std::uint64_t statusbits = 0;
    QString statusstr;
    QStringList statuslist;
    QString posdesc;
};

// Reads the header at the stream's position; with restoreposition the stream is
// set back afterwards. Fewer than 12 bytes left: invalid, position unchanged.
avelmoramdvrvideoheader getVelmoraMDVRVideoHeader(QIODevice& stream, bool restoreposition);
// The version digit (second byte) of a received message; 0 when the stream is
// shorter than 2 bytes or the byte is not a digit. Leaves the stream at 2.
std::uint8_t getVelmoraMessageVersion(QIODevice& stream);
// Decodes an MDVR position text of at least 30 characters; anything else, or a
// text that does not decode, gives an invalid record.
doraz_gpsrecord nvnetvelmorapos2gen3pos(const QString& text);
