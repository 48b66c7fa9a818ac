#pragma once
// The stored-video picker: the stored-video requests of one asset over a span
// (or one request), one at a time in an embedded request panel, with
// "Previous Day" / "Next Day" and a counter; it carries out the panel's
// commands through the main window and the notification control.

#include "shell/storedvideoservices.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QToolButton;
class Tstoredvideodisplayframe;
class ageneralinfoobj;
struct zqstoredvideoobject;
namespace vo::db {
class Database;
class Query;
}

// What an opener asks the picker for.
struct avideopickinforecord
{
    QString tableref;
    std::uint32_t assetid = 0;
    std::uint32_t starttime = 0, endtime = 0; // packed GMT
    std::uint32_t requestref = 0;             // 0: every request in the span
};

enum avideopicksource : std::uint8_t { vpsposition = 0, vpsvideolist = 1 };

// The operations a request panel's commands end in. The defaults call the
// running main window and the data module's notification control.
struct astoredvideocommands
{
    std::function<void(const avideofileref& file)> play, download, convert;
    std::function<void(std::uint32_t deviceid, std::uint32_t requestref, std::uint8_t channels)> addchannels;
    std::function<bool(std::uint32_t deviceid, std::uint32_t ref, bool full)> rerequest, resume, remove;
    std::function<bool(const QString& table, std::uint32_t deviceid, std::uint32_t requestref)> togglelocked;
    std::function<bool(std::uint32_t deviceid, std::uint32_t requestref, const QString& comment)> commentchange;
    std::function<bool(const QString& text)> askyesno;
    std::function<bool(QWidget* row, QString& comment)> editcomment;
    // The operator may reset, resume, delete and lock stored videos.
    std::function<bool()> mayadmin;
    // Posts a bus message to all receivers.
    std::function<void(const void* sender, int msgid, const QString& data)> post;
    // The current packed date-time (the sync reference of a play-all).
    std::function<std::uint32_t()> packednow;
};
astoredvideocommands defaultstoredvideocommands();

// Carries out one command of a request panel (control, or command word with
// its number); lockedtable is the table whose lock the lock button toggles.
void executestoredvideocommand(const astoredvideocommands& c, astoredvideorowframe* row, QObject* control,
                               const ageneralinfoobj* command, const QString& lockedtable, const void* sender);

// The select list of a request (the stored-video table as a; joined: comment
// and activation date from the request list b).
QString storedvideorequestcolumns(bool joined);
// The request of row rec of requests (the picker's columns) with its channels
// read from the channel table through the channels query.
zqstoredvideoobject readstoredvideorequest(vo::db::Query& requests, int rec, vo::db::Query& channels,
                                           const QString& channeltable);

// Frees a pop-up container's content once it is taken out: a picker when
// none of its commands or dialogs runs any more, anything else at the next
// turn of the event loop.
void releasevideopicker(QWidget* control);

class Tvideopickframe : public QWidget
{
public:
    explicit Tvideopickframe(QWidget* owner, vo::db::Database* db = nullptr);
    ~Tvideopickframe() override;

    void setrequestrecord(const avideopickinforecord& record);
    const avideopickinforecord& requestrecord() const { return fholdpickrecord; }
    void openvideorequests();
    void dbqAfterScroll();
    void paintvideopanel();
    void priorbtnClick();
    void nextbtnClick();
    void systemmessages(int msgid, const QString& data);
    void storedvideorefresh(const QString& prefix);
    void notifyitemclick(astoredvideorowframe* panel, QObject* control, const ageneralinfoobj* command);
    // The row of dbq shown (1-based; 0 none) and the number of rows.
    int currentrow() const;
    int rowcount() const;
    // A command or a dialog of the picker or its panel runs.
    bool busy() const;
    // Frees the picker now, or once it is no longer busy.
    void release();

    std::atomic<bool> fstopping{false};
    avideopicksource fvideosource = vpsposition;
    std::uint32_t frefreshrefid = 0;
    // Times the query was opened (a refresh or a new record).
    int fopencount = 0;
    astoredvideocommands commands;

    Tstoredvideodisplayframe* videoinfopanel = nullptr;
    QWidget* sbpanel = nullptr;
    QLabel* recordsdisplay = nullptr;
    QToolButton* priorbtn = nullptr;
    QToolButton* nextbtn = nullptr;
    std::unique_ptr<vo::db::Query> dbq, lookupq;

private:
    QString channeltable() const;
    void checkrelease();
    void fault(const char* method, const std::exception& e) const;

    vo::db::Database* fdb = nullptr;
    avideopickinforecord fholdpickrecord;
    int fbusy = 0;
    bool freleasepending = false;
};
