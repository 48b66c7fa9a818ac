#pragma once
// The video test form: a diagnostic window for one asset's live video. It
// asks the shared live streams for a channel and, instead of playing it,
// lists every frame that arrives (arrival time, kind, serial number, frame
// time and length) and shows each I-frame as a picture from its own image
// engine with the time the decoding took. It also sets how often the player
// passes GPS frames on.

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TRunLabel;
class ttriggerthread;
class zqvideofileframe;
class zqlivevideostreammanager;
class zqvideoimageengine;
class zqvideostreamobj;
class zqvideostreamplayerobj;

class Ttestvideoform : public QDialog
{
public:
    explicit Ttestvideoform(QWidget* owner = nullptr);
    ~Ttestvideoform() override;

    // The one open form, or none.
    static Ttestvideoform* current();

    // ---- the connection details, set by the creator
    std::uint32_t Assetid = 0;
    QString AssetName;
    std::uint32_t AssetOrgID = 0;
    QString Organisation;
    QString Server;
    std::uint16_t ServerPort = 0;
    QString UnitID, UnitMac, UnitConnectAddress;
    std::uint32_t DeviceID = 0;
    std::uint8_t DeviceType = 0;

    // ---- handlers
    void FormShow();
    void requestbtnClick();
    void receivestatusproc(const QString& info);
    void OnVideoStarted();
    // The player's thread, once per received frame.
    void framereceive(zqvideofileframe& frame);
    void displayframetext();
    void imagecompleted(QObject* sender);
    void displayimage();
    void limitedgpsvalueChange();
    void limitedgpstimerTimer();
    void framedataDblClick();
    void activatemessagepanel(const QString& text);
    void deactivatemessagepanel();

    bool streaming() const;
    zqvideostreamobj* VideoStreamObject = nullptr;
    zqvideostreamplayerobj* VideoStreamPlayer = nullptr;
    zqvideoimageengine* ImageEngine() const { return fimageengine.get(); }

    // The line of one frame as it arrived at the given time.
    static QString framelinetext(const zqvideofileframe& frame, const QTime& arrived);

    // The clock of the arrival times and of the decode time (tests set it).
    std::function<QDateTime()> fclock;

    // ---- controls
    QLabel* assetnamepanel = nullptr;
    QSpinBox* channelselect = nullptr;
    QSpinBox* limitediframevalue = nullptr;
    QSpinBox* limitedgpsvalue = nullptr;
    QPushButton* requestbtn = nullptr;
    QCheckBox* displaydatacheck = nullptr;
    QPlainTextEdit* framedata = nullptr;
    QLabel* imagecontainer = nullptr;
    TRunLabel* infolabel = nullptr;
    QLabel* imagetimepanel = nullptr;
    QTimer* limitedgpstimer = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stopstream();
    void fault(const QString& text, const std::exception& e) const;
    QDateTime now() const;

    std::atomic<bool> fstopping{false};
    QString fusername, fuserorg;
    std::uint32_t fuserid = 0;
    std::uint8_t fvchannel = 1;
    bool fforcedSD = false;
    std::uint16_t flimitediframe = 0;
    std::uint32_t fstreamassetid = 0; // the asset the running stream was registered for
    zqlivevideostreammanager* fmanager = nullptr; // the manager it was registered with
    quintptr fdisplayhandle = 0;
    std::unique_ptr<zqvideoimageengine> fimageengine;

    std::mutex displaylistlock;
    QStringList displaytextlist;
    std::unique_ptr<ttriggerthread> displaythread;
    std::mutex imagelock;
    QByteArray imageholder;
    std::unique_ptr<ttriggerthread> imagetrigger;
    std::atomic<qint64> stime{0}; // ms since the epoch when the last image request was queued
};

// The program's one form: made anew (owner: the main window) once the former
// was closed; the asset list's "Video Frame Debug" reaches it through this.
class ttestvideoformslot
{
public:
    explicit ttestvideoformslot(QWidget* owner) : fowner(owner) {}
    ~ttestvideoformslot();
    ttestvideoformslot(const ttestvideoformslot&) = delete;
    ttestvideoformslot& operator=(const ttestvideoformslot&) = delete;
    // The open form, made when there is none.
    Ttestvideoform* form();
    // Shows it; a form already shown takes its new details as a new showing
    // does (a running stream is stopped).
    void showform();

private:
    QPointer<QWidget> fowner;
    QPointer<Ttestvideoform> fform;
};
