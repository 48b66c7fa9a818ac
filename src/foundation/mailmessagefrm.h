#pragma once
// The mail message window of the log-on window: a title strip, a list of HTML
// lines and OK; any key closes it.

#include <QDialog>

class QListWidget;
class QPushButton;

class Tmailmessageform : public QDialog
{
public:
    explicit Tmailmessageform(QWidget* owner);
    void addtext(const QString& line);
    void addfulltext(const QString& text);
    QStringList lines() const;

    QListWidget* list = nullptr;
    QPushButton* okbtn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
