/*
 * Builds the rows of the set-up pages and translates between stored numbers and what the controls
 * show. A builder typically creates a control, gives it an object name to be found by, adds it to
 * the page's form and returns it. pageform must run first, because the other builders take their
 * parent widget from the form it returns. The bit and index helpers at the end fill and read check
 * lists and combo boxes. The on/off switch paints itself from its button state.
 */
#include "assets/assetsetupfrm_controls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>

tsetupswitch::tsetupswitch(QWidget* parent) : QAbstractButton(parent)
{
    // Without this a click would not toggle the button, and isChecked() in paintEvent would stay
    // false.
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void tsetupswitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    const bool on = isChecked();
    p.setPen(Qt::NoPen);
    p.setBrush(!isEnabled() ? QColor(0xC8, 0xC8, 0xC8) : on ? QColor(0x00, 0x7A, 0xCC) : QColor(0x9A, 0x9A, 0x9A));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 pixels clear on its resting side: at 40 by 20, d is 16 and x is 2 when off,
    // 40 - 16 - 2 = 22 when on.
    const qreal d = height() - 4;
    const QRectF knob(on ? width() - d - 2 : 2, 2, d, d);
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2, track.height() / 2);
    }
}

namespace setupcontrols {

namespace {

template <class T> T* named(T* c, const char* name)
{
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// The control with its unit text behind it, as one row.
void addrow(QFormLayout* form, const QString& caption, QWidget* control, const QString& unit)
{
    if (unit.isEmpty()) {
        form->addRow(caption, control);
        return;
    }
    // The form takes one field per row, so control and unit share a wrapper; the unit label takes
    // the stretch.
    auto* row = new QWidget(form->parentWidget());
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(control);
    h->addWidget(new QLabel(unit, row), 1);
    form->addRow(caption, row);
}

} // namespace

QFormLayout* pageform(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    auto* f = new QFormLayout;
    // Nesting the form in the page's layout is what makes form->parentWidget() return the page.
    v->addLayout(f);
    v->addStretch(1);
    return f;
}

QLabel* heading(QFormLayout* form, const QString& text)
{
    auto* l = new QLabel(text, form->parentWidget());
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    form->addRow(l);
    return l;
}

QSpinBox* spin(QFormLayout* form, const char* name, const QString& caption, int min, int max, const QString& unit)
{
    auto* s = named(new QSpinBox(form->parentWidget()), name);
    s->setRange(min, max);
    s->setMinimumWidth(70);
    addrow(form, caption, s, unit);
    return s;
}

QDoubleSpinBox* decimal(QFormLayout* form, const char* name, const QString& caption, double min, double max,
                        double step, int decimals, const QString& unit)
{
    auto* s = named(new QDoubleSpinBox(form->parentWidget()), name);
    // Set before the range, because setRange rounds its limits to the decimals in force.
    s->setDecimals(decimals);
    s->setRange(min, max);
    s->setSingleStep(step);
    // Keeps the decimal separator a point whatever the system's locale.
    s->setLocale(QLocale::c());
    addrow(form, caption, s, unit);
    return s;
}

QComboBox* list(QFormLayout* form, const char* name, const QString& caption, const QStringList& items)
{
    auto* c = named(new QComboBox(form->parentWidget()), name);
    c->addItems(items);
    addrow(form, caption, c, QString());
    return c;
}

QLineEdit* text(QFormLayout* form, const char* name, const QString& caption, bool password, int maxlength)
{
    auto* e = named(new QLineEdit(form->parentWidget()), name);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    if (maxlength > 0)
        e->setMaxLength(maxlength);
    addrow(form, caption, e, QString());
    return e;
}

QCheckBox* check(QFormLayout* form, const char* name, const QString& caption)
{
    auto* c = named(new QCheckBox(caption, form->parentWidget()), name);
    form->addRow(QString(), c);
    return c;
}

tsetupswitch* onoff(QFormLayout* form, const char* name, const QString& caption)
{
    auto* s = named(new tsetupswitch(form->parentWidget()), name);
    // The switch carries no text of its own, so screen readers get the caption here.
    s->setAccessibleName(caption);
    form->addRow(caption, s);
    return s;
}

QListWidget* checklist(QFormLayout* form, const char* name, const QString& caption, const QStringList& items)
{
    auto* l = named(new QListWidget(form->parentWidget()), name);
    for (const QString& item : items) {
        auto* i = new QListWidgetItem(item, l);
        i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // An item shows no check box until a check state is set.
        i->setCheckState(Qt::Unchecked);
    }
    if (!caption.isEmpty())
        heading(form, caption);
    form->addRow(l);
    return l;
}

// Row i shows bit i, so 5 ticks rows 0 and 2. The i < 32 test comes first because shifting a
// 32-bit value further is undefined; later rows are unticked.
void setcheckbits(QListWidget* list, std::uint32_t bits)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(i < 32 && (bits >> i) & 1u ? Qt::Checked : Qt::Unchecked);
}

// Inverse of setcheckbits; bits beyond the last row are not kept.
std::uint32_t checkbits(const QListWidget* list)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < list->count() && i < 32; ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            bits |= 1u << i;
    return bits;
}

// A value outside the list clears the selection, which indexbyte then reads as 0.
void setindex(QComboBox* box, int value)
{
    box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
}

std::uint8_t indexbyte(const QComboBox* box)
{
    return std::uint8_t(std::max(0, box->currentIndex()));
}

} // namespace setupcontrols
