#pragma once
// One video frame held in memory with its header fields and its data, passed
// between players, stream objects, stored-file objects and the video panel.

#include "foundation/strfunc_dates.h"

#include <cstdint>
#include <memory>

class QBuffer;

class zqvideofileframe {
public:
    zqvideofileframe();
    ~zqvideofileframe();
    zqvideofileframe(const zqvideofileframe&) = delete;
    zqvideofileframe& operator=(const zqvideofileframe&) = delete;

    // Copies the header fields and all data bytes into tf, whose data stream is
    // emptied first; tf.valid becomes false when the data cannot be copied.
    // Leaves this frame's data stream at its end.
    void copyframe(zqvideofileframe& tf);

    bool valid = false;
    bool eof = false;
    std::uint16_t frameserialno = 0;
    std::uint32_t framelength = 0;
    std::uint8_t frametype = 0; // avelmoramdvrVideoDataType
    std::uint64_t frametimemark = 0;
    std::uint64_t originalframetimemark = 0;
    aMSDNDateStructure MSDNTime;
    std::uint64_t frameposition = 0;
    std::uint64_t frameendposition = 0;
    QBuffer* framedata = nullptr; // owned, open for reading and writing
    std::uint8_t errorcode = 0;
    // The header was read and the data stepped over unread: framedata is empty.
    bool dataskipped = false;

private:
    std::unique_ptr<QBuffer> fdata;
};
