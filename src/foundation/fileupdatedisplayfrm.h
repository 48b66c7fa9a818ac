#pragma once
// The file transfer window: files done of files in all, with a bar for the
// current file and one for all files. The file update manager sets the fields
// from its worker and triggers fdisplaytrigger, which refreshes the window on
// the main thread.

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QLabel;
class QProgressBar;
class ttriggerthread;

class Tfileupdatedisplayform : public QDialog
{
public:
    explicit Tfileupdatedisplayform(QWidget* owner);
    ~Tfileupdatedisplayform() override;

    void displaystatus();
    void setcurrentfile(const QString& name);
    QString currentfile() const;

    std::unique_ptr<ttriggerthread> fdisplaytrigger;
    std::atomic<std::uint32_t> ftotalfiles{0};
    std::atomic<std::int32_t> ffilesdone{0};
    std::atomic<std::uint8_t> fcurrentprogress{0};

    QLabel* updatecaption = nullptr;
    QLabel* filelabel = nullptr;
    QLabel* countlabel = nullptr;
    QProgressBar* filebar = nullptr;
    QProgressBar* totalbar = nullptr;

private:
    mutable std::mutex ffilelock;
    QString fcurrentfile;
};
