/*
 * Declares a reusable dialog whose behaviour is selected by a form type and whose answer is
 * returned as a plain value. The form type set by setupform decides which controls are filled,
 * focused and later read. The clock and the error procedure are supplied as functions, so the form
 * depends on neither a fixed time source nor a log. Controls are built once and belong to their Qt
 * parents, so the raw pointers here are never deleted by hand.
 */
#pragma once
// The date selection window: asks for one moment, a start and an end, a
// preset period with map zoom options, or the window of a recorder replay or
// download with its channels. setupform prepares it, the caller shows it
// modally and on OK reads getdateresult. Times go in and out packed
// (date2int), local, with the UTC forms beside them in the result.

#include "foundation/strfunc_dates.h"
#include "foundation/universal.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QToolButton;

// Replay and download share one page; the other types have a page each.
enum adformtype : std::uint8_t { dftstart = 0, dftstartend = 1, dftselect = 2, dftvideoreplay = 3, dftvideodownload = 4 };

// A default-constructed value is the "no answer" result, and getdateresult returns it when reading
// the controls fails.
struct adateresult
{
    // Check this first. It does not promise non-zero times: a video form with no choice checked is
    // valid with all four times 0.
    bool valid = false;
    // Local times, ordered so that start is not after end. For dftstart both hold the same moment.
    std::uint32_t startdate = 0;
    std::uint32_t enddate = 0;
    std::uint32_t startgmt = 0;
    std::uint32_t endgmt = 0;
    std::uint8_t mapzoom = 0;          // 0 Current, 1 Extents, 2 Best Fit
    bool newmap = false;
    std::uint8_t channels = 0;         // replay: channel 1..6; download: bit 0 = AV1 .. bit 5 = AV6
    std::uint8_t downloadchannel = 0;  // 0 "Immediate (3G)", 1 "Delayed (WIFI)"
    // Set for downloads only and cut to 50 characters, like the three other download fields'
    // defaults it stays empty otherwise.
    QString downloadcomment;
    bool multisend = false;
    // Read for both video types.
    bool forcedSD = false;
};

// Use one instance in this order: setupform, setownercontrol, exec, getdateresult. The form can be
// set up again for another type, since the pages are kept.
class Tdateselectform : public QDialog
{
    Q_OBJECT
public:
    using TErrorProc = std::function<void(const QString& text, const std::exception* e)>;
    using TClock = std::function<TDateTime()>;

    explicit Tdateselectform(QWidget* owner = nullptr);
    ~Tdateselectform() override;

    // An empty caption keeps the current title. A start of 0 matters only to the video types,
    // which then propose the last completed minute.
    void setupform(const QString& caption, adformtype type, std::uint32_t start, std::uint32_t end,
                   bool zoomoptions, std::uint8_t channels, adevicetype devicetype);
    // Centres the form over the control; null leaves the position as it is.
    void setownercontrol(QWidget* control);
    // Reads the controls at the time of the call and does not check whether the dialog was
    // accepted, so the caller must test the exec result first.
    adateresult getdateresult();

    adformtype formtype() const { return fformtype; }
    // Where handler failures are written (the fault log in the program).
    void setErrorProc(TErrorProc proc) { ferrorproc = std::move(proc); }
    // The local "now"; replaceable for tests.
    void setClock(TClock clock);

