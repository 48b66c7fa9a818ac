#pragma once
// The world of the operator roads: the demonstration hub in this process (its
// video server, side server, map web service and site administration store in
// the test's own folder), the client settings pointed at it as the run command
// writes them, and the whole program run by its own main block, logged on
// through the log-on dialog with real key presses and clicks. A road is the
// body of the program's message loop.
//
// Modal dialogs and menus run loops of their own: what a road does inside one
// is armed before the click that opens it (whenshown, choosemenu) and runs from
// that loop.

#include "demohub/demohub.h"

#include <QApplication>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QWidget;
class Tassetlistframe;
class Tassetdisplayframe;
class Tmapmovementframe;
class Ttripsummarydisplayframe;
class Tlogonform;
class Tvideoframe;
class tmapwebservice;

#include <ostream>

// GoogleTest prints texts of failed comparisons as the operator reads them.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace roads {

// True once the armed step has run (and returned).
using tstepdone = std::shared_ptr<bool>;

// Runs act once, from whatever loop runs then, as soon as find gives a widget.
tstepdone whenshown(std::function<QWidget*()> find, std::function<void(QWidget*)> act);

// The visible top-level widget of type T whose title contains title (any
// title when empty).
template <class T>
T* shownwindow(const QString& title = QString());

// The popup menu now open: its actions are chosen by their text, a submenu's
// item after the submenu's own text.
tstepdone choosemenu(const QStringList& path, Qt::KeyboardModifiers modifiers = {});

// A click or double click at pos of w (its centre by default), given to the
// widget under that point as the window system gives it.
void click(QWidget* w, QPoint pos = QPoint(-1, -1), Qt::KeyboardModifiers modifiers = {});
void doubleclick(QWidget* w, QPoint pos = QPoint(-1, -1));

// A double click at pos of w as the window system gives it: a press and its
// release, then the double click and its release. Item views act on a double
// click only where the press before it landed.
void presseddoubleclick(QWidget* w, QPoint pos = QPoint(-1, -1));

// A right click at pos of w, then the context menu event it gives.
void rightclick(QWidget* w, QPoint pos = QPoint(-1, -1));

// The pointer moved onto pos of w (its centre by default) as the window
// system moves it: the widget there is entered, then moved over.
void hover(QWidget* w, QPoint pos = QPoint(-1, -1));

// Texts without the accelerator marks.
QString plain(const QString& text);

// The visible descendant of root of type T that test accepts.
template <class T>
T* findshown(QWidget* root, const std::function<bool(T*)>& test = {});

// The visible widget of type T that test accepts, in any window.
template <class T>
T* findanywhere(const std::function<bool(T*)>& test = {});

// A visible push or tool button under root with that text (or tool tip).
QWidget* button(QWidget* root, const QString& text);

// Whether two grabbed pictures differ.
bool differ(const QImage& a, const QImage& b);

// The picture the operator sees in the panel's video area changes: after
// the next delivered frame the area is grabbed, then again after each later
// frame until one differs (at most frames of them). False with the reason.
bool picturemoves(Tvideoframe* panel, std::string* why, int frames = 60);
// The panel's still picture shows (over the video area).
bool stillshown(const Tvideoframe* panel);
// Pictures the panel's video area was handed so far.
std::uint64_t delivered(const Tvideoframe* panel);

class troad : public ::testing::Test
{
protected:
    troad();
    ~troad() override;
    void SetUp() override;
    void TearDown() override;

    // The hub started on its settings (port 0 the first time, then the
    // same port); the client settings file is written for user.
    void starthub();
    void stophub();
    void writeclientsettings(const QString& user);

    // Runs the program logged on as user (password from the hub's settings)
    // with road as its message loop, then lets it shut down as the program does.
    void runprogram(const QString& user, const std::function<void()>& road);

    // Logs on in the log-on dialog that is (or is about to be) shown: the
    // password typed, then "Login" clicked (or Enter pressed).
    static tstepdone logonwhenshown(const QString& user, const QString& password, bool enter = false);

    // A site administrator at another program logs the user of that id off:
    // its "Log Off User" request sent to the hub as the supervisor, which
    // pushes the forced log-off to the user's program. False with the reason.
    bool administratorlogsoff(std::uint32_t userid, std::string* why);

    // The main window's asset list, once its first data has loaded (a
    // failure when it never does, unless told not to expect it).
    Tassetlistframe* assetlist(bool expected = true);
    // What the program wrote to its fault log so far.
    static QString faultlog();
    // The asset list's tile of a vehicle ("Demo Vehicle 02").
    Tassetdisplayframe* tile(const QString& name);
    // The operator opens the tile's "Trips", waits for the day's movement
    // rows and double-clicks the first trip row that which accepts: movements
    // is the panel, its tripdisplayframe the trip's view, shown.
    static void opentripview(Tassetdisplayframe* t, const std::function<bool(Ttripsummarydisplayframe*)>& which,
                             Tmapmovementframe*& movements);

    QTemporaryDir dir;
    tdemosettings settings;
    std::unique_ptr<tdemohub> hub;
    std::unique_ptr<tmapwebservice> mapservice;
    QString clientini;
    QString authority;
};

} // namespace roads

template <class T>
T* roads::shownwindow(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* t = dynamic_cast<T*>(w);
        if (t && w->isVisible() && (title.isEmpty() || w->windowTitle().contains(title)))
            return t;
    }
    return nullptr;
}

template <class T>
T* roads::findshown(QWidget* root, const std::function<bool(T*)>& test)
{
    if (!root)
        return nullptr;
    // Many of the program's frames carry no meta object of their own: their
    // type is asked of the language, not of Qt.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        auto* t = dynamic_cast<T*>(w);
        if (t && w->isVisible() && (!test || test(t)))
            return t;
    }
    return nullptr;
}

template <class T>
T* roads::findanywhere(const std::function<bool(T*)>& test)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* t = dynamic_cast<T*>(w); t && (!test || test(t)))
            return t;
        if (T* t = findshown<T>(w, test))
            return t;
    }
    return nullptr;
}

namespace roads {
// The widget tree under root, one line a widget (class, name, text, shown),
// for finding one's way when writing a road.
void dumptree(QWidget* root, int depth = 0);
// The widget's own class name, as the compiler spells it.
QString typenameof(QWidget* w);
}
