/*
 * Shows report lines in a read-only rich text window and keeps the raw text of each line added. A
 * line passes through richline, which swaps its IND tags for tab characters and collects their x
 * values; addtxtline turns those values into tab stops of the line's own text block. Apart from
 * the window, a mutex-guarded callback tells callers which widget should own such report windows.
 */
#include "data/HTMLDisplayfrm.h"

#include "data/faultlog.h"
#include "foundation/mainformhost.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <mutex>

namespace {

std::mutex ownerlock;
std::function<QWidget*()> ownerproc;

const QRegularExpression& indtag()
{
    // Matches both <IND x="120"> and <ind x=120/>; group 1 holds the digits.
    static const QRegularExpression re(QStringLiteral("<IND\\s+x\\s*=\\s*\"?(\\d+)\"?\\s*/?>"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

Thtmldisplayform::Thtmldisplayform(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Closing the window deletes it, so a pointer kept by the caller is invalid afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("htmldisplayform"));
    resize(377, 297);
    infotext = new QTextEdit(this);
    infotext->setReadOnly(true);
    infotext->setTextInteractionFlags(Qt::NoTextInteraction);
    infotext->setFocusPolicy(Qt::NoFocus);
    infotext->setLineWrapMode(QTextEdit::NoWrap);
    infotext->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(infotext);
    infotext->clear();
}

// Example: Km<IND x="120">85 gives "Km", a tab span and "85", with tabpositions holding 120. Text
// without a tag comes back unchanged with an empty list.
QString Thtmldisplayform::richline(const QString& text, QList<int>& tabpositions)
{
    tabpositions.clear();
    QString out;
    qsizetype from = 0;
    auto it = indtag().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        // A tab kept by the rich text reader: white space is otherwise folded.
        out += QStringLiteral("<span style=\"white-space:pre\">\t</span>");
        tabpositions << m.captured(1).toInt();
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

void Thtmldisplayform::addtxtline(const QString& text)
{
    try {
        QList<int> positions;
        const QString html = richline(text, positions);
        QTextBlockFormat format;
        QList<QTextOption::Tab> tabs;
        for (int x : positions)
            tabs << QTextOption::Tab(x, QTextOption::LeftTab);
        format.setTabPositions(tabs);
        QTextCursor cursor(infotext->document());
        cursor.movePosition(QTextCursor::End);
        // A fresh document already has one empty block, which the first line uses; inserting
        // another would leave a blank line on top.
        if (!flines.isEmpty())
            cursor.insertBlock();
        // Set after the insertion too: the reader gives the line its own block format.
        cursor.setBlockFormat(format);
        cursor.insertHtml(html);
        cursor.setBlockFormat(format);
        flines << text;
    } catch (const std::exception& e) {
        logfaults(QStringLiteral("Thtmldisplayform.addtxtline : ") + QString::fromUtf8(e.what()), &e);
    }
}

void Thtmldisplayform::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show centres the window, so a later show keeps the place the user gave it.
    if (fplaced)
        return;
    fplaced = true;
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // With the owner's centre at (500, 400) and the initial 377 x 297 size, the window moves
        // to (312, 252).
        move(area.center() - rect().center());
    }
}

void setreportwindowowner(std::function<QWidget*()> owner)
{
    std::lock_guard guard(ownerlock);
    ownerproc = std::move(owner);
}

QWidget* reportwindowowner()
{
    std::function<QWidget*()> proc;
    {
        // The callback is copied under the lock but called after its release, so it may itself use
        // setreportwindowowner without deadlock.
        std::lock_guard guard(ownerlock);
        proc = ownerproc;
    }
    return proc ? proc() : mainformwindow();
}
