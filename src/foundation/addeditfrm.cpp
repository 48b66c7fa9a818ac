/*
 * Runs a dialog that edits a list of fields in a two-column grid, captions on the left and editors
 * on the right. The caller opens the form, adds its fields and then shows it; showEvent builds
 * rows and editors from the fields and sizes the window. ffields, frows and feditors share one
 * index, which each editor also carries in its "aefield" property, so that keys and focus lead
 * back to a field. Edits flow through commitrow into the field's Data. OK compares and validates
 * that data, then closes the form, adds locally and perhaps stays open, or sends a save.
 */
#include "foundation/addeditfrm.h"

#include "foundation/imagelist.h"
#include "foundation/smallbusypanel.h"
#include "foundation/stackedmessagebox.h"
#include "foundation/strfunc.h"
#include "foundation/strfunc_measure.h"
#include "foundation/zqfolderdialog.h"
#include "platform/debuglog/debuglog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr int kminvaluewidth = 100;

bool iscategory(const taeditobject& f) { return f.selecttype == etcategory; }
// Fields of the two excluded types keep null entries in frows and feditors. They stay in ffields,
// so their Data still goes into the result string.
bool hasrow(const taeditobject& f) { return f.selecttype != etnoedit && f.selecttype != etcalculator; }
// These rows get the "..." button in makeeditor, and Ctrl+Space presses it from the keyboard.
bool isbuttonrow(zqedittype t) { return t == etellipsis || t == etselect || t == etfolder; }
bool isdroprow(zqedittype t) { return t == etpicklist || t == etdroplist; }

bool admitted(const QString& set, QChar c) { return set.contains(c); }
} // namespace

taespinrecord buildspinrecord() { return {}; }

// A maximum and minimum that are both 0 mean no limit of the caller's: makeeditor then gives the
// spin box a very wide range.
taespinrecord buildspinrecord(std::uint8_t nodecimal, long double increment, long double maximum, long double minimum,
                              bool floatvalue)
{
    taespinrecord r;
    r.nodecimal = nodecimal;
    r.increment = increment;
    r.Max = maximum;
    r.Min = minimum;
    r.floatvalue = floatvalue;
    return r;
}

// The form is returned without being shown, so that the caller can add fields first; rows are made
// when it is shown.
Taddeditform* openaddedit(QWidget* owner, aeditfunctiontype functiontype, const QString& prepdata,
                          Taddeditform::aokclickfunc okclickfunc, Taddeditform::avalidateproc validateproc,
                          Taddeditform::aerrorproc errorproc)
{
    try {
        auto* form = new Taddeditform(owner);
        form->setfunctype(functiontype);
        form->fprepdata = prepdata;
        form->fokclickfunc = std::move(okclickfunc);
        form->fvalidateproc = std::move(validateproc);
        form->ferrorproc = std::move(errorproc);
        return form;
    } catch (const std::exception& e) {
        if (errorproc)
            errorproc(QStringLiteral("Taddeditform Openaddedit : ") + QString::fromUtf8(e.what()), &e);
        return nullptr;
    }
}

Taddeditform::Taddeditform(QWidget* owner)
    : QDialog(owner)
{
    grid = new QTreeWidget(this);
    grid->setColumnCount(2);
    grid->setHeaderHidden(true);
    grid->setRootIsDecorated(false);
    grid->setIndentation(16);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->header()->setStretchLastSection(true);
    // Lets the form handle keys that reach the grid itself, when no editor has the focus.
    grid->installEventFilter(this);

    // Information messages stack over the dialog with a 32-pixel information
    // icon and stay between 2 and 4 seconds; a click hides one.
    messageimages = new timagelist(32, 32, this);
    messageimages->add(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32).toImage());
    messagebox = new tstackedmessagebox(this);
    messagebox->setimages(messageimages);
    messagebox->setanchor(this);
    messagebox->fminimumduration = 2000;
    messagebox->fmaximumduration = 4000;
    messagebox->onclick = [](tstackedmessagebox* box, int index) { box->hidemessage(index); };

    // button strip of the edit form type
    auto* editpage = new QWidget(this);
    okbtn = new QPushButton(QStringLiteral("OK"), editpage);
    cancelbtn = new QPushButton(QStringLiteral("Cancel"), editpage);
    continueadd = new QCheckBox(QStringLiteral("Continue to Add"), editpage);
    continueadd->hide();
    editspinner = new Tsmallspinner(editpage);
    editspinner->hide();
    auto* editlayout = new QHBoxLayout(editpage);
    editlayout->setContentsMargins(4, 4, 4, 4);
    editlayout->addWidget(continueadd);
    editlayout->addWidget(editspinner);
    editlayout->addStretch();
    editlayout->addWidget(okbtn);
    editlayout->addWidget(cancelbtn);
    // button strip of the drop-down form type; its buttons carry no actions
    auto* droppage = new QWidget(this);
    dropokbtn = new QPushButton(QStringLiteral("OK"), droppage);
    dropcancelbtn = new QPushButton(QStringLiteral("Cancel"), droppage);
    dropclearbtn = new QPushButton(QStringLiteral("Clear"), droppage);
    dropspinner = new Tsmallspinner(droppage);
    dropspinner->hide();
    auto* droplayout = new QHBoxLayout(droppage);
    droplayout->setContentsMargins(4, 4, 4, 4);
    droplayout->addWidget(dropspinner);
    droplayout->addStretch();
    droplayout->addWidget(dropclearbtn);
    droplayout->addWidget(dropokbtn);
    droplayout->addWidget(dropcancelbtn);
    buttonpages = new QStackedWidget(this);
    buttonpages->addWidget(editpage);
    buttonpages->addWidget(droppage);
    // Both strips share the height of the edit strip, and sizeandplace relies on this fixed height
    // when it adds up the window.
    buttonpages->setFixedHeight(editpage->sizeHint().height());

    dndstrip = new QWidget(this);
    auto* dndlayout = new QHBoxLayout(dndstrip);
    dndlayout->setContentsMargins(4, 2, 4, 2);
    dndlayout->addWidget(new QLabel(QStringLiteral("Multi-Client Drag && Drop"), dndstrip));
    auto* indicator = new QLabel(QStringLiteral("0"), dndstrip);
    indicator->setStyleSheet(QStringLiteral("color:red;"));
    dndlayout->addWidget(indicator);
    dndstrip->hide();
    dndstrip->setAcceptDrops(true);
    dndstrip->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(grid);
    layout->addWidget(dndstrip);
    layout->addWidget(buttonpages);

    // In a QDialog, push buttons are auto-default, and Enter in an editor would click one of them.
    // Here Enter has to step through the rows, so that is switched off and handleformkey presses
    // the buttons instead.
    for (QPushButton* b : {okbtn, cancelbtn, dropokbtn, dropcancelbtn, dropclearbtn}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    connect(okbtn, &QPushButton::clicked, this, [this] { okbtnClick(); });
    connect(cancelbtn, &QPushButton::clicked, this, [this] { cancelbtnClick(); });
    // Remembers the last widget focused inside this window. Focus going to another window, or
    // nowhere, leaves flastfocus as it was, and handleformkey uses it to tell which button was
    // reached last.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == this)
            flastfocus = now;
    });

    closetimer = new QTimer(this);
    closetimer->setSingleShot(true);
    connect(closetimer, &QTimer::timeout, this, [this] { closetimerTimer(); });
    dialogtimer = new QTimer(this);
    dialogtimer->setSingleShot(true);
}

