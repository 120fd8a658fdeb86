/*
 * A dialog that edits the directory shortcut list as a read-only two-column grid of description
 * and path. The grid is filled by setRows and read back by rows(). Add and Edit open one reused
 * TNewDirectory with open(); m_mode, set just before, tells NewDirectoryAccepted whether to
 * overwrite the current row or append a new one. Save writes the grid through the station's store
 * and has the main window reload its shortcuts. Cancel reloads them only if a row was moved, and
 * m_reordered carries that between the arrow handlers and reject.
 */
#include "TDirectories.h"

#include "TNewDirectory.h"
#include "TPunch_d.h"
#include "UpDownButtons.h"
#include "WindowDialogs.h"
#include "station/Station.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvane {

TDirectories::TDirectories(TPunch_d &window) : QDialog(&window), m_window(window)
{
    setObjectName(QStringLiteral("DirectoriesDialog"));
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    m_label = new QLabel(QStringLiteral("These Directories show in the Directory Shortcut Dropdown"), this);
    outer->addWidget(m_label);
    auto *middle = new QHBoxLayout;
    Grid = new QTableWidget(0, 2, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; every change goes through TNewDirectory so both columns are
    // set together.
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->resizeSection(0, 150);
    Grid->horizontalHeader()->resizeSection(1, 319);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Tab moves focus out of the grid to the buttons instead of from cell to cell.
    Grid->setTabKeyNavigation(false);
    middle->addWidget(Grid, 1);
    QVBoxLayout *arrows = makeUpDownButtons(this, UpButton, DownButton);
    middle->addLayout(arrows);
    outer->addLayout(middle, 1);
    auto *buttons = new QHBoxLayout;
    AddButton = new QPushButton(this);
    EditButton = new QPushButton(this);
    RemoveButton = new QPushButton(this);
    SaveButton = new QPushButton(this);
    CancelButton = new QPushButton(this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    EditButton->setObjectName(QStringLiteral("EditButton"));
    RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Save is left out because it is the default button: Enter anywhere in the dialog saves.
    for (QPushButton *b : {AddButton, EditButton, RemoveButton, CancelButton})
        b->setAutoDefault(false);
    SaveButton->setDefault(true);
    buttons->addWidget(AddButton);
    buttons->addWidget(EditButton);
    buttons->addWidget(RemoveButton);
    buttons->addStretch(1);
    buttons->addWidget(SaveButton);
    buttons->addWidget(CancelButton);
    outer->addLayout(buttons);

    connect(AddButton, &QPushButton::clicked, this, &TDirectories::AddButtonClick);
    connect(EditButton, &QPushButton::clicked, this, &TDirectories::EditButtonClick);
    connect(RemoveButton, &QPushButton::clicked, this, &TDirectories::RemoveButtonClick);
    connect(SaveButton, &QPushButton::clicked, this, &TDirectories::SaveButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TDirectories::reject);
    connect(UpButton, &QToolButton::clicked, this, &TDirectories::UpButtonClick);
    connect(DownButton, &QToolButton::clicked, this, &TDirectories::DownButtonClick);
    // The row and column of the double-click are dropped; Edit works from the current row.
    connect(Grid, &QTableWidget::cellDoubleClicked, this, &TDirectories::EditButtonClick);

    // Made once and reused for every Add and Edit; its accepted signal is the only way a change
    // reaches the grid.
    m_newDirectory = new TNewDirectory(window, this);
    connect(m_newDirectory, &QDialog::accepted, this, &TDirectories::NewDirectoryAccepted);

    set_directories_language();
    resize(560, 320);
}

void TDirectories::set_directories_language()
{
    const Station &s = m_window.station();
    setWindowTitle(s.tr(T_DIRECTORIES));
    Grid->setHorizontalHeaderLabels({s.tr(T_DESCRIPTION), s.tr(T_PATH)});
    AddButton->setText(TPunch_d::withMnemonic(s.tr(T_ADD)));
    EditButton->setText(TPunch_d::withMnemonic(s.tr(T_EDIT)));
    RemoveButton->setText(TPunch_d::withMnemonic(s.tr(T_REMOVE)));
    CancelButton->setText(TPunch_d::withMnemonic(s.tr(T_CANCEL)));
    SaveButton->setText(TPunch_d::withMnemonic(s.tr(T_SAVE)));
}

void TDirectories::setRow(int row, const DirShortcut &s)
{
    Grid->setItem(row, 0, new QTableWidgetItem(s.description));
    Grid->setItem(row, 1, new QTableWidgetItem(s.path));
}

void TDirectories::setRows(const QList<DirShortcut> &rows)
{
    // Dropping to zero rows first discards every old item before the new count is set, so no cell
    // from the previous fill survives.
    Grid->setRowCount(0);
    Grid->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        setRow(i, rows[i]);
}

QList<DirShortcut> TDirectories::rows() const
{
    QList<DirShortcut> out;
    for (int i = 0; i < Grid->rowCount(); ++i) {
        const QTableWidgetItem *d = Grid->item(i, 0);
        const QTableWidgetItem *p = Grid->item(i, 1);
        // A row without items, such as one just inserted, reads as empty strings.
        out.append({d ? d->text() : QString(), p ? p->text() : QString()});
    }
    return out;
}

void TDirectories::AddButtonClick()
{
    m_mode = Mode::Add;
    m_newDirectory->setDescription(QString());
    m_newDirectory->setWindowTitle(QStringLiteral("Add Shortcut"));
    // open() returns at once; the result arrives later through the accepted signal.
    m_newDirectory->open();
}

void TDirectories::EditButtonClick()
{
    const int row = Grid->currentRow();
    // The current row can exist while nothing is selected, so both are checked; Edit with no
    // selection does nothing.
    if (row < 0 || !Grid->selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    m_mode = Mode::Edit;
    const DirShortcut s = rows().at(row);
    m_newDirectory->setDescription(s.description);
    m_newDirectory->setPath(s.path);
    m_newDirectory->setWindowTitle(QStringLiteral("Edit Shortcut"));
    m_newDirectory->open();
}

void TDirectories::NewDirectoryAccepted()
{
    const DirShortcut s{m_newDirectory->description(), m_newDirectory->path()};
    const int row = Grid->currentRow();
    // Add, or an Edit whose current row is gone, appends: with 3 rows the new one becomes row 3
    // and is selected.
    if (m_mode == Mode::Edit && row >= 0) {
        setRow(row, s);
        return;
    }
    Grid->insertRow(Grid->rowCount());
    setRow(Grid->rowCount() - 1, s);
    Grid->selectRow(Grid->rowCount() - 1);
}

void TDirectories::RemoveButtonClick()
{
    const int row = Grid->currentRow();
    if (row >= 0 && Grid->selectionModel()->isRowSelected(row, QModelIndex()))
        Grid->removeRow(row);
}

// Both rows are read from a snapshot before either is overwritten, so the swap loses neither;
// moving row 2 to 1 writes old row 2 into 1 and old row 1 into 2, then selects row 1.
void TDirectories::moveRow(int from, int to)
{
    const QList<DirShortcut> all = rows();
    setRow(to, all[from]);
    setRow(from, all[to]);
    Grid->selectRow(to);
}

void TDirectories::UpButtonClick()
{
    const int row = Grid->currentRow();
    // Row 0 cannot go up, and a row with an empty description stays where it is.
    if (row >= 1 && !rows().at(row).description.isEmpty())
        moveRow(row, row - 1);
    // Set on every click, whether or not a row moved, so a later Cancel reloads from the file.
    m_reordered = true;
}

void TDirectories::DownButtonClick()
{
    const int row = Grid->currentRow();
    // The last row cannot go down; the same empty-description rule as Up applies.
    if (row >= 0 && row < Grid->rowCount() - 1 && !rows().at(row).description.isEmpty())
        moveRow(row, row + 1);
    m_reordered = true;
}

void TDirectories::SaveButtonClick()
{
    QString error;
    // On a failed write the error is shown and the dialog stays open with the grid untouched.
    if (!m_window.station().store().writeShortcuts(rows(), &error)) {
        m_window.windowDialogs().message(this, m_window.station().tr(T_SHORTCUTS_NOT_SAVED), error, 0);
        return;
    }
    m_reordered = false;
    // The grid now matches the file, so the flag is cleared before the main window refills its
    // dropdown and the grid from the file.
    m_window.LoadDirectories();
    accept();
}

void TDirectories::reject()
{
    // Only a move is undone here, by reloading the file; the reload also replaces any other
    // unsaved grid edits.
    if (m_reordered) {
        m_window.LoadDirectories();
        m_reordered = false;
    }
    QDialog::reject();
}

} // namespace norvane
