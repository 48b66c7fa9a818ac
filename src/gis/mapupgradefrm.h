#pragma once
// The map upgrade dialog: asks the service for its map upgrade servers, picks
// one that answers, then map set by map set fetches the version file that lists
// every file with its date, CRC-32 and size and downloads the files that
// differ, each kept as a ".ice" backup until its replacement is in place. Once
// per installation it first migrates map sets of the older layout. The work
// runs on a worker of the dialog that reports progress to it; "Cancel" stops
// after the current file.

#include "foundation/universal.h"

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class TClientCommsEngine;
class aoptionsobj;
class vozizuvavezovuv;
class zqClientRequestObject;
struct tmaplistobject;

class Tmapupgradeform : public QDialog
{
public:
    // comms: carries the server request and the downloads (none: those of the
    // map checks' services).
    Tmapupgradeform(QWidget* owner, vozizuvavezovuv& engine, TClientCommsEngine* comms = nullptr);
    ~Tmapupgradeform() override;

    bool forcedvalidate = false;

    // The buttons' handlers ("Update", "Cancel"; Esc is Cancel).
    void continuetbtnClick();
    void cancelbtnClick();
    void reject() override;

    // Request object procedures (delivery threads).
    void processrequestmessage(const QString& text);
    void requesttimeoutproc();
    void requestcommscancel();
    void requestscompleted();

    // Main thread: starts the upgrade with the server reply text.
    void performupgrade(const QString& reply);

    void writeerror(const QString& text);

    // How the operator is told (default: the data module's message box).
    std::function<void(const QString& text, ataskicons icon)> finfomessage;
    // The options read and saved (none: the map checks' or the process's).
    aoptionsobj* fopts = nullptr;
    // Wait for each download, milliseconds.
    std::uint32_t downloadwaitms = 120000;
    std::uint32_t requestwaitms = 60000;

    // State as tests see it.
    int canceltag() const { return fcanceltag.load(); }
    bool upgrading() const { return floopflag.load(); }
    bool workerbusy() const { return fworkerbusy.load(); }
    int mapsetprogress() const;
    int fileprogress() const;
    QPushButton* updatebutton() const { return fupdatebtn; }
    QPushButton* cancelbutton() const { return fcancelbtn; }
    QString headline() const;
    // Called by the worker after each file (sender: none); lets a test act at
    // a known point of the upgrade.
    std::function<void(const QString& path)> ffiledone;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct shared;
    void FormCreate();
    void FormDestroy();
    void runupgrade(const QString& reply);
    bool upgrademapset(const tmaplistobject& entry, const QString& server, bool client);
    bool upgrademapfile(const tmaplistobject& entry, const QString& server, const QString& name,
                        const QString& path, std::uint32_t date, bool client);
    void checkforoldmaps(const QString& root, const QString& folder);
    aoptionsobj& opts() const;
    void showinfo(const QString& text, ataskicons icon);
    void post(std::function<void()> fn);
    void setfilebar(int value);
    void setmapbar(int value);
    void advancegauge();
    void logerror(const QString& text, const std::exception& e);

    vozizuvavezovuv& fengine;
    TClientCommsEngine* fcomms;
    zqClientRequestObject* requestcomms = nullptr;
    QString frequestid;
    std::shared_ptr<shared> fshared;

    std::atomic<int> fcanceltag{0};
    std::atomic<bool> floopflag{false};
    std::atomic<bool> fstopping{false};
    std::atomic<bool> fupgradebusy{false};
    std::atomic<bool> fworkerbusy{false};
    std::thread fworker;

    QLabel* fheadline = nullptr;
    QLabel* fquestion = nullptr;
    QPushButton* fupdatebtn = nullptr;
    QPushButton* fcancelbtn = nullptr;
    QProgressBar* fmapbar = nullptr;
    QProgressBar* ffilebar = nullptr;
    QProgressBar* fgauge = nullptr;
};