Taddeditform::~Taddeditform()
{
    vo::debuglog::message(QStringLiteral("Taddeditform.FormDestroy Enter"));
    // Set first, because done and closeEvent refuse to close while Cancel is disabled unless the
    // form is stopping.
    fstopping = true;
    closetimer->stop();
    dialogtimer->stop();
    try {
        // A request still held is withdrawn by its id, unless the engine says that the application
        // is ending. Errors are caught here since an exception leaving a destructor would
        // terminate the program.
        if (requestcomms && fcommsengine && !fcommsengine->applicationterminating())
            fcommsengine->removeRequestObject(requestcomms->requestobjectid());
    } catch (const std::exception& e) {
        reporterror("FormDestroy", e);
    }
    requestcomms = nullptr;
    vo::debuglog::message(QStringLiteral("Taddeditform.FormDestroy Exit"));
}

// Passes on a text such as "Taddeditform.FormShow : reason" together with the exception. The
// method label is a fixed text chosen by the caller and need not be the C++ name: eventFilter
// reports as editgridKeyDown. With no ferrorproc set, the error is dropped.
void Taddeditform::reporterror(const char* method, const std::exception& e)
{
    if (ferrorproc)
        ferrorproc(QStringLiteral("Taddeditform.") + QString::fromLatin1(method) + QStringLiteral(" : ") +
                       QString::fromUtf8(e.what()),
                   &e);
}

// The short form: no hidden data, and usehidden false. Note that canbeblanked stands near the end
// here but before maxtextwidth in the longer forms.
taeditobject* Taddeditform::addeditobject(const QString& caption, const QString& parentid, const QString& data,
                                          const QString& olddata, const QString& fieldname, const QString& dropvalues,
                                          std::int16_t maxtextwidth, const taespinrecord& spinrecord,
                                          zqedittype selecttype, aeditproc editproc, auserkeyevent userkeyevent,
                                          akeyroutines keyroutines, bool canbeblanked, const QString& hintdata)
{
    return addeditobject_EXF(caption, parentid, data, olddata, QString(), QString(), fieldname, dropvalues, false,
                             canbeblanked, maxtextwidth, spinrecord, selecttype, std::move(editproc),
                             std::move(userkeyevent), keyroutines, hintdata);
}

// Adds hidden data to the short form but sets no key routines, so typed characters are filtered
// only by userkeyevent, if there is one.
taeditobject* Taddeditform::addeditobject_EX(const QString& caption, const QString& parentid, const QString& data,
                                             const QString& olddata, const QString& hiddendata,
                                             const QString& oldhiddendata, const QString& fieldname,
                                             const QString& dropvalues, bool usehidden, bool canbeblanked,
                                             std::int16_t maxtextwidth, const taespinrecord& spinrecord,
                                             zqedittype selecttype, aeditproc editproc, auserkeyevent userkeyevent,
                                             const QString& hintdata)
{
    return addeditobject_EXF(caption, parentid, data, olddata, hiddendata, oldhiddendata, fieldname, dropvalues,
                             usehidden, canbeblanked, maxtextwidth, spinrecord, selecttype, std::move(editproc),
                             std::move(userkeyevent), 0, hintdata);
}

// The other two forms end here. The form owns the field. The returned pointer stays valid while
// more fields are added, because the vector moves the unique_ptr and not the object.
taeditobject* Taddeditform::addeditobject_EXF(const QString& caption, const QString& parentid, const QString& data,
                                              const QString& olddata, const QString& hiddendata,
                                              const QString& oldhiddendata, const QString& fieldname,
                                              const QString& dropvalues, bool usehidden, bool canbeblanked,
                                              std::int16_t maxtextwidth, const taespinrecord& spinrecord,
                                              zqedittype selecttype, aeditproc editproc, auserkeyevent userkeyevent,
                                              akeyroutines keyroutines, const QString& hintdata)
{
    auto f = std::make_unique<taeditobject>();
    f->caption = caption;
    f->parentid = parentid;
    // The starting value is kept twice: Data changes with editing, while defaultdata is what
    // clearallfields goes back to.
    f->Data = f->defaultdata = data;
    f->OldData = olddata;
    f->hiddendata = f->defaulthiddendata = hiddendata;
    f->oldhiddendata = oldhiddendata;
    f->fieldname = fieldname;
    f->usehidden = usehidden;
    f->canbeblanked = canbeblanked;
    f->maxtextwidth = maxtextwidth;
    f->spinrecord = spinrecord;
    f->selecttype = selecttype;
    f->editproc = std::move(editproc);
    f->userkeyevent = std::move(userkeyevent);
    f->keyroutines = keyroutines;
    f->hintdata = hintdata;
    // The text holds the list entries as tags. A *DROPVALUES* tag among them is taken out first,
    // so that it does not become an entry of the list; it carries the hidden values, separated by
    // semicolons, in the order of the entries.
    if (!dropvalues.isEmpty()) {
        QString items = dropvalues;
        const QString marker = QStringLiteral("*DROPVALUES*");
        if (xmltagexists(items, marker)) {
            f->dropvalues = getxmltag(items, marker);
            items = deletexmltag(items, marker);
        }
        expandxml(items, f->dropdownlist);
    }
    // Categories span both columns and do not count towards the widths. A caption of 80 pixels
    // asks for 130, or for 146 under a parent, the extra 16 being the grid's indentation. The
    // widest caption and the widest value so far are kept.
    if (selecttype != etcategory) {
        const int capw = textpixelwidth(caption, grid->font()) + (parentid.isEmpty() ? 50 : 66);
        fcaptionwidth = std::max(fcaptionwidth, capw);
        fvaluewidth = std::max(fvaluewidth, textpixelwidth(data, grid->font()));
    }
    ffields.push_back(std::move(f));
    return ffields.back().get();
}

