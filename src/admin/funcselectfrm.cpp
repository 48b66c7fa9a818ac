/*
 * Shows a frameless dialog that lists function names with check boxes and converts the ticks to
 * and from a bracketed, comma separated text. The constructor makes the widgets and then fills the
 * list through FormCreate; loaddata can only tick rows that this has already made. The check
 * states in the list are the only copy of the selection, and generateresult reads them back.
 * Exceptions raised while filling, ticking or reading are logged through fault and do not reach
 * the caller.
 */
#include "admin/funcselectfrm.h"

#include "data/faultlog.h"
#include "foundation/strfunc_text.h"
#include "foundation/universal.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

Tfuncselectform::Tfuncselectform(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Tfuncselectform"));
    setWindowTitle(QStringLiteral("Function Select"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(336, 88);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QWidget(this);
    outer->addWidget(panel);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    checklist = new QListWidget(panel);
    checklist->setObjectName(QStringLiteral("checklist"));
    l->addWidget(checklist, 1);
    auto* bar = new QWidget(panel);
    bar->setFixedHeight(22);
    auto* bl = new QHBoxLayout(bar);
    bl->setContentsMargins(2, 2, 2, 2);
    bl->addStretch(1);
    okbutton = new QPushButton(QStringLiteral("OK"), bar);
    cancelbutton = new QPushButton(QStringLiteral("Cancel"), bar);
    for (QPushButton* b : {okbutton, cancelbutton}) {
        b->setFixedSize(48, 17);
        bl->addWidget(b);
    }
    okbutton->setDefault(true);
    l->addWidget(bar);
    connect(okbutton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelbutton, &QPushButton::clicked, this, &QDialog::reject);
    // Runs last because it fills checklist, which is null until the lines above have made it.
    FormCreate();
}

void Tfuncselectform::fault(const char* operation, const std::exception& e) const
{
    logfaults(QStringLiteral("Tfuncselectform.") + QLatin1String(operation) + QStringLiteral(" : ")
                  + QString::fromUtf8(e.what()),
              &e);
}

void Tfuncselectform::FormCreate()
{
    try {
        QString all = loadfunctionstring(false);
        // Drops the first and the last character, the places of the brackets: "[A,B]" has 5
        // characters, so mid(1, 3) leaves "A,B", and "[]" leaves an empty text and so an empty
        // list.
        all = all.mid(1, all.size() - 2);
        checklist->clear();
        // Tokens are asked for by number, starting at 1, and the first empty one ends the list.
        for (int n = 1;; ++n) {
            const QString name = tokenvalue(all, QStringLiteral(","), n);
            if (name.isEmpty())
                break;
            auto* item = new QListWidgetItem(name, checklist);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    } catch (const std::exception& e) {
        fault("FormCreate", e);
    }
}

void Tfuncselectform::loaddata(const QString& settext)
{
    try {
        const QString inner = settext.mid(1, settext.size() - 2);
        // Clearing the old ticks first makes the call replace the selection instead of adding to
        // it. A name that matches no row is passed over.
        for (int i = 0; i < checklist->count(); ++i)
            checklist->item(i)->setCheckState(Qt::Unchecked);
        for (int n = 1;; ++n) {
            const QString name = tokenvalue(inner, QStringLiteral(","), n);
            if (name.isEmpty())
                break;
            for (int i = 0; i < checklist->count(); ++i)
                if (checklist->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
                    checklist->item(i)->setCheckState(Qt::Checked);
        }
    } catch (const std::exception& e) {
        fault("loaddata", e);
    }
}

QString Tfuncselectform::generateresult() const
{
    QString text;
    try {
        for (int i = 0; i < checklist->count(); ++i) {
            if (checklist->item(i)->checkState() != Qt::Checked)
                continue;
            // The comma goes before every name but the first: ticks on A and C give "[A,C]", no
            // ticks give "[]".
            if (!text.isEmpty())
                text += QLatin1Char(',');
            text += checklist->item(i)->text();
        }
    } catch (const std::exception& e) {
        fault("generateresult", e);
    }
    return QLatin1Char('[') + text + QLatin1Char(']');
}
