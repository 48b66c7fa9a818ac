#pragma once
// Small builders of the set-up pages' controls: every control is named as the
// page names it, so that the page readers and writers (and tests) find it by
// name.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStringList>

#include <climits>
#include <cstdint>

// An on/off field drawn as a switch.
class tsetupswitch : public QAbstractButton {
public:
    explicit tsetupswitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace setupcontrols {

// A page's form: rows from the top, the rest left empty.
QFormLayout* pageform(QWidget* page);
QLabel* heading(QFormLayout* form, const QString& text);
QSpinBox* spin(QFormLayout* form, const char* name, const QString& caption, int min = INT_MIN,
               int max = INT_MAX, const QString& unit = QString());
QDoubleSpinBox* decimal(QFormLayout* form, const char* name, const QString& caption, double min, double max,
                        double step, int decimals, const QString& unit = QString());
QComboBox* list(QFormLayout* form, const char* name, const QString& caption, const QStringList& items);
QLineEdit* text(QFormLayout* form, const char* name, const QString& caption, bool password = false,
                int maxlength = 0);
QCheckBox* check(QFormLayout* form, const char* name, const QString& caption);
tsetupswitch* onoff(QFormLayout* form, const char* name, const QString& caption);
QListWidget* checklist(QFormLayout* form, const char* name, const QString& caption, const QStringList& items);

// Bits of a check list: item i is bit i.
void setcheckbits(QListWidget* list, std::uint32_t bits);
std::uint32_t checkbits(const QListWidget* list);
// A combo box's index from a stored byte; a value past the items shows none.
void setindex(QComboBox* box, int value);
std::uint8_t indexbyte(const QComboBox* box);

} // namespace setupcontrols

// The control of that name on the form; throws when the page lacks it (a fault
// of the form, logged by the handler).
template <class T> T* setupcontrol(const QWidget* form, const char* name)
{
    T* c = form->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        throw std::runtime_error(std::string("Missing control ") + name);
    return c;
}