// Gives null for an index out of range, including the -1 that focusedfield and findeditobjectpos
// return for nothing found. Callers can pass such a result on and test the pointer.
taeditobject* Taddeditform::field(int index) const
{
    return index >= 0 && index < fieldcount() ? ffields[std::size_t(index)].get() : nullptr;
}

// Null also for categories, for fields without a row, and for all fields until the grid has been
// built.
QWidget* Taddeditform::editorof(int index) const
{
    return index >= 0 && std::size_t(index) < feditors.size() ? feditors[std::size_t(index)] : nullptr;
}

void Taddeditform::setfunctype(aeditfunctiontype mode)
{
    ffunctiontype = mode;
    ffunctioncmd = mode == efuncadd ? 2 : 3;
    // The "Continue to Add" box belongs to add mode. Since setcontiniousadd tests the mode,
    // setfunctype has to be called before it.
    if (mode != efuncadd)
        continueadd->hide();
}

// A click point and a forced position exclude each other: each setter switches the other off, so
// the last call decides where sizeandplace puts the window.
void Taddeditform::setclickpoint(const QPoint& point)
{
    fclickpos = point;
    fclickposactive = true;
    fforcedposition = false;
}

void Taddeditform::setforcedposition(const QPoint& point)
{
    fforcedpos = point;
    fforcedposition = true;
    fclickposactive = false;
}

void Taddeditform::setcontiniousadd(bool flag)
{
    continueadd->setVisible(flag && ffunctiontype == efuncadd);
}

