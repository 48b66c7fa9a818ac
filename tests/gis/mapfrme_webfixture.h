#pragma once
// A map frame on its ready web page over the recording web map bridge, with
// the settings file in a folder of its own, for the map frame's web tests.

#include "gis/mapfrme.h"

#include "data/options.h"
#include "foundation/GISFunc.h"
#include "support/fakegmengine.h"

#include <QStackedWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The scripts of the list that begin with prefix, in order.
inline QStringList startingwith(const QStringList& list, const QString& prefix)
{
    QStringList out;
    for (const QString& s : list)
        if (s.startsWith(prefix))
            out << s;
    return out;
}

class mapframewebtest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        heldpath = opts.filepath;
        opts.filepath = dir.filePath("settings");
        opts.saveparameter("MAPINFOPANEL", QString());
    }
    void TearDown() override
    {
        frame.reset();
        opts.filepath = heldpath;
    }

    // A frame on its ready web page looking at `view`; before looks at the
    // frame before its page is chosen. The sync after ready is stopped and
    // the scripts and calls until then forgotten.
    Tmapframe& makewebframe(const std::function<void(Tmapframe&)>& before = {})
    {
        frame = std::make_unique<Tmapframe>(nullptr, false);
        frame->resize(800, 600);
        if (before)
            before(*frame);
        frame->setstartmaptype(mftgm);
        gm().factivated = true;
        gm().raiseready();
        frame->gmrefreshtimer->stop();
        frame->fliveextents = view;
        gm().scripts.clear();
        gm().calls.clear();
        return *frame;
    }
    fakegmengine& gm() { return *fakes.last(); }

    QTemporaryDir dir;
    aoptionsobj& opts = options();
    QString heldpath;
    fakegmfactory fakes;
    std::unique_ptr<Tmapframe> frame;
    const afloatrect view = setfloatrect(18, -33, 19, -34);
};
