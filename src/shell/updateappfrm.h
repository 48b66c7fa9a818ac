#pragma once
// The update dialog: asks whether to take the offered update (or says it is
// forced), keeps a backup of the running program, and on "Upgrade" fetches the
// offered files into a staging folder, keeping only those whose checksum
// matches. It installs nothing: it ends by saying where the checked files are.
// Cancelling a forced update ends the program, as taking it would.

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class tupdatechecker;

struct aupdateappsettings
{
    bool forced = false;
    QString url;          // the information file ("https" only; empty: no source)
    QString localversion; // the running program's version
    QString programfile;  // the running program
    QString backupfolder; // where its backup is kept
    QString stagingfolder;
    int okclosems = 20000; // the completion message closes itself after this
};

enum abackupresult { bkfailed = 0, bkkept = 1, bkcopied = 2 };

class Tupdateappform : public QDialog
{
public:
    Tupdateappform(QWidget* owner, const aupdateappsettings& settings);
    ~Tupdateappform() override;

    // The backup of the running program: kept when it has the program's size,
    // date and CRC-32, else replaced by a fresh copy.
    abackupresult backupexistingexe();
    void continuetbtnClick();
    void cancelbtnClick();

    bool fforcedupdate = false;
    bool mainappclose = false;
    std::atomic<bool> cancelflag{false};
    bool spinnerrunning() const { return fspinner; }
    // Called from the destructor when the closing must end the program.
    std::function<void()> onmainappclose;

    QLabel* requestlabel = nullptr;
    QLabel* spinner = nullptr;
    QProgressBar* fileprogress = nullptr;
    QPushButton* continuebtn = nullptr;
    QPushButton* cancelbtn = nullptr;
    QMessageBox* okdialog = nullptr;
    tupdatechecker* checker() const { return fchecker.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void setspinner(bool on);
    void fileprogressupdate(const QString& file, qint64 size, qint64 pos);
    void updatedone(bool staged);
    void checkforupdateAppRestart();

    aupdateappsettings fsettings;
    std::unique_ptr<tupdatechecker> fchecker;
    std::atomic<bool> fstaged{false};
    bool fspinner = false;
};
