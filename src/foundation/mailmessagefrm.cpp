/*
 * Shows a modal-style list of messages in which every row is an HTML label laid over a list item.
 * Text comes in whole through addfulltext, which splits it and hands each part to addtext, or line
 * by line through addtext itself. The item behind each label keeps the source string, and lines
 * reads it back from there, so callers get the markup and not the rendered text.
 */
#include "foundation/mailmessagefrm.h"

#include "foundation/mainformhost.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

Tmailmessageform::Tmailmessageform(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog)
{
    setWindowTitle(QStringLiteral("Mail Messages"));
    setStyleSheet(QStringLiteral("Tmailmessageform{background:white;}"));
    auto* title = new QLabel(QStringLiteral("Messages"), this);
    title->setStyleSheet(QStringLiteral("background:#a0a0a0;color:white;padding:3px;"));
    list = new QListWidget(this);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    okbtn = new QPushButton(QStringLiteral("OK"), this);
    okbtn->setDefault(true);
    connect(okbtn, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(list);
    layout->addWidget(okbtn, 0, Qt::AlignRight);
    resize(360, 240);
    // Comes after resize because rect() supplies the dialog's own size for the centring. Without
    // an owner the position is left to Qt.
    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
}

void Tmailmessageform::addtext(const QString& line)
{
    // each line is shown as HTML; the item keeps the line itself
    auto* item = new QListWidgetItem(list);
    item->setData(Qt::UserRole, line);
    auto* label = new QLabel(line, list);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // The item has no text of its own, so the row takes its height from the label.
    item->setSizeHint(label->sizeHint());
    list->setItemWidget(item, label);
    list->clearSelection();
    list->setCurrentRow(-1);
}

// Replaces the whole list. "a\r\nb" becomes two rows; an empty text still gives one empty row,
// since split returns a single empty part.
void Tmailmessageform::addfulltext(const QString& text)
{
    list->clear();
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString& line : normal.split(QLatin1Char('\n')))
        addtext(line);
}

QStringList Tmailmessageform::lines() const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

void Tmailmessageform::keyPressEvent(QKeyEvent*)
{
    try {
        accept();
    } catch (const std::exception& e) {
        writewidgetfault(QStringLiteral("Tmailmessageform.FormKeyDown : ") + QString::fromUtf8(e.what()));
    }
}
