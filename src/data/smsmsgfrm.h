#pragma once
// The SMS window: sends one text SMS to one or more numbers through the
// service. At most one exists; the main window's "Send SMS Message" command
// makes it on first use and shows it.

#include "data/smsformrequest.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TClientCommsEngine;
class Tsmallspinner;

class Tsmsmsgform : public QWidget
{
public:
    Tsmsmsgform(QWidget* owner, TClientCommsEngine* engine);
    ~Tsmsmsgform() override;

    void requestbtnClick();
    QString errormessage() const;

    static constexpr int kmaxsmslength = 160;

    QLineEdit* rxnumbers = nullptr;
    QPlainTextEdit* smsmessage = nullptr;
    Tsmallspinner* mainspinner = nullptr;
    QPushButton* requestbtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    QLabel* charcntpanel = nullptr;
    std::atomic<bool> fstopping{false};
    int frequesttimeout = 60000;
    int fbusytimeout = 90000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void processrequestmessage(const QString& reply);
    void updatecounter();
    void report(const char* method, const std::exception& e) const;

    std::unique_ptr<asmsformrequest> requestcomms;
    asmsbusywait busy;
    mutable std::mutex ftextlock;
    QString ferrormessage;
};

// The one SMS window, or none.
extern Tsmsmsgform* smsmsgform;
// "Send SMS Message": the SMS window that is open, else a new one; shown.
Tsmsmsgform* showsmsmsgform(QWidget* owner, TClientCommsEngine* engine);
