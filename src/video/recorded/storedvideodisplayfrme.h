#pragma once
// One stored-video download request as a small panel: asset, start, duration,
// comment, the owner-viewed mark, the deletion lock and one row per recorder
// channel with its download state. Every command goes to the host's click
// procedure; the panel carries none out itself.

#include "foundation/universal.h"
#include "foundation/universal_catalogue.h"
#include "shell/storedvideoservices.h"

#include <QDateTime>
#include <QDialog>
#include <QPoint>

#include <cstdint>
#include <functional>

class QLabel;
class QMenu;
class QAction;
class QTableWidget;
class QToolButton;

enum zqsvdisplaymode : std::uint8_t { svdmunknown = 0, svdmthin = 1, svdmsmall = 2 };

// The state text of a channel of the request (empty for a play button or none).
QString storedvideochannelstate(const zqstoredvideoobject& request, const zqstoredvideochannelobject& channel);
// True when the channel's file is on the server, ready.
bool storedvideochannelready(const zqstoredvideochannelobject& channel);
// The operator may reset, resume, delete and lock stored videos.
bool maystoredvideoadmin(std::uint8_t userlevel, std::uint8_t functionlevel, bool adminallowed);
// The owner of a dialog opened from the widget: its window or, while that is a
// pop-up (which closes, and may be freed, as soon as the dialog takes the
// focus), the first window beneath it that is not one.
QWidget* storedvideodialogowner(QWidget* from);

class Tstoredvideodisplayframe : public astoredvideorowframe
{
public:
    explicit Tstoredvideodisplayframe(QWidget* owner = nullptr);
    ~Tstoredvideodisplayframe() override;

    void setvideorecord(const zqstoredvideoobject& record) override;
    const zqstoredvideoobject& fvideorecord() const override { return frecord; }
    QObject* playbtn() const override;
    QObject* lockedbtn() const override;
    QObject* DeleteVideoMenu() const override;
    QObject* ModifyCommentMenu() const override;

    void clearframe();
    void setdisplaymode(zqsvdisplaymode mode);
    zqsvdisplaymode displaymode() const { return fdisplaymode; }

    // Handlers.
    void genericbtnClick(QObject* control);
    void videolockbtnclick();
    void videomenuPopup();
    void channelmenuPopup();
    void channelgridClickCell(int row, int column);
    void channelgridClick();
    void channelgridButtonClick(int row);
    void AddChannels1Click();
    void channelcommand(const char* word, bool needsready);

    // The operator's rights and id, and what pops up (replaceable for tests).
    std::function<bool()> fmayadmin;
    std::function<std::uint32_t()> fuserid;
    std::function<void(QWidget* beside, const QString& text)> fshowerror;
    // The add-channels dialog's run: the chosen mask, 0 for none or cancel.
    std::function<std::uint8_t(class Tvideochannelselectform& form)> frunchanneldialog;
    // While a dialog of the panel runs its host must not free it; fonidle is
    // called when the last one has ended.
    bool busy() const { return fbusy > 0; }
    std::function<void()> fonidle;

    bool stopping = false;
    bool adminallowed = false;
    zqsvdisplaymode fdisplaymode = svdmunknown;
    adevicetype fdevicetype;
    QPoint menuclickpos{-1, -1};
    QDateTime channelclicktime;
    ageneralinfoobj infoobject;

    QWidget* topinfopanel = nullptr;
    QLabel* topassetname = nullptr;
    QLabel* topcomment = nullptr;
    QWidget* mainbackpanel = nullptr;
    QWidget* leftinfopanel = nullptr;
    QLabel* assetname = nullptr;
    QLabel* userviewed = nullptr;
    QLabel* videocomment = nullptr;
    QLabel* starttime = nullptr;
    QLabel* startdate = nullptr;
    QLabel* duration = nullptr;
    QTableWidget* channelgrid = nullptr;
    QToolButton* menubtn = nullptr;
    QToolButton* fplaybutton = nullptr;
    QToolButton* flockedbutton = nullptr;
    QMenu* videomenu = nullptr;
    QAction* AddChannels1 = nullptr;
    QAction* ModifyCommentMenuAction = nullptr;
    QAction* DeleteVideoMenuAction = nullptr;
    QMenu* channelmenu = nullptr;
    QAction* Play1 = nullptr;
    QAction* DownloadtoLocalComputer1 = nullptr;
    QAction* ConvertServerVideo1 = nullptr;
    QAction* ReRequest1 = nullptr;
    QAction* Resume1 = nullptr;
    QAction* Delete1 = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(QObject* control, const QString& word = QString(), std::int64_t number = 0);
    void fault(const char* method, const std::exception& e) const;
    zqstoredvideoobject frecord;
    int fbusy = 0;
};

// The add-channels dialog: six channel panels, the last two for six-channel
// recorders only; a channel of the request cannot be chosen.
class Tvideochannelselectform : public QDialog
{
public:
    explicit Tvideochannelselectform(QWidget* owner = nullptr);
    void setchanneldisplay(int count);
    void setactivechannel(int channel);
    void avchannelclick(int channel);
    std::uint8_t SelectChannels() const;
    // Tag of a channel panel (1 to 6): 0 free, 1 chosen, 99 in the request.
    int channeltag(int channel) const;
    bool channelvisible(int channel) const;

    QLabel* av[6] = {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintchannel(int index);
    int ftags[6] = {};
};
