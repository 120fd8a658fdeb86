/*
 * A modal dialog that adds, deletes, renames and reorders the machine profiles. Each edit goes to
 * the station's ProfileStore, whose MachineEdit result is passed through refused(), which shows
 * any message; only on success is the change copied into the list and into the main window. Add
 * and Delete close the dialog on success; Rename keeps it open. Moves only rearrange the list and
 * set m_reordered, and done() writes the new order once, on any close. showEvent rebuilds the list
 * from the window's names each time the dialog appears.
 */
#include "TMachines.h"

#include "TPunch_d.h"
#include "UpDownButtons.h"
#include "WindowDialogs.h"
#include "station/Station.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace norvane {

TMachines::TMachines(TPunch_d &window) : QDialog(&window), m_window(window)
{
    setObjectName(QStringLiteral("MachinesDialog"));
    setModal(true);
    auto *outer = new QHBoxLayout(this);

    auto *left = new QVBoxLayout;
    m_formatsLabel = new QLabel(this);
    MachineList = new QListWidget(this);
    MachineList->setObjectName(QStringLiteral("MachineList"));
    // The label's mnemonic moves focus to the list.
    m_formatsLabel->setBuddy(MachineList);
    left->addWidget(m_formatsLabel);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(MachineList, 1);
    QVBoxLayout *arrows = makeUpDownButtons(this, UpButton, DownButton);
    listRow->addLayout(arrows);
    left->addLayout(listRow, 1);
    outer->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    m_addGroup = new QGroupBox(this);
    auto *al = new QHBoxLayout(m_addGroup);
    AddNameEdit = new QLineEdit(m_addGroup);
    AddNameEdit->setObjectName(QStringLiteral("AddNameEdit"));
    AddButton = new QPushButton(m_addGroup);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    // As the default button, Add is pressed by Enter anywhere its box or another focus does not
    // take it; the other buttons have auto-default off so focus never steals Enter from it.
    AddButton->setDefault(true);
    al->addWidget(AddNameEdit, 1);
    al->addWidget(AddButton);
    right->addWidget(m_addGroup);
    m_deleteGroup = new QGroupBox(this);
    auto *dl = new QHBoxLayout(m_deleteGroup);
    DeleteButton = new QPushButton(m_deleteGroup);
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    DeleteButton->setAutoDefault(false);
    dl->addWidget(DeleteButton);
    dl->addStretch(1);
    right->addWidget(m_deleteGroup);
    m_editGroup = new QGroupBox(this);
    auto *el = new QHBoxLayout(m_editGroup);
    EditNameEdit = new QLineEdit(m_editGroup);
    EditNameEdit->setObjectName(QStringLiteral("EditNameEdit"));
    RenameButton = new QPushButton(QStringLiteral("&Rename"), m_editGroup);
    RenameButton->setObjectName(QStringLiteral("RenameButton"));
    RenameButton->setAutoDefault(false);
    el->addWidget(EditNameEdit, 1);
    el->addWidget(RenameButton);
    right->addWidget(m_editGroup);
    right->addStretch(1);
    CloseButton = new QPushButton(this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CloseButton->setAutoDefault(false);
    right->addWidget(CloseButton, 0, Qt::AlignRight);
    outer->addLayout(right, 1);

    // Enter in the name boxes means the button beside them.
    connect(AddNameEdit, &QLineEdit::returnPressed, this, &TMachines::AddButtonClick);
    connect(EditNameEdit, &QLineEdit::returnPressed, this, &TMachines::RenameButtonClick);
    connect(AddButton, &QPushButton::clicked, this, &TMachines::AddButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TMachines::DeleteButtonClick);
    connect(RenameButton, &QPushButton::clicked, this, &TMachines::RenameButtonClick);
    connect(UpButton, &QToolButton::clicked, this, &TMachines::UpButtonClick);
    connect(DownButton, &QToolButton::clicked, this, &TMachines::DownButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    // Choosing a machine puts its name in the rename box, ready to edit; a cleared list clears the
    // box too.
    connect(MachineList, &QListWidget::currentTextChanged, EditNameEdit, &QLineEdit::setText);

    set_machines_language();
    resize(480, 300);
}

void TMachines::set_machines_language()
{
    const Station &s = m_window.station();
    setWindowTitle(s.tr(T_MACHINES));
    m_formatsLabel->setText(s.tr(T_MACHINE_FORMATS));
    m_addGroup->setTitle(s.tr(T_ADD_MACHINE_NAME));
    AddButton->setText(TPunch_d::withMnemonic(s.tr(T_ADD)));
    m_deleteGroup->setTitle(s.tr(T_DELETE_MACHINE));
    DeleteButton->setText(TPunch_d::withMnemonic(s.tr(T_DELETE)));
    m_editGroup->setTitle(s.tr(T_EDIT_NAME));
    CloseButton->setText(TPunch_d::withMnemonic(s.tr(T_CLOSE)));
}

void TMachines::showEvent(QShowEvent *event)
{
    // Each showing starts fresh from the window's names, and a move left from an earlier showing
    // is forgotten.
    AddNameEdit->clear();
    MachineList->clear();
    MachineList->addItems(m_window.machineNames());
    EditNameEdit->clear();
    m_reordered = false;
    AddNameEdit->setFocus();
    QDialog::showEvent(event);
}

QString TMachines::selectedName() const
{
    const QListWidgetItem *item = MachineList->currentItem();
    // A current item that is not selected counts as no selection, so the actions below see an
    // empty name.
    return item && item->isSelected() ? item->text() : QString();
}

bool TMachines::refused(int edit, const QString &error)
{
    const Station &s = m_window.station();
    // Returns true when the store refused the edit, after telling the user why. NameEmpty and Done
    // return false silently. A value outside the enum also counts as refused, without a message.
    switch (MachineEdit(edit)) {
    case MachineEdit::Done:
    case MachineEdit::NameEmpty: return false;
    case MachineEdit::NameExists:
        m_window.windowDialogs().message(this, s.tr(T_MACHINE_NAME_EXISTS), QString(), 0);
        return true;
    case MachineEdit::NameNotAllowed:
        m_window.windowDialogs().message(this, s.tr(T_MACHINE_NAME_NOT_ALLOWED), QString(), 0);
        return true;
    case MachineEdit::NoSuchMachine:
    case MachineEdit::WriteFailed:
        m_window.windowDialogs().message(this, s.tr(T_MACHINES_NOT_SAVED), error, 0);
        return true;
    }
    return true;
}

void TMachines::AddButtonClick()
{
    // An empty name after ProfileStore::machineName closes the dialog without touching the store.
    const QString name = ProfileStore::machineName(AddNameEdit->text());
    if (name.isEmpty()) {
        accept();
        return;
    }
    QString error;
    const MachineEdit r = m_window.station().store().addMachine(name, selectedName(), &error);
    // On refusal the dialog stays open with the typed name selected for retyping.
    if (refused(int(r), error)) {
        AddNameEdit->setFocus();
        AddNameEdit->selectAll();
        return;
    }
    // The new machine goes to the end of this list and to the window before the dialog closes.
    MachineList->addItem(name);
    m_window.addMachineItem(name);
    AddNameEdit->clear();
    accept();
}

void TMachines::DeleteButtonClick()
{
    const QString name = selectedName();
    // Delete with no selected machine just closes the dialog.
    if (name.isEmpty()) {
        accept();
        return;
    }
    QString error;
    const MachineEdit r = m_window.station().store().deleteMachine(name, &error);
    if (refused(int(r), error))
        return;
    // takeItem hands the item over without freeing it, so it is deleted here.
    delete MachineList->takeItem(MachineList->currentRow());
    if (MachineList->count() > 0)
        MachineList->setCurrentRow(0);
    AddNameEdit->clear();
    EditNameEdit->clear();
    m_window.machineDeleted();
    accept();
}

void TMachines::RenameButtonClick()
{
    const QString from = selectedName();
    const QString to = ProfileStore::machineName(EditNameEdit->text());
    // Rename with no selected machine or an empty new name does nothing and leaves the dialog
    // open.
    if (to.isEmpty() || from.isEmpty())
        return;
    QString error;
    const MachineEdit r = m_window.station().store().renameMachine(from, to, &error);
    if (refused(int(r), error))
        return;
    // The current item exists here, because selectedName returned a name for it.
    MachineList->currentItem()->setText(to);
    m_window.machineRenamed(from, to);
}

void TMachines::move(int by)
{
    const int row = MachineList->currentRow();
    const int to = row + by;
    // Needs a selected current item and a target inside the list: with 4 items, row 2 moved by +1
    // goes to 3, while row 0 moved by -1 gives -1 and nothing happens.
    if (row < 0 || !MachineList->currentItem()->isSelected() || to < 0 || to >= MachineList->count())
        return;
    QListWidgetItem *item = MachineList->takeItem(row);
    MachineList->insertItem(to, item);
    // The moved item stays current, so repeated clicks keep moving the same machine.
    MachineList->setCurrentRow(to);
    m_reordered = true;
}

void TMachines::UpButtonClick() { move(-1); }

void TMachines::DownButtonClick() { move(1); }

// accept and reject both end here, so a new order is written whichever way the dialog closes, Add
// and Delete included.
void TMachines::done(int result)
{
    if (m_reordered) {
        QStringList order;
        for (int i = 0; i < MachineList->count(); ++i)
            order.append(MachineList->item(i)->text());
        QString error;
        const MachineEdit r = m_window.station().store().reorderMachines(order, &error);
        // The window's list follows only a written order; on failure the message is shown and the
        // dialog still closes.
        if (r == MachineEdit::Done)
            m_window.setMachineList(order);
        else
            refused(int(r), error);
    }
    // Cleared so a second done call does not write the order again.
    m_reordered = false;
    QDialog::done(result);
}

} // namespace norvane
