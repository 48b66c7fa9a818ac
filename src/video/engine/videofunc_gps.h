#pragma once
// Positions carried in the GPS frames of video files and streams: the
// recorder's record (frame type 4), the DORaz record (type 5) and the own GPS
// text record (type 6), each turned into the stored position record.

class zqvideofileframe;
struct apositionrecord;

// Fills position from the frame's type, length and data (read from its start);
// position.valid is set only when the frame was understood.
void extractvideoframepositionrecord(zqvideofileframe& frame, apositionrecord& position);
