#pragma once
// A map frame's real web page on the stub map library: a browser pool set as
// the program's, and the settings in a folder of their own, all given back
// when the scope ends.

#include "gis/mapfrme.h"

#include "data/options.h"
#include "support/webmap/webmapstub.h"
#include "webmap/googlemapfunc.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWidget>

class webmappagescope
{
public:
    webmappagescope() : pool(&holder, [this](const QString& t) { errors << t; })
    {
        vo::test::installwebmapstub();
        pool.setGoogleAPIKey("TESTKEY");
        pool.setGoogleMapFile(vo::test::writewebmappage(dir.filePath("Google")));
        held = mappool;
        mappool = &pool;
        heldpath = options().filepath;
        options().filepath = dir.filePath("settings");
    }
    ~webmappagescope()
    {
        pool.CloseAllBrowsers();
        mappool = held;
        options().filepath = heldpath;
    }
    webmappagescope(const webmappagescope&) = delete;
    webmappagescope& operator=(const webmappagescope&) = delete;

    // The page of the frame's web map bridge (none without the real bridge).
    static QWebEnginePage* page(Tmapframe& frame)
    {
        auto* bridge = dynamic_cast<tgmengine*>(frame.gm.get());
        return bridge ? bridge->GMBrowser() : nullptr;
    }

    QTemporaryDir dir;
    QWidget holder;
    QStringList errors;
    tmapbrowserpool pool;

private:
    tmapbrowserpool* held = nullptr;
    QString heldpath;
};
