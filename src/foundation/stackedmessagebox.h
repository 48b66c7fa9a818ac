#pragma once
// A stacked message box: short HTML messages that slide in at the bottom
// right of the screen (or of an anchor window), stack upwards, stay between a
// minimum and a maximum time and slide out again. Images of the box's image
// list are reached from the HTML as "idx:N". A click on a message calls the
// box's click handler with the message's index.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QWidget;
class timagelist;
class tstackedmessage;

class tstackedmessagebox : public QObject
{
    Q_OBJECT
public:
    explicit tstackedmessagebox(QObject* parent = nullptr);
    ~tstackedmessagebox() override;

    // Shows a message at once; returns its index among the showing messages.
    int addmessage(const QString& html, const QColor& fontcolor);
    int addmessage(const QString& html) { return addmessage(html, ffontcolor); }
    // Starts the slide-out of the message at index; it no longer counts.
    void hidemessage(int index);
    void clear();

    int count() const { return int(fmessages.size()); }
    QString html(int index) const;
    // The window of the message at index (for placing and clicking), or none.
    QWidget* messagewidget(int index) const;
    // How long a message of this HTML stays: longer texts stay longer, within
    // the minimum and maximum.
    int duration(const QString& html) const;

    void setimages(timagelist* images);
    timagelist* images() const;
    // Messages stack over this window; none: the primary screen.
    void setanchor(QWidget* anchor) { fanchor = anchor; }
    QWidget* anchor() const { return fanchor; }

    std::function<void(tstackedmessagebox* box, int index)> onclick;
    int fminimumduration = 4000;
    int fmaximumduration = 10000;
    int fslidems = 250;
    int fwidth = 340;
    QFont ffont;
    QColor ffontcolor = Qt::white;

private:
    friend class tstackedmessage;
    void clicked(tstackedmessage* message);
    void expired(tstackedmessage* message);
    void remove(tstackedmessage* message);
    void restack(bool animate);
    QRect area() const;
    std::vector<tstackedmessage*> fmessages;          // showing, oldest first
    std::vector<QPointer<tstackedmessage>> fwindows;  // all alive, hiding ones too
    QPointer<timagelist> fimages;
    QPointer<QWidget> fanchor;
};

// The main window's stacked message box, registered by the shell; none until
// then.
void registersystemmessages(tstackedmessagebox* box);
tstackedmessagebox* registeredsystemmessages();
