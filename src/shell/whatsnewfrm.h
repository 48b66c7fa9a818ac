#pragma once
// The release notes of the running version: the frames of one GIF shown as
// pages, with a row of page dots, the version the notes describe at the bottom
// right and a "Back" button. A click on the right half of the picture turns to
// the next page, on the left half to the previous one, on a dot to its page.

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>

class QLabel;
class QToolButton;

// One page dot; paints itself in its colour and reports clicks.
class tpagedot;

class TWhatsNewForm : public QDialog
{
public:
    explicit TWhatsNewForm(QWidget* owner);
    ~TWhatsNewForm() override;

    QString AboutFile() const { return faboutfile; }
    void setaboutfile(const QString& file);
    QString VersionLabel() const;
    // An id of eight hexadecimal digits, read as four bytes of a version.
    void setversionlabel(const QString& id);

    void loadimages();
    void imagesloaded();
    void setnewpage(int page);
    void paintimage();
    void closebtnClick();
    void ShapeMouseDown(int page);

    int fnopages = 0;
    int factivepage = 0;
    bool fimagesloaded = false;
    QList<QImage> images;
    QList<tpagedot*> shapelist;
    QLabel* displayimage = nullptr;
    QToolButton* closebtn = nullptr;
    QLabel* lastversionlabel = nullptr;
    // The colour of a page's dot (orange: the active page).
    QColor dotcolour(int page) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void placecontrols();

    QString faboutfile;
};
