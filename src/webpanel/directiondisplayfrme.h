#pragma once
// One step of the chosen route on the side panel's directions page: the
// manoeuvre icon, the step's distance and duration, the instruction and any
// additional lines. The row sizes itself to its texts and reports a
// manoeuvre that has no icon.

#include "webpanel/routedisplayfrme.h"

#include <QString>

class Tdirectiondisplayframe : public troutelistrow
{
public:
    using arowproc = std::function<void(Tdirectiondisplayframe* row)>;

    explicit Tdirectiondisplayframe(QWidget* owner);

    void setdirectiondetails(const QString& maneuver, const QString& instruction, std::uint32_t duration,
                             std::uint32_t distance, const QString& addinfo);
    void setdistance(std::uint32_t metres);
    void setduration(std::uint32_t seconds);
    void updatedisplay();
    void directionIconDblClick();

    std::int32_t StepNo() const { return fstepno; }
    std::int32_t fstepno = -1;
    QString fmaneuver;
    QString fdistancetext, fdurationtext;
    std::uint32_t fdistance = 0, fduration = 0;
    QString finstruction;
    QString faddinfo;
    int pposition = 0;
    int addinfoheight = 0;
    QString ficoninfodetail;
    arowproc fdblclickevent, fonclickevent, fdirectionicondblclick, fstreetviewclick, fframeresize, ficonlogmessage;

    QWidget* Panel1 = nullptr;
    QWidget* topinfopanel = nullptr;
    QLabel* directionIcon = nullptr;
    QLabel* distancelabel = nullptr;
    QLabel* durationlabel = nullptr;
    QLabel* instructions = nullptr;
    QLabel* additionalinfo = nullptr;
    QToolButton* streetviewbtn = nullptr;

    static constexpr int kdesignheight = 88;

protected:
    void onClickproc() override;
    void ondblClickproc(QObject* sender) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sizetotext();
};

// The instruction HTML of the web service as the step labels show it: bold,
// italics and line breaks kept, every other tag left out, so the text cannot
// bring images, links or styles of its own.
QString directionhtml(const QString& html);
