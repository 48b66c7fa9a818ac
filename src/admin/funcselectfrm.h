#pragma once
// The function selector of the user dialogs' "Function Access" field: a small
// borderless window with a check list of every user function, placed by the
// caller over the dialog's field grid. The ticks go in and come out as a set
// text, the names between "[" and "]" separated by ",".

#include <QDialog>

class QListWidget;
class QPushButton;

class Tfuncselectform : public QDialog
{
public:
    explicit Tfuncselectform(QWidget* owner);

    // Ticks the functions named in the set text (ignoring case).
    void loaddata(const QString& settext);
    // The ticked functions as a set text, in list order.
    QString generateresult() const;

    QListWidget* checklist = nullptr;
    QPushButton* okbutton = nullptr;
    QPushButton* cancelbutton = nullptr;

private:
    void FormCreate();
    void fault(const char* operation, const std::exception& e) const;
};