// Compares without regard to case. When a name occurs twice the first field added wins; -1 means
// not found.
int Taddeditform::findeditobjectpos(const QString& fieldname) const
{
    for (int i = 0; i < fieldcount(); ++i)
        if (ffields[std::size_t(i)]->fieldname.compare(fieldname, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Reads Data and not the editors, so edits must have been committed before. Hidden data is not
// part of the result, but fields without a row are.
QString Taddeditform::buildresultstring() const
{
    QString out;
    for (const auto& f : ffields)
        if (!iscategory(*f))
            out = addxmltag(out, f->fieldname, f->Data);
    return out;
}

// ---- grid

QWidget* Taddeditform::makeeditor(int index)
{
    // Each branch sets the initial value before it connects the change signal; otherwise loading a
    // value would already mark the field as changed. The lambdas hold the field's index, not its
    // address.
    taeditobject& f = *ffields[std::size_t(index)];
    QWidget* editor = nullptr;
    QLineEdit* line = nullptr;
    auto changed = [this, index] {
        if (auto* fld = field(index)) {
            // The flag has to be set before the call, because commitrow ignores a row that is not
            // marked as changed.
            fld->haschanged = true;
            commitrow(index);
        }
    };
    auto withbutton = [&](QLineEdit* edit) {
        auto* box = new QWidget;
        auto* l = new QHBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto* button = new QToolButton(box);
        button->setText(QStringLiteral("..."));
        // The button takes no focus and the box hands its focus to the line edit, so the row stays
        // the focused field while its button is clicked.
        button->setFocusPolicy(Qt::NoFocus);
        l->addWidget(edit, 1);
        l->addWidget(button);
        box->setFocusProxy(edit);
        connect(button, &QToolButton::clicked, this, [this, index] { runeditbutton(index); });
        return box;
    };
    switch (f.selecttype) {
    case etpicklist:
    case etdroplist: {
        auto* combo = new QComboBox;
        combo->addItems(f.dropdownlist);
        combo->setEditable(f.selecttype == etdroplist);
        combo->setInsertPolicy(QComboBox::NoInsert);
        const int pos = int(f.dropdownlist.indexOf(f.Data));
        // A closed list has to show one of its entries, so a value that is not in the list selects
        // the first one; -1 is left for an empty list. An editable list keeps index -1 and shows
        // the value as free text.
        if (f.selecttype == etpicklist) {
            f.dropindex = pos >= 0 ? pos : (f.dropdownlist.isEmpty() ? -1 : 0);
            combo->setCurrentIndex(f.dropindex);
        } else {
            f.dropindex = pos;
            combo->setCurrentIndex(pos);
            combo->setEditText(f.Data);
            line = combo->lineEdit();
        }
        combo->setEnabled(!f.readonly);
        // An editable combo is followed by its text, which covers typing as well as choosing an
        // entry.
        if (f.selecttype == etdroplist)
            connect(combo, &QComboBox::editTextChanged, this, changed);
        else
            connect(combo, &QComboBox::currentIndexChanged, this, changed);
        editor = combo;
        break;
    }
    case etspinedit:
        if (f.spinrecord.floatvalue) {
            auto* spin = new QDoubleSpinBox;
            spin->setDecimals(f.spinrecord.nodecimal);
            spin->setSingleStep(double(f.spinrecord.increment));
            // Two zero limits count as no limit, since a range from 0 to 0 would pin the value at
            // 0.
            if (f.spinrecord.Min == 0 && f.spinrecord.Max == 0)
                spin->setRange(-1e15, 1e15);
            else
                spin->setRange(double(f.spinrecord.Min), double(f.spinrecord.Max));
            spin->setValue(f.Data.toDouble());
            spin->setReadOnly(f.readonly);
            connect(spin, &QDoubleSpinBox::valueChanged, this, changed);
            editor = spin;
        } else {
            auto* spin = new QSpinBox;
            // The increment is cut to a whole number: 0.5 would become 0 and the arrows would do
            // nothing, so at least 1 is used.
            spin->setSingleStep(std::max(1, int(f.spinrecord.increment)));
            if (f.spinrecord.Min == 0 && f.spinrecord.Max == 0)
                spin->setRange(INT_MIN, INT_MAX);
            else
                spin->setRange(int(f.spinrecord.Min), int(f.spinrecord.Max));
            spin->setValue(f.Data.toInt());
            spin->setReadOnly(f.readonly);
            connect(spin, &QSpinBox::valueChanged, this, changed);
            editor = spin;
        }
        break;
    case etboolean: {
        auto* check = new QCheckBox;
        check->setChecked(txt2bool(f.Data));
        check->setEnabled(!f.readonly);
        connect(check, &QCheckBox::toggled, this, changed);
        editor = check;
        break;
    }
    case etdate:
    case ettime: {
        QDateTimeEdit* edit = f.selecttype == etdate ? static_cast<QDateTimeEdit*>(new QDateEdit)
                                                     : static_cast<QDateTimeEdit*>(new QTimeEdit);
        if (f.selecttype == etdate)
            edit->setDisplayFormat(QStringLiteral("ddd dd MMM yyyy"));
        // Dates and times are held in Data as an unsigned number in text form, which int2date
        // unpacks. Text that is not such a number leaves the editor at its own starting value.
        bool ok = false;
        const std::uint32_t packed = f.Data.toUInt(&ok);
        if (ok)
            edit->setDateTime(TDateTimeToDateTime(int2date(packed)));
        edit->setReadOnly(f.readonly);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, changed);
        editor = edit;
        break;
    }
    default: {
        line = new QLineEdit;
        line->setText(f.Data);
        if (f.maxtextwidth > 0)
            line->setMaxLength(f.maxtextwidth);
        if (f.selecttype == etwpassword)
            line->setEchoMode(QLineEdit::Password);
        // An etselect row cannot be typed into; its value comes from the button. An etellipsis or
        // etfolder row allows both.
        line->setReadOnly(f.readonly || f.selecttype == etselect);
        // textEdited is sent for the user's edits but not for setText, so filling the editor from
        // code does not mark the field as changed.
        connect(line, &QLineEdit::textEdited, this, changed);
        editor = isbuttonrow(f.selecttype) ? withbutton(line) : line;
        break;
    }
    }
    editor->setProperty("aefield", index);
    editor->installEventFilter(this);
    // When the line edit sits inside a combo or next to a button, it is the widget that receives
    // the keys. It therefore needs the same index and the same filter as the outer editor.
    if (line && line != editor) {
        line->setProperty("aefield", index);
        line->installEventFilter(this);
    }
    if (line && f.maxtextwidth > 0)
        line->setMaxLength(f.maxtextwidth);
    return editor;
}

void Taddeditform::buildeditgrid()
{
    // Clearing the tree deletes its items and the editors set on them, so the pointers in frows
    // and feditors are replaced straight away. This runs at each show, and the new editors start
    // from the fields' Data.
    grid->clear();
    frows.assign(ffields.size(), nullptr);
    feditors.assign(ffields.size(), nullptr);
    for (int i = 0; i < fieldcount(); ++i) {
        taeditobject& f = *ffields[std::size_t(i)];
        if (!hasrow(f))
            continue;
        QTreeWidgetItem* parent = nullptr;
        // Only categories placed before this field are searched, so a category must be added ahead
        // of its children. A parentid that matches none puts the row at the top level. With two
        // categories of one caption, the first is used.
        if (!f.parentid.isEmpty())
            for (int c = 0; c < i && !parent; ++c)
                if (iscategory(*ffields[std::size_t(c)]) && ffields[std::size_t(c)]->caption == f.parentid)
                    parent = frows[std::size_t(c)];
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(grid);
        item->setText(0, f.caption);
        frows[std::size_t(i)] = item;
        if (iscategory(f)) {
            item->setFirstColumnSpanned(true);
            // Without the selectable flag a category cannot be picked as a row; it serves as a
            // heading.
            item->setFlags(Qt::ItemIsEnabled);
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
            continue;
        }
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        feditors[std::size_t(i)] = makeeditor(i);
        // The grid takes ownership of the editor here and deletes it together with the row.
        grid->setItemWidget(item, 1, feditors[std::size_t(i)]);
    }
    grid->expandAll();
    grid->setColumnWidth(0, std::max(fcaptionwidth, 40));
}

// Gives the rows in the order shown, without categories. This can differ from the order of the
// fields, because children are gathered under their category, so row navigation uses this list and
// not the field index.
QList<QTreeWidgetItem*> Taddeditform::visiblerows() const
{
    QList<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(grid); *it; ++it)
        if (fieldofitem(*it) >= 0 && !iscategory(*ffields[std::size_t(fieldofitem(*it))]))
            rows << *it;
    return rows;
}

int Taddeditform::fieldofitem(QTreeWidgetItem* item) const
{
    for (std::size_t i = 0; i < frows.size(); ++i)
        if (frows[i] == item && item)
            return int(i);
    return -1;
}

int Taddeditform::focusedfield() const
{
    QWidget* focus = QApplication::focusWidget();
    // The focus is often on an inner line edit, so the search climbs the parents until one carries
    // the index. With the focus on a button nothing is found and the grid's current row counts,
    // which lets OK still commit the row edited last.
    for (QWidget* w = focus; w && w != this; w = w->parentWidget())
        if (w->property("aefield").isValid())
            return w->property("aefield").toInt();
    return fieldofitem(grid->currentItem());
}

// Does nothing for an index that is out of range or has no row. Otherwise the current row and the
// keyboard focus move together, which focusedfield relies on.
void Taddeditform::focusfield(int index)
{
    if (index < 0 || std::size_t(index) >= frows.size() || !frows[std::size_t(index)])
        return;
    grid->setCurrentItem(frows[std::size_t(index)]);
    grid->scrollToItem(frows[std::size_t(index)]);
    if (QWidget* e = editorof(index))
        e->setFocus();
    else
        grid->setFocus();
}

// Gives the editor's value in the text form that Data uses: "True" or "False" for a check box, the
// packed number for a date or time. Without an editor or a field the result is empty.
QString Taddeditform::editorvalue(int index) const
{
    QWidget* e = editorof(index);
    const taeditobject* f = field(index);
    if (!e || !f)
        return QString();
    if (auto* combo = qobject_cast<QComboBox*>(e))
        return combo->isEditable() ? combo->currentText() : combo->currentText();
    if (auto* spin = qobject_cast<QSpinBox*>(e))
        return QString::number(spin->value());
    // Written with a fixed number of decimals: with nodecimal 2, a value of 2.5 becomes "2.50".
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(e))
        return QString::number(spin->value(), 'f', f->spinrecord.nodecimal);
    if (auto* check = qobject_cast<QCheckBox*>(e))
        return check->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
    if (auto* edit = qobject_cast<QDateTimeEdit*>(e))
        return QString::number(date2int(DateTimeToTDateTime(edit->dateTime())));
    if (auto* line = qobject_cast<QLineEdit*>(e))
        return line->text();
    // A row with a button has a plain box as its editor, and the text is in the line edit inside
    // it.
    if (auto* line = e->findChild<QLineEdit*>())
        return line->text();
    return QString();
}

