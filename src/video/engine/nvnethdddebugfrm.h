#pragma once
// Drive management of one vehicle's recorder: the state of the two partitions
// of its hard disk and of its SD card, and their formatting, through recorder
// commands sent over the video server. One request waits for its answer at a
// time; the operator's Cancel gives up waiting.

#include "video/engine/nvnetconsolefunc.h"

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class Tsmallspinner;

// The text of a drive status code.
QString getdevicestatuslabel(int code);

class Tmdvrhdddebugform : public Tmdvrconsoleform
{
public:
    explicit Tmdvrhdddebugform(QWidget* owner = nullptr);
    ~Tmdvrhdddebugform() override;

    // The recorder's firmware version, set by the opener.
    QString UnitVersion;
    void applysetup(const amdvrconsolesetup& setup) override;

    // --- handlers
    void startcomms() override;
    void sendstatusrequestbtn(std::uint8_t drive);
    void Formatdriveclick(std::uint8_t drive, std::uint8_t partition);
    void cancelbtnClick();
    void debugdisplay();
    void packetreceive(std::uint32_t cmd, const QString& packet);

    // The command id of the request waiting for its answer, 0 when none.
    std::uint32_t factiverequest = 0;

    // --- controls
    QLabel* hddpart1 = nullptr;
    QLabel* hddpart2 = nullptr;
    QPushButton* hddstatusbtn = nullptr;
    QPushButton* hddvideobtn = nullptr;
    QPushButton* hddtrackbtn = nullptr;
    QPushButton* hddbothbtn = nullptr;
    QLabel* sdpart1 = nullptr;
    QLabel* sdpart2 = nullptr;
    QPushButton* sdstatusbtn = nullptr;
    QPushButton* sdvideobtn = nullptr;
    QPushButton* sdtrackbtn = nullptr;
    QPushButton* sdbothbtn = nullptr;
    QLabel* infopanel = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QPushButton* cancelbtn = nullptr;

    // The Yes/No question before a format (tests give their own).
    std::function<bool(const QString& text)> faskyesno;

protected:
    void devicetypechanged() override;

private:
    void sendcommand(std::uint32_t cmd, const QString& data, bool ack);
    void closerequest();
};
