/*
 * Gives each frame an in-memory stream of its own and copies fields and bytes from one frame to
 * another, so that two frames never share a stream.
 */
#include "data/videofileframe.h"

#include <QBuffer>

zqvideofileframe::zqvideofileframe() : fdata(std::make_unique<QBuffer>())
{
    fdata->open(QIODevice::ReadWrite);
    // A borrowed view of the buffer; fdata owns it and frees it with the frame.
    framedata = fdata.get();
    frameserialno = 0;
}

zqvideofileframe::~zqvideofileframe() = default;

void zqvideofileframe::copyframe(zqvideofileframe& tf)
{
    // Copying onto itself would empty the stream before it is read.
    if (&tf == this)
        return;
    tf.valid = valid;
    tf.eof = eof;
    tf.frameserialno = frameserialno;
    tf.framelength = framelength;
    tf.frametype = frametype;
    tf.frametimemark = frametimemark;
    tf.originalframetimemark = originalframetimemark;
    tf.MSDNTime = MSDNTime;
    tf.frameposition = frameposition;
    tf.frameendposition = frameendposition;
    tf.errorcode = errorcode;
    tf.dataskipped = dataskipped;

    QBuffer& target = *tf.framedata;
    // Rewound because clearing the byte array does not move the stream position.
    target.seek(0);
    target.buffer().clear();
    QBuffer& source = *framedata;
    bool ok = target.isOpen() && source.isOpen() && source.seek(0);
    if (ok) {
        const QByteArray bytes = source.readAll();
        ok = target.write(bytes) == bytes.size();
    }
    if (!ok)
        tf.valid = false;
}
