#pragma once
// The about window: the program version, its build date and the computer's
// id, with links to the maker's web site and pages (their addresses are
// settings of section "Installation"; only web addresses are opened).

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QUrl;

// A machine id as the about window shows it: its first six characters, "-",
// its last six.
QString aboutmachineid(const QString& machineid);

class Taboutform : public QDialog
{
public:
    Taboutform(QWidget* owner, const QString& machineid);

    void okbtnClick();
    void websitelinkClick();
    void facebooklinkClick();
    void linkedinlinkClick();
    void youtubelinkClick();
    void twitterlinkClick();
    void googlepluslinkClick();

    QTreeWidget* infodata = nullptr;
    QLabel* websitelink = nullptr;
    QToolButton* facebooklink = nullptr;
    QToolButton* linkedinlink = nullptr;
    QToolButton* youtubelink = nullptr;
    QToolButton* twitterlink = nullptr;
    QToolButton* googlepluslink = nullptr;
    QPushButton* okbtn = nullptr;
    // Opens an address in the default browser; tests replace it.
    std::function<bool(const QUrl&)> openurl;

private:
    void FormCreate(const QString& machineid);
    void openlink(const char* key);
};
