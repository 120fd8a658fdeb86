// TPunch_d as the automation objects' host: the machine drop-down, the status line, the file
// name box and the window itself, for the bus objects of src/automation.
#include "TPunch_d.h"

#include "station/Station.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace norvane {

QStringList TPunch_d::machineList() const
{
    QStringList names;
    for (int i = 0; i < MachineDropdown->count(); ++i)
        names.append(MachineDropdown->itemText(i));
    return names;
}

void TPunch_d::setMachineList(const QStringList &names)
{
    // The active machine (else the one shown) stays chosen when the new list has it; no switch
    // happens either way. The machines dialog's reorder and the automation object's list both
    // come here.
    const QString current = MachineDropdown->currentText();
    MachineDropdown->clear();
    MachineDropdown->addItems(names);
    MachineDropdown->setMaxVisibleItems(names.size() <= 20 ? int(names.size()) + 1 : 20);
    int index = MachineDropdown->findText(m_station->machineName(), Qt::MatchFixedString);
    if (index < 0)
        index = MachineDropdown->findText(current, Qt::MatchExactly);
    MachineDropdown->setCurrentIndex(index);
}

QString TPunch_d::machineText() const { return MachineDropdown->currentText(); }

bool TPunch_d::chooseListedMachine(const QString &name)
{
    int index = MachineDropdown->findText(name, Qt::MatchExactly);
    if (index < 0)
        index = MachineDropdown->findText(name, Qt::MatchFixedString);
    if (index < 0)
        return false;
    MachineDropdown->setCurrentIndex(index);
    MachineDropdownChange();
    return true;
}

QString TPunch_d::statusText() const { return StatusLabel->text(); }

void TPunch_d::showFileNameText(const QString &text) { FilenameDisplayBox->setText(text); }

quint64 TPunch_d::nativeWindowId() const { return quint64(internalWinId()); }

void TPunch_d::restoreWindow()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TPunch_d::closeWindow() { close(); }

} // namespace norvane
