#pragma once
// The folder picker: a modal folder tree with a New Folder button.

#include <QDialog>

class QFileSystemModel;
class QTreeView;
class QToolButton;

class Tfolderselect : public QDialog
{
public:
    explicit Tfolderselect(QWidget* owner);

    // The chosen folder; set before showing to start there.
    QString resultpath;
    // Creates "New Folder" (or "New Folder (n)") in the selected folder and
    // selects it; failures are ignored. Returns the new path or "".
    QString newfolder();
    void selectpath(const QString& path);

    QTreeView* tree = nullptr;
    QToolButton* newfolderbtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QFileSystemModel* fmodel = nullptr;
};
