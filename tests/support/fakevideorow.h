#pragma once
// A row of the video-download list that keeps the record it was given and
// offers plain objects as its controls.

#include "foundation/universal.h"
#include "shell/storedvideoservices.h"

class FakeVideoRow : public astoredvideorowframe
{
public:
    using astoredvideorowframe::astoredvideorowframe;
    void setvideorecord(const zqstoredvideoobject& record) override { frecord = record; }
    const zqstoredvideoobject& fvideorecord() const override { return frecord; }
    QObject* playbtn() const override { return const_cast<QObject*>(&fplay); }
    QObject* lockedbtn() const override { return const_cast<QObject*>(&flock); }
    QObject* DeleteVideoMenu() const override { return const_cast<QObject*>(&fdelete); }
    QObject* ModifyCommentMenu() const override { return const_cast<QObject*>(&fcomment); }
    zqstoredvideoobject frecord;
    QObject fplay, flock, fdelete, fcomment;
};
