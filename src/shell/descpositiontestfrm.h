#pragma once
// A developer's test window for the position describer: the words of a
// previous-result text, the client's point and area check, or the full
// description, all at one fixed test position.

#include <QDialog>
#include <QPointer>

#include <cstdint>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class ttatukmapsearchobject;
class adatamapengine;

class TDescpositiontestform : public QDialog
{
public:
    // The test position and the setting that names the test organisation.
    static constexpr double testlongitude = 28.141;
    static constexpr double testlatitude = -26.0025;

    explicit TDescpositiontestform(QWidget* owner);
    ~TDescpositiontestform() override;

    void checkbtnClick();

    QPlainTextEdit* sourcetxt = nullptr;
    QPlainTextEdit* resulttxt = nullptr;
    QLabel* timelabel = nullptr;
    QPushButton* checkbtn = nullptr;
    QRadioButton* poicheckbox = nullptr;
    QRadioButton* simpleextractbox = nullptr;
    QRadioButton* fullcheckbox = nullptr;
    ttatukmapsearchobject* fdescposobject = nullptr;
    // The organisation whose points and areas are tested: setting
    // "DescPosTestOrg" of section "Installation".
    std::uint32_t ftestorgid = 1;

private:
    void FormCreate();
    void FormDestroy();
    adatamapengine* fengine = nullptr;
};

// The test window while it is open.
extern QPointer<TDescpositiontestform> descpositiontestform;
