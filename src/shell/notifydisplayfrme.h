#pragma once
// One row of the notification list: the kind icon and the four progress
// squares on the left, the HTML text in the middle, and the work button on
// the right whose meaning (cancel, remove, download, read) follows the row's
// status.

#include "foundation/universal.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QToolButton;

class Tnotifydisplayframe : public QWidget
{
public:
    explicit Tnotifydisplayframe(QWidget* owner = nullptr);
    ~Tnotifydisplayframe() override;

    void setselected(bool value);
    void setmsgtype(anotifycontroltypes value);
    // The read flag changes nothing.
    void setworkbtn(std::uint8_t status, bool readflag);
    // 0 to 3 light one square, clockwise; any other value none.
    void settickboxes(std::uint8_t tickvalue);
    // The row's text as built; the label shows it with the images and the
    // small font sizes its rich text needs.
    void sethtmltext(const QString& html);
    QString htmltext() const { return fhtmltext; }
    void objectClick();
    void genericonclick(QObject* sender);

    std::uint64_t RefNo() const { return frefno; }
    bool Selected() const { return fselected; }
    anotifycontroltypes MsgType() const { return fmsgtype; }
    anotifystatustypes ActionBtnType() const { return factionbuttontype; }
    std::uint8_t TickValue() const { return ftickvalue; }
    QString RefDetails() const { return frefdetails; }

    bool stopping = false;
    bool fselected = true;
    std::uint64_t frefno = 0;
    anotifycontroltypes fmsgtype = nctempty;
    anotifystatustypes factionbuttontype = nstcomplete;
    QString frefdetails;
    std::function<void(Tnotifydisplayframe* frame)> fclickevent;
    std::function<void(Tnotifydisplayframe* frame, QObject* control)> fclickprocedure;

    QWidget* activepanel = nullptr;
    QLabel* msgtypeicon = nullptr;
    QWidget* tick0 = nullptr;
    QWidget* tick1 = nullptr;
    QWidget* tick2 = nullptr;
    QWidget* tick3 = nullptr;
    QLabel* infotext = nullptr;
    QWidget* rightpanel = nullptr;
    QToolButton* workbtn = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setasdeletebtn();
    void setworkimage(int index);
    std::uint8_t ftickvalue = 255;
    QString fhtmltext;
};