void Taddeditform::seteditorvalue(int index, const QString& value)
{
    QWidget* e = editorof(index);
    if (!e)
        return;
    // With its signals blocked the editor does not report a change, so neither haschanged nor Data
    // is touched. Callers that want Data changed set it themselves.
    const QSignalBlocker block(e);
    if (auto* combo = qobject_cast<QComboBox*>(e)) {
        const int pos = combo->findText(value);
        if (combo->isEditable()) {
            QSignalBlocker b2(combo->lineEdit());
            combo->setCurrentIndex(pos);
            // The text comes after the index, because setting the index replaces the text, and for
            // a value not in the list it would leave it empty.
            combo->setEditText(value);
        } else if (pos >= 0) {
            combo->setCurrentIndex(pos);
        }
    } else if (auto* spin = qobject_cast<QSpinBox*>(e)) {
        spin->setValue(value.toInt());
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(e)) {
        dspin->setValue(value.toDouble());
    } else if (auto* check = qobject_cast<QCheckBox*>(e)) {
        check->setChecked(txt2bool(value));
    } else if (auto* edit = qobject_cast<QDateTimeEdit*>(e)) {
        bool ok = false;
        const std::uint32_t packed = value.toUInt(&ok);
        if (ok)
            edit->setDateTime(TDateTimeToDateTime(int2date(packed)));
    } else if (auto* line = qobject_cast<QLineEdit*>(e)) {
        line->setText(value);
    } else if (auto* inner = e->findChild<QLineEdit*>()) {
        const QSignalBlocker b2(inner);
        inner->setText(value);
    }
}

// A row that was never changed is left alone. This keeps the exact text of its Data: a spin box
// with two decimals shows "5" as "5.00", and reading that back would look like a change to
// okbtnClick.
void Taddeditform::commitrow(int index)
{
    taeditobject* f = field(index);
    if (!f || !f->haschanged || !editorof(index))
        return;
    f->Data = editorvalue(index);
    if (isdroprow(f->selecttype)) {
        f->dropindex = int(f->dropdownlist.indexOf(f->Data));
        // The hidden value follows the chosen entry. With dropvalues "10;20;30" and the second
        // entry, p is 1 and token 2 gives "20". If there are no values, or too few, the index
        // itself is stored, here "1". Typed text that matches no entry leaves hiddendata as it
        // was.
        if (f->selecttype == etdroplist && f->usehidden && f->dropindex >= 0) {
            const int p = f->dropindex;
            if (!f->dropvalues.isEmpty() && tokencount(f->dropvalues, QStringLiteral(";")) > p)
                f->hiddendata = tokenvalue(f->dropvalues, QStringLiteral(";"), p + 1);
            else
                f->hiddendata = QString::number(p);
        }
    }
}

void Taddeditform::updateeditdata(int index, const QString& newdata, bool)
{
    taeditobject* f = field(index);
    if (!f)
        return;
    f->Data = newdata;
    // Data and OldData are made equal, so the field counts as unchanged in the comparison that
    // okbtnClick makes.
    f->OldData = newdata;
    if (editorof(index) && editorvalue(index) != newdata) {
        seteditorvalue(index, newdata);
        refresheditgrid();
    }
}

// Replaces the value of the focused field, as the hint list does. OldData is kept, so unlike
// updateeditdata this can count as a change when OK is pressed.
void Taddeditform::reseteditdata(const QString& newdata)
{
    const int index = focusedfield();
    taeditobject* f = field(index);
    if (!f)
        return;
    f->Data = newdata;
    if (editorvalue(index) != newdata)
        seteditorvalue(index, newdata);
    refresheditgrid();
    focusfield(index);
}

void Taddeditform::clearallfields()
{
    for (int i = 0; i < fieldcount(); ++i) {
        taeditobject& f = *ffields[std::size_t(i)];
        if (iscategory(f))
            continue;
        // The field goes back to the value it was added with, which need not be empty. OldData
        // stays. Fields without an editor are reset too; seteditorvalue simply returns for them.
        f.Data = f.defaultdata;
        f.hiddendata = f.defaulthiddendata;
        seteditorvalue(i, f.Data);
    }
    refresheditgrid();
}

void Taddeditform::refresheditgrid()
{
    // Editors of this grid show their values at once; a repaint is enough.
    grid->viewport()->update();
}

void Taddeditform::DisplayInfoMessage(const QString& text)
{
    // The plain text is kept apart from the marked-up one. In the markup the text is escaped, so
    // that characters such as < appear as typed, and idx:0 names the icon that the constructor
    // added to messageimages.
    flastinfomessage = text;
    messagebox->addmessage(QStringLiteral("<br /><img src=\"idx:0\" align=\"middle\"/> <I>") + text.toHtmlEscaped()
                               + QStringLiteral(" </I>&nbsp;&nbsp;<br /><br />"),
                           QColor(Qt::black));
}

// ---- keys

bool Taddeditform::applykeyfilters(int index, QWidget* editor, QChar& key)
{
    // Decides about one typed character: false means that it must be dropped. A null key marks a
    // refusal. The order is capitals, password rule, character sets, then the caller's
    // userkeyevent, which sees the already changed key and may change or refuse it. A refused key
    // does not reach that callback.
    taeditobject* f = field(index);
    if (!f)
        return true;
    const ushort code = key.unicode();
    // Capitals and the character sets apply to codes 32 to 127. Control characters such as
    // Backspace, and letters such as é, pass them untouched.
    const bool tested = code >= 32 && code <= 127;
    auto has = [&](aautokeypressroutine r) { return (f->keyroutines & keyroutine(r)) != 0; };
    if (f->keyroutines) {
        if (has(akpcapitals) && tested) {
            auto* line = qobject_cast<QLineEdit*>(editor);
            const QString text = line ? line->text() : QString();
            const int caret = line ? line->cursorPosition() : 0;
            const bool allselected = line && !text.isEmpty() && line->selectedText() == text;
            // A letter starts a word in an empty text, at the beginning, when it will replace the
            // whole selected text, or after a space. Typing "s" after "john " gives "S".
            const bool startsword = text.isEmpty() || caret == 0 || allselected ||
                                    (caret > 0 && text.at(caret - 1) == QLatin1Char(' ')) ||
                                    (text.endsWith(QLatin1Char(' ')) && caret >= text.length());
            if (startsword)
                key = key.toUpper();
        }
        struct filter { aautokeypressroutine routine; const char* set; };
        static const filter filters[] = {
            {aksmsno, "+0123456789"},         {aknumericonly, "-0123456789"},
            {akfloatonly, "-.0123456789"},    {akposnumericonly, "0123456789"},
            {akblanknumericonly, " 0123456789"}, {akposfloatonly, ".0123456789"},
            {akhexnumberonly, "0123456789ABCDEFabcdef"}, {aktokennumbers, ";0123456789"},
        };
        // Tested without the 32 to 127 limit, since it is meant to catch codes from 128 up as well
        // as the space.
        if (has(akpassword) && !key.isNull() && (code == ' ' || code >= 128))
            key = QChar();
        // Each routine that is set must admit the character. With aknumericonly and
        // akposnumericonly both set, "-" passes the first and is refused by the second.
        for (const filter& flt : filters)
            if (has(flt.routine) && tested && !key.isNull() &&
                !admitted(QString::fromLatin1(flt.set), key))
                key = QChar();
    }
    if (f->userkeyevent && !key.isNull())
        f->userkeyevent(editor, key);
    return !key.isNull();
}

