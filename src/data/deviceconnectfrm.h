#pragma once
// The device link dialog: links an asset to a tracking unit or a video recorder
// by the device's identification number, asking the service and waiting in the
// busy window for its answer.

#include "foundation/universal.h"

#include "data/smsformrequest.h"

#include <QDialog>
#include <QPixmap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class TClientCommsEngine;
class Tsmallspinner;

class Tdeviceconnectform : public QDialog
{
public:
    Tdeviceconnectform(QWidget* owner, TClientCommsEngine* engine);
    ~Tdeviceconnectform() override;

    void loadassetdetails(std::uint32_t assetid, int assetclass, const QString& assetname,
                          adevicelinktype linktype);
    void connectbtnClick();

    // Index in the data module's 24-pixel image list for an asset class; -1: none.
    static int assetclassimage(int assetclass);
    // The request element list for a link (I-1 .. I-4) before packing.
    static QString buildlinkdata(std::uint32_t assetid, const QString& numberid, double localstart,
                                 bool forced);

    std::uint32_t connectasset = 0;
    adevicelinktype linktype = dlttrack;
    std::atomic<bool> forcedupdate{false};
    QString dialogstring() const;
    // The data module's 24-pixel image list (set by the opener; none: no image).
    std::function<QPixmap(int index)> fimagelist;

    QLabel* infoimage = nullptr;
    QLabel* infoheader = nullptr;
    QLineEdit* numberid = nullptr;
    QDateEdit* datefield = nullptr;
    QTimeEdit* timefield = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QPushButton* connectbtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    // Time-outs of the request and of the busy window (ms).
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void processrequestmessage(const QString& reply);
    void requesttimeoutproc();
    void requestcommscancel();
    void requestscompleted();
    void askquestion();
    void report(const char* method, const std::exception& e) const;

    std::unique_ptr<asmsformrequest> requestcomms;
    asmsbusywait busy;
    bool fresendpending = false;
    mutable std::mutex ftextlock;
    QString fdialogstring;
};
