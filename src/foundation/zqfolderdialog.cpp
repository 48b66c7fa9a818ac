/*
 * Builds a dialog with a directory tree, in which the user picks, creates, renames or drags
 * folders on the real file system. The chosen folder lives in resultpath: a change of the current
 * tree row writes it, and selectpath writes it and moves the tree along. The caller sets it before
 * showing, showEvent then selects it if it exists, and the caller reads it after the dialog
 * closes.
 */
#include "foundation/zqfolderdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

Tfolderselect::Tfolderselect(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , resultpath(QStringLiteral("c:\\"))
{
    setWindowTitle(QStringLiteral("Folder Selection"));
    setSizeGripEnabled(true);
    fmodel = new QFileSystemModel(this);
    fmodel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    // A writable model is what lets the edit triggers and the drag and drop set below rename and
    // move folders on disk.
    fmodel->setReadOnly(false);
    fmodel->setRootPath(QDir::rootPath());
    tree = new QTreeView(this);
    tree->setModel(fmodel);
    for (int c = 1; c < fmodel->columnCount(); ++c)
        tree->hideColumn(c);
    tree->header()->hide();
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    newfolderbtn = new QToolButton(this);
    newfolderbtn->setText(QStringLiteral("New Folder"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(newfolderbtn, &QToolButton::clicked, this, [this] { newfolder(); });
    // Must follow setModel, which gives the tree a new selection model; a connection to the
    // earlier one would miss the changes.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (index.isValid())
            resultpath = fmodel->filePath(index);
    });
    auto* strip = new QHBoxLayout;
    strip->addWidget(newfolderbtn);
    strip->addStretch();
    strip->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    layout->addLayout(strip);
    resize(320, 400);
    if (owner)
        move(owner->window()->frameGeometry().center() - rect().center());
}

void Tfolderselect::selectpath(const QString& path)
{
    const QModelIndex index = fmodel->index(path);
    if (index.isValid()) {
        tree->setCurrentIndex(index);
        tree->scrollTo(index);
    }
    // Comes last because setCurrentIndex has already stored the model's form of the path; this
    // keeps the caller's text, also for a path the model does not find.
    resultpath = path;
}

void Tfolderselect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QDir(resultpath).exists())
        selectpath(resultpath);
}

QString Tfolderselect::newfolder()
{
    try {
        const QString base = QDir::fromNativeSeparators(resultpath);
        QDir parent(base);
        if (!parent.exists())
            return QString();
        QString name = QStringLiteral("New Folder");
        // If "New Folder" and "New Folder (2)" exist, the loop stops at "New Folder (3)".
        for (int n = 2; parent.exists(name); ++n)
            name = QStringLiteral("New Folder (%1)").arg(n);
        if (!parent.mkdir(name))
            return QString();
        const QString created = parent.filePath(name);
        selectpath(created);
        tree->setFocus();
        return created;
    } catch (...) {
        return QString();
    }
}
