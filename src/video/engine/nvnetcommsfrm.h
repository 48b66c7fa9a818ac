#pragma once
// The recorder command console of one vehicle: it sends raw recorder command
// packets, typed or loaded from a packet file, through the video server, and
// lists the packets that pass between the server and the recorder, filtered
// by command. Packets of the network recorders go as they are (with their
// length written in); the own recorders' as a command id and data.

#include "foundation/UIntList.h"
#include "video/engine/nvnetconsolefunc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class tflyingcontainer;

class Tmdvrcommsform : public Tmdvrconsoleform
{
public:
    explicit Tmdvrcommsform(QWidget* owner = nullptr);
    ~Tmdvrcommsform() override;

    // --- handlers
    void setupcommands();
    void buildmonitorlist();
    void packetselectbtnClick();
    void SelectAll1Click();
    void UnSelectAll1Click();
    void Default1Click();
    void LoadScript1Click();
    void SaveScript1Click();
    void sendbtnClick();
    void debugdisplay();
    void packetreceive(std::uint32_t cmd, const QString& text, const QString& data);

    // --- state
    TIntList monitorlist;
    TIntList hiddenlist;
    std::vector<std::pair<QString, std::uint32_t>> cmdlookup; // name, command id

    // --- controls
    QPlainTextEdit* receivepacket = nullptr;
    QPushButton* packetselectbtn = nullptr;
    tflyingcontainer* flyout = nullptr;
    QListWidget* packetselectlist = nullptr;
    QMenu* packetselectmenu = nullptr;
    QCheckBox* ascicheck = nullptr;
    QCheckBox* txtcmdcheck = nullptr;
    QCheckBox* rxcommslock = nullptr;
    QPlainTextEdit* sendpacket = nullptr;
    QPushButton* sendbtn = nullptr;
    QCheckBox* answercheck = nullptr;
    QComboBox* commandselect = nullptr;
    QMenu* memomenu = nullptr;

    // --- file dialogs (tests give their own): the chosen file, empty when cancelled
    std::function<QString(QWidget* owner, const QString& folder, const QString& filter)> fopenfile;
    std::function<QString(QWidget* owner, const QString& folder, const QString& filter, const QString& name)> fsavefile;
    // The largest packet file read.
    qint64 fmaxfilesize = 1024 * 1024;

protected:
    void devicetypechanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addmonitorline(const QString& line);
};