    // The controls, for the owner's layout and for tests.
    QStackedWidget* pages() const { return fpages; }
    // The accessors return the form's own controls. They stay valid as long as the form lives and
    // must not be deleted by the caller.
    QDateEdit* startdate() const { return fstartdate; }
    QTimeEdit* starttime() const { return fstarttime; }
    QDateEdit* s_startdate() const { return fsestartdate; }
    QTimeEdit* s_starttime() const { return fsestarttime; }
    QDateEdit* s_enddate() const { return fseenddate; }
    QTimeEdit* s_endtime() const { return fseendtime; }
    QRadioButton* lastradio() const { return flastradio; }
    QSpinBox* lastvalue() const { return flastvalue; }
    QComboBox* lastunit() const { return flastunit; }
    QRadioButton* fulldayradio() const { return ffulldayradio; }
    QDateEdit* fulldaydate() const { return ffulldaydate; }
    QRadioButton* rangeradio() const { return frangeradio; }
    QDateEdit* rangestartdate() const { return frstartdate; }
    QTimeEdit* rangestarttime() const { return frstarttime; }
    QDateEdit* rangeenddate() const { return frenddate; }
    QTimeEdit* rangeendtime() const { return frendtime; }
    // The index is 0 to 2 and is not checked.
    QRadioButton* zoomoption(int index) const { return fzoom[index]; }
    QCheckBox* newmapbox() const { return fnewmap; }
    QRadioButton* vlastradio() const { return fvlastradio; }
    QSpinBox* vlastvalue() const { return fvlastvalue; }
    QComboBox* vlastunit() const { return fvlastunit; }
    QRadioButton* vdurationradio() const { return fvdurationradio; }
    QDateEdit* vdurationdate() const { return fvdurdate; }
    QTimeEdit* vdurationtime() const { return fvdurtime; }
    QSpinBox* vdurationvalue() const { return fvdurvalue; }
    QComboBox* vdurationunit() const { return fvdurunit; }
    QRadioButton* vrangeradio() const { return fvrangeradio; }
    QDateEdit* vrangestartdate() const { return fvrstartdate; }
    QTimeEdit* vrangestarttime() const { return fvrstarttime; }
    QDateEdit* vrangeenddate() const { return fvrenddate; }
    QTimeEdit* vrangeendtime() const { return fvrendtime; }
    // Both button accessors take 0 to 5 without a check, where 0 is AV1. The buttons for 4 and 5
    // exist even when they are hidden.
    QPushButton* channelbutton(int index) const { return favbtn[index]; }
    QPushButton* replaybutton(int index) const { return fravbtn[index]; }
    QComboBox* downloadchannelbox() const { return fdownloadchannel; }
    QLineEdit* commentedit() const { return fcomment; }
    QCheckBox* multisendbox() const { return fmultisend; }
    QToolButton* sdbutton() const { return fsdbutton; }
    QPushButton* selectbutton() const { return fselect; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildpages();
    void calculateposition();
    void selectradioclick();
    // capseconds limits the proposed length only; the user can still pick a longer range by hand.
    void setvideowindow(std::uint32_t start, std::uint32_t end, std::uint32_t capseconds);
    void ravbtnclick(QPushButton* button);
    // Does nothing while no error procedure is set, so failures are then dropped silently.
    void logerror(const QString& method, const std::exception& e);
    QWidget* firstcontrol() const;

    // Until setupform runs, getdateresult reads the select page, where no period is checked yet,
    // and returns valid false.
    adformtype fformtype = dftselect;
    // QPointer becomes null when the control is destroyed, so calculateposition can test it before
    // use.
    QPointer<QWidget> fownercontrol;
    TErrorProc ferrorproc;
    // Never empty: the constructor and setClock both fall back to the system clock.
    TClock fclock;
    // True when the recorder offers six channels; it limits both the buttons shown and the buttons
    // read.
    bool fchannels56 = false;

    QStackedWidget* fpages = nullptr;
    QWidget* fstartpage = nullptr;
    QWidget* fstartendpage = nullptr;
    QWidget* fselectpage = nullptr;
    QWidget* fvideopage = nullptr;
    QDateEdit* fstartdate = nullptr;
    QTimeEdit* fstarttime = nullptr;
    QDateEdit* fsestartdate = nullptr;
    QTimeEdit* fsestarttime = nullptr;
    QDateEdit* fseenddate = nullptr;
    QTimeEdit* fseendtime = nullptr;
    QRadioButton* flastradio = nullptr;
    QSpinBox* flastvalue = nullptr;
    QComboBox* flastunit = nullptr;
    QRadioButton* ffulldayradio = nullptr;
    QDateEdit* ffulldaydate = nullptr;
    QRadioButton* frangeradio = nullptr;
    QDateEdit* frstartdate = nullptr;
    QTimeEdit* frstarttime = nullptr;
    QDateEdit* frenddate = nullptr;
    QTimeEdit* frendtime = nullptr;
    QWidget* fzoombox = nullptr;
    // Indexed by the mapzoom value.
    std::array<QRadioButton*, 3> fzoom{};
    QCheckBox* fnewmap = nullptr;
    QRadioButton* fvlastradio = nullptr;
    QSpinBox* fvlastvalue = nullptr;
    QComboBox* fvlastunit = nullptr;
    QRadioButton* fvdurationradio = nullptr;
    QDateEdit* fvdurdate = nullptr;
    QTimeEdit* fvdurtime = nullptr;
    QSpinBox* fvdurvalue = nullptr;
    QComboBox* fvdurunit = nullptr;
    QRadioButton* fvrangeradio = nullptr;
    QDateEdit* fvrstartdate = nullptr;
    QTimeEdit* fvrstarttime = nullptr;
    QDateEdit* fvrenddate = nullptr;
    QTimeEdit* fvrendtime = nullptr;
    // Its page index follows the video radio buttons: 0 last, 1 duration, 2 range.
    QStackedWidget* fvsubpages = nullptr;
    QWidget* fdownloadbox = nullptr;
    QWidget* freplaybox = nullptr;
    // Download buttons; several can be selected.
    std::array<QPushButton*, 6> favbtn{};
    // Replay buttons; a click leaves exactly one selected.
    std::array<QPushButton*, 6> fravbtn{};
    QComboBox* fdownloadchannel = nullptr;
    QLineEdit* fcomment = nullptr;
    QCheckBox* fmultisend = nullptr;
    QToolButton* fsdbutton = nullptr;
    QPushButton* fselect = nullptr;
    QPushButton* fcancel = nullptr;
};
