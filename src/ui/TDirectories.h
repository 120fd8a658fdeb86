// TDirectories: Settings > Directory Shortcuts. The shortcuts of the section Dirs of DNC.ini in a
// grid (description, folder), shared by every machine. Add and Edit go through TNewDirectory,
// Remove takes the row away, the arrows move a row. Save writes the grid as Dir1 .. DirN and
// refills the main window's shortcut dropdown; Cancel after a move puts the grid back as the
// file has it, while other unsaved edits stay in the grid until the next Save or reload.
#pragma once

#include "config/ProfileStore.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace norvane {

class TNewDirectory;
class TPunch_d;

class TDirectories : public QDialog
{
    Q_OBJECT
public:
    explicit TDirectories(TPunch_d &window);

    void set_directories_language();
    // The grid as the main window's LoadDirectories read it from the file.
    void setRows(const QList<DirShortcut> &rows);
    QList<DirShortcut> rows() const;
    TNewDirectory *newDirectory() const { return m_newDirectory; }
    bool reordered() const { return m_reordered; }

public Q_SLOTS:
    void AddButtonClick();
    void EditButtonClick();
    void RemoveButtonClick();
    void UpButtonClick();
    void DownButtonClick();
    void SaveButtonClick();
    void reject() override;

private:
    enum class Mode { Add, Edit };
    void NewDirectoryAccepted();
    void setRow(int row, const DirShortcut &s);
    void moveRow(int from, int to);

    TPunch_d &m_window;
    TNewDirectory *m_newDirectory;
    QLabel *m_label;
    QTableWidget *Grid;
    QToolButton *UpButton, *DownButton;
    QPushButton *AddButton, *EditButton, *RemoveButton, *SaveButton, *CancelButton;
    Mode m_mode = Mode::Add;
    bool m_reordered = false;
};

} // namespace norvane
