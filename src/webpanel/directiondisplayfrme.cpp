/*
 * Shows one route step as a row that grows with its text. setdirectiondetails stores the raw
 * values with their display texts, updatedisplay moves them into the icon and labels, and
 * sizetotext then fits the row's height. A change of width runs sizetotext again, because the
 * wrapping changes. Clicks, height changes and missing icons are passed on through the row's
 * function fields, which may be left unset.
 */
#include "webpanel/directiondisplayfrme.h"

#include "data/datasystem.h"
#include "foundation/imagelist.h"
#include "foundation/strfunc_dates.h"
#include "foundation/strfunc_xml.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr std::uint32_t kStepSelected = 255;
constexpr int kStepTopLine = 26;
// These two heights are already contained in kdesignheight; sizetotext adds only what a text needs
// beyond them.
constexpr int kStepInstructionDesign = 17;
constexpr int kStepAddInfoDesign = 15;

int htmlheight(const QString& html, const QFont& font, int width)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setTextWidth(std::max(1, width));
    return int(std::ceil(doc.size().height()));
}

} // namespace

// Copies the text between tags and rebuilds each kept tag from its slash and name alone, so "<BR
// />" becomes "<br>" and nothing else inside the brackets gets through. For example, "Turn
// <B>left</B><div style='x'>Go" gives "Turn <b>left</b>Go".
QString directionhtml(const QString& html)
{
    // The closing bracket is optional, so an unclosed "<" takes everything up to the next bracket
    // or the end of the text with it, and that part is left out.
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>?"));
    // Only the bare name is accepted; a tag with attributes fails the match and is dropped.
    static const QRegularExpression kept(QStringLiteral("^<\\s*(/?)\\s*(b|i|br)\\s*/?\\s*>$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A ">" outside a tag is escaped, while entities already in the text pass through
        // unchanged.
        out += QString(html.mid(at, m.capturedStart() - at)).replace(QLatin1Char('>'), QStringLiteral("&gt;"));
        const QRegularExpressionMatch k = kept.match(m.captured());
        if (k.hasMatch())
            out += QLatin1Char('<') + k.captured(1) + k.captured(2).toLower() + QLatin1Char('>');
        at = m.capturedEnd();
    }
    out += QString(html.mid(at)).replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

Tdirectiondisplayframe::Tdirectiondisplayframe(QWidget* owner)
    : troutelistrow(owner, 328, kdesignheight, kStepSelected)
{
    fshowhoverbutton = false;
    Panel1 = new QWidget(fulltextbackpanel);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setProperty("tag", 99);
    Panel1->setFixedHeight(kStepTopLine);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    directionIcon = new QLabel(Panel1);
    directionIcon->setObjectName(QStringLiteral("directionIcon"));
    directionIcon->setProperty("tag", 99);
    directionIcon->setFixedSize(24, 24);
    directionIcon->setAlignment(Qt::AlignCenter);
    distancelabel = routerowlabel(Panel1, "distancelabel", 13, 0x808080);
    // Sample texts, which stand until updatedisplay or the setters replace them.
    distancelabel->setText(QStringLiteral("23.4 km"));
    durationlabel = routerowlabel(Panel1, "durationlabel", 13, 0x808080);
    durationlabel->setText(QStringLiteral("13 min"));
    top->addWidget(directionIcon);
    top->addWidget(distancelabel, 1);
    top->addWidget(durationlabel);
    topinfopanel = new QWidget(fulltextbackpanel);
    topinfopanel->setObjectName(QStringLiteral("topinfopanel"));
    topinfopanel->setProperty("tag", 99);
    auto* info = new QVBoxLayout(topinfopanel);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(0);
    instructions = routerowlabel(topinfopanel, "instructions", 13, 0x808080);
    instructions->setTextFormat(Qt::RichText);
    instructions->setWordWrap(true);
    additionalinfo = routerowlabel(topinfopanel, "additionalinfo", 11, 3379698);
    additionalinfo->setTextFormat(Qt::RichText);
    additionalinfo->setWordWrap(true);
    info->addWidget(instructions);
    info->addWidget(additionalinfo);
    info->addStretch(1);
    ftextlayout->addWidget(Panel1);
    ftextlayout->addWidget(topinfopanel, 1);
    // From here on these are the least heights of the two texts and the amounts sizetotext
    // subtracts again, so they must match the shares held in kdesignheight.
    pposition = kStepInstructionDesign;
    addinfoheight = kStepAddInfoDesign;
    // The same button as the base row's hoverbutton under a second name, not another widget.
    streetviewbtn = hoverbutton;
    streetviewbtn->setObjectName(QStringLiteral("streetviewbtn"));
    streetviewbtn->setToolTip(QStringLiteral("Steet View"));
    setFixedHeight(kdesignheight);
    try {
        finishcontrols();
    } catch (const std::exception& e) {
        fault("Tdirectiondisplayframe", "Create addclickprocs", e);
    }
}

// Keeps each number beside its text. A distance or duration of 0 gives an empty text, so the label
// stays blank instead of showing a zero.
void Tdirectiondisplayframe::setdirectiondetails(const QString& maneuver, const QString& instruction,
                                                 std::uint32_t duration, std::uint32_t distance,
                                                 const QString& addinfo)
{
    try {
        fmaneuver = maneuver;
        finstruction = instruction;
        faddinfo = addinfo;
        fdistance = distance;
        fdistancetext = distance == 0 ? QString() : distancedesc(distance);
        fduration = duration;
        fdurationtext = duration == 0 ? QString() : minutedesctimediff(duration);
        updatedisplay();
    } catch (const std::exception& e) {
        fault("Tdirectiondisplayframe", "setdirectiondetails", e);
    }
}

// Touches only its own label; no new sizing is needed because the top line has a fixed height.
void Tdirectiondisplayframe::setdistance(std::uint32_t metres)
{
    fdistance = metres;
    fdistancetext = metres == 0 ? QString() : distancedesc(metres);
    distancelabel->setText(fdistancetext);
}

void Tdirectiondisplayframe::setduration(std::uint32_t seconds)
{
    fduration = seconds;
    fdurationtext = seconds == 0 ? QString() : minutedesctimediff(seconds);
    durationlabel->setText(fdurationtext);
}

void Tdirectiondisplayframe::updatedisplay()
{
    if (stopping)
        return;
    try {
        // The default is written back to the field, so later readers of fmaneuver see "straight"
        // too.
        if (fmaneuver.isEmpty())
            fmaneuver = QStringLiteral("straight");
        // A name's position in googledirectionlist is also its image number, so both lists must
        // keep the same order. Without a datasystem the index is -1 and the row counts as having
        // no icon.
        const int index = datasystem ? int(datasystem->googledirectionlist.indexOf(fmaneuver)) : -1;
        if (index >= 0 && datasystem->googledirectionimages) {
            directionIcon->setPixmap(datasystem->googledirectionimages->pixmap(index));
            directionIcon->setProperty("imageindex", index);
        } else {
            directionIcon->clear();
            directionIcon->setProperty("imageindex", -1);
            // Filled before the call below, because the handler is given only the row and has to
            // find the details in it.
            ficoninfodetail = addxmltag(addxmltag(addxmltag(QString(), QStringLiteral("maneuver"), fmaneuver),
                                                  QStringLiteral("instruction"), finstruction),
                                        QStringLiteral("stepno"), QString::number(fstepno));
            if (ficonlogmessage)
                ficonlogmessage(this);
        }
        distancelabel->setText(fdistancetext);
        durationlabel->setText(fdurationtext);
        instructions->setText(directionhtml(finstruction));
        // Cleared first, so that a step without additional lines leaves an empty text, which
        // sizetotext takes as the sign to hide the label.
        additionalinfo->clear();
        if (!faddinfo.isEmpty()) {
            QStringList lines;
            expandxml(faddinfo, lines);
            // Each line is filtered before joining; the breaks added afterwards are the row's own.
            for (QString& l : lines)
                l = directionhtml(l);
            additionalinfo->setText(lines.join(QStringLiteral("<BR>")));
        }
        sizetotext();
    } catch (const std::exception& e) {
        fault("Tdirectiondisplayframe", "updatedisplay", e);
    }
}

// Starts from the design height and adds the growth of each text. If the instruction needs 34 and
// there are no additional lines, the row becomes 88 + (34 - 17) - 15 = 90. With additional lines
// needing 30 it becomes 88 + 17 + 15 = 120.
void Tdirectiondisplayframe::sizetotext()
{
    // The floor of 40 keeps a row that has not been laid out yet from wrapping at a tiny or
    // negative width.
    const int width = std::max(40, this->width() - selectbar->width() - iconpanel->width() - 6);
    const int instructionheight = std::max(pposition, htmlheight(instructions->text(), instructions->font(), width));
    instructions->setFixedHeight(instructionheight);
    int height = kdesignheight + (instructionheight - pposition);
    if (additionalinfo->text().isEmpty()) {
        additionalinfo->hide();
        height -= addinfoheight;
    } else {
        const int addheight = std::max(addinfoheight, htmlheight(additionalinfo->text(), additionalinfo->font(), width));
        additionalinfo->setFixedHeight(addheight);
        additionalinfo->show();
        height += addheight - addinfoheight;
    }
    // fframeresize is told only of a real change in height.
    if (height != this->height()) {
        setFixedHeight(height);
        if (fframeresize)
            fframeresize(this);
    }
}

void Tdirectiondisplayframe::resizeEvent(QResizeEvent* event)
{
    troutelistrow::resizeEvent(event);
    // Reacting to width alone keeps sizetotext, which sets the height itself, from calling itself
    // through this event.
    if (!stopping && event->oldSize().width() != event->size().width())
        sizetotext();
}

void Tdirectiondisplayframe::onClickproc()
{
    if (fonclickevent)
        fonclickevent(this);
}

void Tdirectiondisplayframe::ondblClickproc(QObject* sender)
{
    // A double click on the icon goes to its own handler and does not reach fdblclickevent as
    // well.
    if (sender == directionIcon) {
        directionIconDblClick();
        return;
    }
    if (fdblclickevent)
        fdblclickevent(this);
}

void Tdirectiondisplayframe::directionIconDblClick()
{
    if (!stopping && fdirectionicondblclick)
        fdirectionicondblclick(this);
}
