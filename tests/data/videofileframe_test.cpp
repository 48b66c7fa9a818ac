/*
 * Checks that copyframe carries the header fields and the data buffer of a zqvideofileframe into
 * another frame, replacing what the target held. fillheader and expectheader work as a pair: a
 * field added to one belongs in the other with the same value.
 */
#include "data/videofileframe.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

void fillheader(zqvideofileframe& f)
{
    f.valid = true;
    f.eof = true;
    f.frameserialno = 7;
    f.framelength = 3;
    f.frametype = 2;
    // Needs more than 32 bits, so a narrowed copy would show.
    f.frametimemark = 0x100000002ull;
    f.originalframetimemark = 9;
    f.MSDNTime.Date = 25569.5;
    f.MSDNTime.Microsecond = 12;
    f.frameposition = 100;
    f.frameendposition = 115;
    f.errorcode = 4;
}

void expectheader(const zqvideofileframe& f)
{
    EXPECT_TRUE(f.valid);
    EXPECT_TRUE(f.eof);
    EXPECT_EQ(f.frameserialno, 7);
    EXPECT_EQ(f.framelength, 3u);
    EXPECT_EQ(f.frametype, 2);
    EXPECT_EQ(f.frametimemark, 0x100000002ull);
    EXPECT_EQ(f.originalframetimemark, 9u);
    EXPECT_DOUBLE_EQ(f.MSDNTime.Date, 25569.5);
    EXPECT_EQ(f.MSDNTime.Microsecond, 12u);
    EXPECT_EQ(f.frameposition, 100u);
    EXPECT_EQ(f.frameendposition, 115u);
    EXPECT_EQ(f.errorcode, 4);
}

} // namespace

TEST(VideoFileFrame, NewFrameIsEmpty)
{
    zqvideofileframe f;
    EXPECT_EQ(f.frameserialno, 0);
    ASSERT_NE(f.framedata, nullptr);
    EXPECT_EQ(f.framedata->size(), 0);
}

TEST(VideoFileFrame, CopyReplacesTargetDataAndLeavesSourceAtEnd)
{
    zqvideofileframe src, dst;
    fillheader(src);
    src.framedata->write("abc");
    // The copy must take the data from its start, wherever the source stands. The target's text is
    // longer, so leftover bytes would show as well.
    src.framedata->seek(1);
    dst.framedata->write("previous longer data");

    src.copyframe(dst);
    expectheader(dst);
    EXPECT_EQ(dst.framedata->data(), QByteArray("abc"));
    EXPECT_EQ(src.framedata->pos(), 3);
    EXPECT_EQ(src.framedata->data(), QByteArray("abc"));
}

TEST(VideoFileFrame, CopyOfEmptyFrameEmptiesTarget)
{
    zqvideofileframe src, dst;
    fillheader(src);
    dst.framedata->write("old");
    src.copyframe(dst);
    expectheader(dst);
    EXPECT_EQ(dst.framedata->size(), 0);
}

TEST(VideoFileFrame, FailedDataCopyMarksTargetInvalid)
{
    zqvideofileframe src, dst;
    fillheader(src);
    src.framedata->write("abc");
    // Writing to a closed buffer fails. The header has been copied by then, so the serial number
    // arrives while valid turns false.
    dst.framedata->close();
    src.copyframe(dst);
    EXPECT_FALSE(dst.valid);
    EXPECT_EQ(dst.frameserialno, 7);
}