// Handles the keys that move between rows or act on one. True means that the key is used up; false
// lets the editor have it.
bool Taddeditform::handlegridkey(int index, QKeyEvent* event)
{
    taeditobject* f = field(index);
    if (!f)
        return false;
    // Other modifier bits are masked out, so that Enter on the numeric keypad, which carries a
    // keypad flag, counts as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    const QList<QTreeWidgetItem*> rows = visiblerows();
    const bool last = !rows.isEmpty() && rows.last() == frows[std::size_t(index)];
    const bool first = !rows.isEmpty() && rows.first() == frows[std::size_t(index)];
    // Moves by rows as displayed; a step beyond either end is ignored.
    auto nextrow = [&](int step) {
        const int pos = int(rows.indexOf(frows[std::size_t(index)])) + step;
        if (pos >= 0 && pos < rows.size())
            focusfield(fieldofitem(rows[pos]));
    };
    switch (event->key()) {
    case Qt::Key_Tab:
        // Tab leaves the grid from its last row for the OK button, and Shift+Tab from the first
        // row for Cancel. handleformkey leads back from the buttons, so the two together form a
        // ring.
        if (mods == Qt::NoModifier) {
            if (last)
                activeok()->setFocus();
            else
                nextrow(1);
            return true;
        }
        return false;
    case Qt::Key_Backtab:
        if (first)
            activecancel()->setFocus();
        else
            nextrow(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Ctrl+Enter moves to the OK button without pressing it.
        if (ctrl) {
            okbtn->setFocus();
            return true;
        }
        if (mods != Qt::NoModifier)
            return false;
        // With a single field, Enter confirms the dialog at once. The field is marked as changed
        // first, since commitrow would otherwise not read the editor.
        if (rows.size() == 1) {
            refresheditgrid();
            f->haschanged = true;
            commitrow(index);
            okbtnClick();
        } else if (last) {
            activeok()->setFocus();
        } else {
            nextrow(1);
        }
        return true;
    case Qt::Key_Escape:
        cancelbtnClick();
        return true;
    case Qt::Key_Space:
        if (ctrl && isbuttonrow(f->selecttype)) {
            runeditbutton(index);
            return true;
        }
        if (ctrl && isdroprow(f->selecttype)) {
            if (auto* combo = qobject_cast<QComboBox*>(editorof(index)))
                combo->showPopup();
            return true;
        }
        return false;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // On a spin box row, plain Up and Down change the row and not the number. With Ctrl held,
        // the key goes on to the spin box.
        if (!ctrl && f->selecttype == etspinedit) {
            nextrow(event->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        return false;
    case Qt::Key_I:
        if (ctrl && !f->hintdata.isEmpty()) {
            openhintlist(index);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Serves four kinds of watched objects: the drop strip, the editors with an "aefield" index, the
// push buttons, and the grid itself. What is not used here goes on to QDialog.
bool Taddeditform::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (watched == dndstrip) {
            switch (event->type()) {
            case QEvent::DragEnter:
                // Qt sends the moves and the drop only to a widget that accepted the drag when it
                // entered, so either handler is reason enough to accept.
                if (fondragoverevent || fondragdropevent)
                    static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
                return QDialog::eventFilter(watched, event);
            case QEvent::DragMove:
                if (fondragoverevent)
                    fondragoverevent(static_cast<QDragMoveEvent*>(event));
                return true;
            case QEvent::Drop:
                if (fondragdropevent)
                    fondragdropevent(static_cast<QDropEvent*>(event));
                return true;
            default:
                return QDialog::eventFilter(watched, event);
            }
        }
        if (event->type() != QEvent::KeyPress)
            return QDialog::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QVariant fieldprop = watched->property("aefield");
        if (fieldprop.isValid()) {
            const int index = fieldprop.toInt();
            // the combo's line edit and the combo both see the key: act once
            auto* widget = qobject_cast<QWidget*>(watched);
            if (qobject_cast<QComboBox*>(watched) && static_cast<QComboBox*>(watched)->isEditable())
                return QDialog::eventFilter(watched, event);
            if (handlegridkey(index, key))
                return true;
            const QString text = key->text();
            // Ordinary typing has exactly one character and no Ctrl. Longer or empty texts, as
            // from the arrow keys, skip the character filters.
            if (text.size() == 1 && (key->modifiers() & Qt::ControlModifier) == 0) {
                taeditobject* f = field(index);
                if (f && (f->keyroutines || f->userkeyevent)) {
                    QChar c = text.at(0);
                    const QChar original = c;
                    if (!applykeyfilters(index, widget, c))
                        return true;
                    // The key event still holds the original character, so a changed one, such as
                    // "A" for "a", is inserted by hand and the event is stopped. textEdited is the
                    // signal that makeeditor connects for plain line edits, so Data follows the
                    // new text.
                    if (c != original) {
                        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                            line->insert(QString(c));
                            emit line->textEdited(line->text());
                        }
                        return true;
                    }
                }
            } else if (text.size() == 1 && key->key() == Qt::Key_Space) {
                taeditobject* f = field(index);
                if (f && (isbuttonrow(f->selecttype) || isdroprow(f->selecttype)))
                    return true; // Ctrl+Space is swallowed on those rows
            }
            return QDialog::eventFilter(watched, event);
        }
        if (qobject_cast<QPushButton*>(watched)) {
            if (handleformkey(key))
                return true;
            return QDialog::eventFilter(watched, event);
        }
        // Reached when the grid itself has the focus: the current row then stands in for a focused
        // editor.
        if (watched == grid && !visiblerows().isEmpty()) {
            const int index = fieldofitem(grid->currentItem());
            if (index >= 0 && handlegridkey(index, key))
                return true;
        }
    } catch (const std::exception& e) {
        reporterror("editgridKeyDown", e);
        // A key whose handling failed counts as used and is not offered to the editor as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Handles keys for the dialog as a whole, for the buttons through the event filter and for unused
// keys through keyPressEvent. It goes by flastfocus, so Enter presses the button that was focused
// last. Tab from Cancel returns to the first row, and Shift+Tab from OK to the last.
bool Taddeditform::handleformkey(QKeyEvent* event)
{
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const QList<QTreeWidgetItem*> rows = visiblerows();
    const bool oklast = flastfocus == okbtn || flastfocus == dropokbtn;
    const bool cancellast = flastfocus == cancelbtn || flastfocus == dropcancelbtn;
    if (event->key() == Qt::Key_Tab && mods == Qt::NoModifier && cancellast && !rows.isEmpty()) {
        focusfield(fieldofitem(rows.first()));
        return true;
    }
    if (event->key() == Qt::Key_Backtab && oklast && !rows.isEmpty()) {
        focusfield(fieldofitem(rows.last()));
        return true;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier &&
        (cancellast || oklast)) {
        if (cancellast)
            cancelbtnClick();
        else
            okbtnClick();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        cancelbtnClick();
        return true;
    }
    return false;
}

void Taddeditform::keyPressEvent(QKeyEvent* event)
{
    try {
        if (handleformkey(event))
            return;
    } catch (const std::exception& e) {
        reporterror("FormKeyDown", e);
        // Returning here keeps QDialog from acting on a key that was already partly handled.
        return;
    }
    QDialog::keyPressEvent(event);
}

void Taddeditform::openhintlist(int index)
{
    taeditobject* f = field(index);
    if (!f)
        return;
    auto* panel = new QTreeWidget(this);
    panel->setWindowFlags(Qt::Popup);
    // Closing the popup also deletes it, so it needs no other owner to free it after use.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setColumnCount(2);
    panel->setHeaderHidden(true);
    panel->setRootIsDecorated(false);
    QString name;
    int namew = 0, valuew = 0;
    const QFontMetrics fm(panel->font());
    // hintdata is a run of tags, each holding "name;value". The loop ends when no further tag name
    // is returned.
    for (QString element = getfirstxmltag(f->hintdata, name); !name.isEmpty();
         element = getnextxmltag(f->hintdata, name)) {
        const QString hname = tokenvalue(element, QStringLiteral(";"), 1);
        const QString hvalue = tokenvalue(element, QStringLiteral(";"), 2);
        auto* item = new QTreeWidgetItem(panel, {hname, QStringLiteral(" ") + hvalue});
        // The shown text has a space in front for looks, so the bare value is stored with the item
        // for take to read.
        item->setData(0, Qt::UserRole, hvalue);
        namew = std::max(namew, fm.horizontalAdvance(hname));
        valuew = std::max(valuew, fm.horizontalAdvance(QStringLiteral(" ") + hvalue));
    }
    const int count = panel->topLevelItemCount();
    // Without entries the popup is deleted before it was ever shown; closing it would be the usual
    // way.
    if (count == 0) {
        delete panel;
        return;
    }
    panel->setColumnWidth(0, namew + 8);
    const int itemheight = panel->sizeHintForRow(0) > 0 ? panel->sizeHintForRow(0) : fm.height() + 4;
    // Three hints with rows of 20 pixels give a height of 66.
    panel->resize(namew + valuew + 20, itemheight * count + 6);
    panel->setCurrentItem(panel->topLevelItem(0));
    QWidget* cell = editorof(index) ? editorof(index) : grid;
    panel->move(cell->mapToGlobal(QPoint(0, 0)));
    auto take = [this, panel] {
        if (QTreeWidgetItem* item = panel->currentItem()) {
            // The value is copied before the popup is closed, because closing leads to its
            // deletion and the item goes with it.
            const QString value = item->data(0, Qt::UserRole).toString().trimmed();
            panel->close();
            reseteditdata(value);
        }
    };
    connect(panel, &QTreeWidget::itemDoubleClicked, this, take);
    connect(panel, &QTreeWidget::itemActivated, this, take);
    panel->setObjectName(QStringLiteral("hintlist"));
    panel->show();
    panel->setFocus();
}

void Taddeditform::runeditbutton(int index)
{
    try {
        taeditobject* f = field(index);
        if (!f)
            return;
        if (f->selecttype == etfolder) {
            Tfolderselect picker(this);
            QString start = f->Data;
            // A trailing separator is cut off: "/home/data/" becomes "/home/data". The picker
            // opens there only if the folder exists.
            if (start.endsWith(QLatin1Char('\\')) || start.endsWith(QLatin1Char('/')))
                start.chop(1);
            if (!f->Data.isEmpty() && QDir(start).exists())
                picker.resultpath = start;
            if (picker.exec() == QDialog::Accepted) {
                f->Data = picker.resultpath;
                seteditorvalue(index, f->Data);
            }
        } else if (f->editproc) {
            // The callback gets the cell's place relative to the grid's viewport and its width, so
            // that it can put something of its own over the cell. It edits the field directly, and
            // the editor is then filled from Data.
            QWidget* cell = editorof(index);
            const QPoint at = cell ? cell->mapTo(grid->viewport(), QPoint(0, 0)) : QPoint();
            f->editproc(this, f, at, cell ? cell->width() : 0);
            seteditorvalue(index, f->Data);
        }
        refresheditgrid();
        focusfield(index);
    } catch (const std::exception& e) {
        reporterror("editgridEditButtonClick", e);
    }
}

// ---- size, show, OK, Cancel

void Taddeditform::sizeandplace()
{
    // Needs the rows that buildeditgrid made, and the widths gathered while fields were added. An
    // owner that is a window is measured with its frame; a child widget is measured on the screen,
    // shifted by fposdiff.
    QWidget* owner = parentWidget();
    QRect ownerrect;
    if (owner && owner->isWindow())
        ownerrect = owner->frameGeometry();
    else if (owner)
        ownerrect = QRect(owner->mapToGlobal(QPoint(0, 0)) + fposdiff, owner->size());
    const QList<QTreeWidgetItem*> all = [&] {
        QList<QTreeWidgetItem*> r;
        for (QTreeWidgetItemIterator it(grid); *it; ++it)
            r << *it;
        return r;
    }();
    // At most fmaxrows rows, categories included, count towards the height; the rest are reached
    // by scrolling.
    const int shown = std::min(int(all.size()), fmaxrows);
    int rowsheight = 0;
    for (int i = 0; i < shown; ++i) {
        const QRect r = grid->visualItemRect(all[i]);
        int h = r.height();
        // An editor may need more height than the row has been given so far, so the larger of the
        // two counts. A row without a height yet is taken as 22 pixels.
        if (QWidget* e = grid->itemWidget(all[i], 1))
            h = std::max(h, e->sizeHint().height());
        rowsheight += h > 0 ? h : 22;
    }
    const int clientheight = rowsheight + buttonpages->height() + 2 + 2 * grid->frameWidth() +
                             (dndstrip->isVisible() ? dndstrip->sizeHint().height() : 0);
    const bool allshown = shown == all.size();
    // A caption width of 130, a value width of 90 and no window frame give 275, which is raised to
    // 300 below. If rows are left over, the width of a scroll bar is added.
    int clientwidth = fcaptionwidth + fvaluewidth + 2 * frameGeometry().width() - 2 * width() + 55;
    if (!allshown)
        clientwidth += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    clientwidth = std::max(clientwidth, 300);
    // When all rows fit, minimum and maximum are equal and the height is fixed. Otherwise the user
    // can pull the window taller to see more rows.
    setMinimumHeight(clientheight);
    setMaximumHeight(allshown ? clientheight : QWIDGETSIZE_MAX);
    setMinimumWidth(fcaptionwidth + kminvaluewidth + 10);
    resize(std::max(clientwidth, minimumWidth()), clientheight);
    grid->setVerticalScrollBarPolicy(allshown ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    grid->setColumnWidth(0, fcaptionwidth);
    // The forced point is where the bottom left corner goes: with y 500, a height of 200 and a
    // frame of 30, the top is at 270. The resize above has to come first, since the height enters
    // into this.
    if (fforcedposition) {
        const int frame = frameGeometry().height() - height();
        move(fforcedpos.x(), fforcedpos.y() - height() - frame);
    } else if (!ownerrect.isNull()) {
        // The frame's size may still be smaller than the new size at this point, so the larger of
        // both is used for centring.
        const QRect win(QPoint(0, 0), frameGeometry().size().expandedTo(size()));
        move(centerscreenrects(win, ownerrect, fclickposactive, fclickpos));
    }
}

void Taddeditform::showEvent(QShowEvent* event)
{
    try {
        // Building comes first: sizing measures the rows, and setting the focus needs the editors.
        buildeditgrid();
        sizeandplace();
        okbtn->setFocus();
        const QList<QTreeWidgetItem*> rows = visiblerows();
        if (!rows.isEmpty())
            focusfield(fieldofitem(rows.first()));
        else
            grid->setFocus();
        // A zero timer puts the request off until the event loop runs again, after this show event
        // has finished. It is tied to the form and does not fire if the form is gone.
        if (ffunctiontype == efuncreqedit)
            QTimer::singleShot(0, this, [this] { requestremotecurrentdata(); });
    } catch (const std::exception& e) {
        reporterror("FormShow", e);
    }
    QDialog::showEvent(event);
}

void Taddeditform::okbtnClick()
{
    try {
        const int focused = focusedfield();
        // The row in use is committed once more; the others were committed as they changed.
        if (focused >= 0)
            commitrow(focused);
        // The resend that answers the server's question carries values the
        // question made equal to the stored ones: it is never "unchanged".
        if (ffunctiontype == efuncedit && !fskipnochangecheck && !forcedupdate) {
            // Data is compared with OldData as text, in all fields except categories, so fields
            // without a row count too. With no difference the dialog closes as rejected, before
            // validation and before any callback.
            bool changed = false;
            for (const auto& f : ffields)
                if (!iscategory(*f) && f->Data != f->OldData)
                    changed = true;
            if (!changed) {
                done(QDialog::Rejected);
                return;
            }
        }
        // The validator returns the index of the field to correct, or a negative number when all
        // is well. A rejected field gets the focus, and its errormsg is shown if it has one.
        const int invalid = fvalidateproc ? fvalidateproc(this) : -1;
        if (invalid >= 0) {
            if (taeditobject* f = field(invalid); f && !f->errormsg.isEmpty())
                DisplayInfoMessage(f->errormsg);
            focusfield(invalid);
            return;
        }
        // Returning false keeps the dialog open without a message from here.
        if (fokclickfunc && !fokclickfunc(this))
            return;
        // The save is sent and the dialog is not closed here; the local cases below end it
        // themselves.
        if (ffunctiontype == efuncreqedit || !flocaladdedit) {
            sendsave();
            return;
        }
        if (!flocalmultiaddproc) {
            done(QDialog::Accepted);
            return;
        }
        // A negative result means that the record was added; any other result is the index of the
        // field that needs attention, and the dialog stays open there.
        const int result = flocalmultiaddproc(this);
        const QList<QTreeWidgetItem*> rows = visiblerows();
        if (result < 0) {
            fchangesmade = true;
            // The dialog stays open for another record only if the box is both shown and ticked.
            // It is hidden outside add mode, where a tick left over must not count.
            if (!continueadd->isVisible() || !continueadd->isChecked()) {
                done(QDialog::Accepted);
                return;
            }
            // Without this flag the values just added stay in the editors as a start for the next
            // record.
            if (fclearallafteradd)
                clearallfields();
            oktoclose = false;
            if (!rows.isEmpty())
                focusfield(fieldofitem(rows.first()));
        } else {
            oktoclose = false;
            focusfield(result);
        }
    } catch (const std::exception& e) {
        reporterror("okbtnClick", e);
    }
}

void Taddeditform::cancelbtnClick() { done(QDialog::Rejected); }

void Taddeditform::closeEvent(QCloseEvent* event)
{
    // Qt sets this attribute when a widget is disabled by name and not through its parent. A
    // disabled Cancel button thus works as a lock that keeps the window from being closed, until
    // the destructor sets fstopping.
    if (cancelbtn->testAttribute(Qt::WA_ForceDisabled) && !fstopping) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Taddeditform::done(int result)
{
    // The same lock as in closeEvent, but for a rejection only: an accepted result still closes
    // the form.
    if (cancelbtn->testAttribute(Qt::WA_ForceDisabled) && result == QDialog::Rejected && !fstopping)
        return;
    QDialog::done(result);
    // The form frees itself after closing unless fmanualclose is set, so a caller must not keep
    // using its pointer. The deletion is deferred because done is called from the form's own
    // methods, such as okbtnClick, which are still running.
    if (!fmanualclose)
        deleteLater();
}
