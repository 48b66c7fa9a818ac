#pragma once
// The stored videos of one asset on one day, the stored-video section of the
// single-asset view: asks the service for the day's requests, lists each as a
// thin request panel in start order, and offers day navigation and refresh.
// While a request runs, and when one fails, a message area stands in place
// of the list.

#include "foundation/strfunc_dates.h"
#include "tracking/assetvideobuttons.h"
#include "video/recorded/videopickfrme.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class TClientCommsEngine;
class TCalendarSelectFrame;
class Tsmallspinner;
class Tstoredvideodisplayframe;
class agenerictablemanager;
class agenerictablerequestchannel;
class asmsbusywait;
class asmsformrequest;
class tflyingcontainer;
struct aformrequestends;

class Tstoredvideoviewframe : public QWidget, public aassetstoredvideos
{
public:
    explicit Tstoredvideoviewframe(QWidget* owner, TClientCommsEngine* engine, vo::db::Database* db = nullptr);
    ~Tstoredvideoviewframe() override;

    QWidget* widget() override { return this; }
    void setassetid(std::uint32_t assetid) override { fassetid = assetid; }
    void setactivedate(std::uint32_t packedlocal) override;

    void triggerdatarequest();
    void processrequestmessage(const QString& reply);
    void writerrormessage(const QString& text);
    void tablesloaded();
    void clearlists(int first);
    void mainspinnerClick();
    void priordaybtnClick();
    void nextdaybtnClick();
    void selectdaybtnClick();
    void closedateselectcontainer(TCalendarSelectFrame* calendar);
    void delayedrequesttimerTimer();
    QString tablename() const { return ftableprefix + QStringLiteral("_storedvideos"); }
    int listcount() const { return int(frows.size()); }
    Tstoredvideodisplayframe* listrow(int i) const { return frows[std::size_t(i)]; }
    bool messageshown() const;
    QString messagetext() const;

    // The local clock (tests replace it).
    std::function<TDateTime()> flocalnow;
    astoredvideocommands commands;

    std::atomic<bool> fstopping{false};
    std::uint32_t fassetid = 0;
    std::uint32_t frequestedassetid = 0;
    std::uint32_t factivedate = 0;
    std::uint8_t frequesteddays = 1;
    std::int32_t toplistrecno = -1, refreshtoplistrecno = -1;

    QScrollArea* listpanel = nullptr;
    QWidget* errorpanel = nullptr;
    QLabel* errorlabel = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QLabel* recordsdisplay = nullptr;
    QLabel* datedisplay = nullptr;
    QToolButton* priordaybtn = nullptr;
    QToolButton* selectdaybtn = nullptr;
    QToolButton* nextdaybtn = nullptr;
    tflyingcontainer* dateselectcontainer = nullptr;
    QTimer* delayedrequesttimer = nullptr;
    std::unique_ptr<agenerictablemanager> tablemanager;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showday();
    void showlist(bool on);
    void fault(const char* method, const std::exception& e) const;

    vo::db::Database* fdb = nullptr;
    QString ftableprefix;
    QWidget* flistholder = nullptr;
    QVBoxLayout* flistlayout = nullptr;
    std::vector<Tstoredvideodisplayframe*> frows;
    std::unique_ptr<asmsbusywait> fbusy;
    std::unique_ptr<aformrequestends> fends;
    std::unique_ptr<asmsformrequest> requestcomms;
    std::unique_ptr<agenerictablerequestchannel> tablechannel;
};
