#pragma once
// A small stay-on-top window that lists lines of simple HTML: bold ("<b>"),
// underline ("<U>") and the IND tag, whose x attribute gives the pixel
// position at which the text of the line continues. Used for reports such as
// the daily odometer values.

#include <QStringList>
#include <QWidget>

#include <functional>

class QTextEdit;

class Thtmldisplayform : public QWidget
{
public:
    explicit Thtmldisplayform(QWidget* owner);

    // Appends one line.
    void addtxtline(const QString& text);
    // The lines as they were added.
    QStringList lines() const { return flines; }
    // The rich text of a line: every IND becomes a tab to its x position.
    static QString richline(const QString& text, QList<int>& tabpositions);

    QTextEdit* infotext = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QStringList flines;
    bool fplaced = false;
};

// The owner of the report windows: the main window, which the shell registers
// here; unregistered, the main window of the shared widgets.
void setreportwindowowner(std::function<QWidget*()> owner);
QWidget* reportwindowowner();
