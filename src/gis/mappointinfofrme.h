#pragma once
// The point info panel a map frame shows for an information click: the place
// in words, its coordinates in the operator's format (a click cycles the
// format), and buttons to create a point of interest, get directions and look
// the address up on the web map service. While it lives the keyboard and the
// mouse wheel pan and zoom the web map.

#include "foundation/GISFunc.h"

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>

class QLabel;
class QToolButton;
class Tmapframe;

class Tmappointinfoframe : public QWidget
{
public:
    explicit Tmappointinfoframe(Tmapframe* owner);
    ~Tmappointinfoframe() override;

    void populateinfo(const QString& text, const afloatpoint& location);
    void displaylocationcoordinates();
    void locationlnglatClick();
    void executepoicreate();
    void executedirectionsbtn();
    // Starts the web look-up off the main thread (the button is disabled meanwhile).
    void googlegeobtnClick();
    void doubleclickroutine();
    // What a key or wheel event does to the map: true when it is consumed.
    bool handlemapevent(QEvent* event);
    void scrollmap(int key);

    QLabel* Image1 = nullptr; // the icon at the left
    QLabel* locationdescription = nullptr;
    QLabel* locationlnglat = nullptr;
    QToolButton* directionsbtn = nullptr;
    QToolButton* googlegeobtn = nullptr;
    QToolButton* poicreatebtn = nullptr;

    std::atomic<bool> fstopping{false};
    afloatpoint flocation;
    QString fplaceid;
    QString fclienttext;
    QString flocationtxt;
    bool fgoogledata = false;
    std::uint32_t forgid = 0;
    QPointer<Tmapframe> fownermap;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void applygeocode(const QString& address, const QString& placeid);
    // Closes the owner's point container after the current event.
    void requestclose();
    bool fclosing = false;
    const QEvent* flastevent = nullptr;
    quint64 flasttime = 0;
    int flasttype = 0;
};
