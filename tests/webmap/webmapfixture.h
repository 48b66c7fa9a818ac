#pragma once
// A pool over the program's page files in a temporary folder, on the stub
// library, recording every message its pages send as "name:arg:arg".

#include "support/qtwait.h"
#include "support/webmap/webmapstub.h"
#include "webmap/googlemapfunc.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QWebEnginePage>
#include <QWidget>

#include <memory>

// The bound of a wait for a page to start: a loaded machine starts its web
// engine slowly (the wait ends as soon as the page is there).
inline constexpr int kwebpagereadyms = 180000;

struct webmapfixture
{
    QTemporaryDir dir;
    QWidget holder;
    QWidget panel;
    QStringList errors;
    QStringList messages;
    std::unique_ptr<tmapbrowserpool> pool;

    explicit webmapfixture(const QString& key = "TESTKEY")
    {
        vo::test::installwebmapstub();
        pool = std::make_unique<tmapbrowserpool>(&holder, [this](const QString& t) { errors << t; });
        pool->setGoogleAPIKey(key);
        pool->setGoogleMapFile(vo::test::writewebmappage(dir.path() + "/Go ogle"));
    }

    void record(QWebEnginePage* page)
    {
        QObject::connect(pool->hostof(page), &tmappagehost::message, &holder,
                         [this](const QString& name, const QVariantList& args) {
            QStringList parts{name};
            for (const QVariant& a : args)
                parts << a.toString();
            messages << parts.join(':');
        });
    }

    // A new page, recorded, that has reported status 2.
    QWebEnginePage* readypage()
    {
        bool isnew = false;
        QWebEnginePage* page = pool->RequestBrowser(&panel, isnew);
        record(page);
        return page;
    }

    QVariant js(QWebEnginePage* page, const QString& script) { return vo::test::runjs(page, script); }
};
