// AutomationHost: what the automation objects need from the front-end beyond the station: the
// machine drop-down (its list and its text, which automation clients may change without touching
// DNC.ini), the status line as shown, the file name box, the native window and its Close and Save
// commands. The main window implements it; the objects reach the editor, the profile and the
// transfers through the station.
#pragma once

#include <QString>
#include <QStringList>

namespace norvane {

class Station;

class AutomationHost
{
public:
    virtual ~AutomationHost() = default;

    virtual Station &automationStation() = 0;

    // The entries of the machine drop-down, in order.
    virtual QStringList machineList() const = 0;
    // Replaces the drop-down's entries; no machine switch follows and DNC.ini is not touched.
    virtual void setMachineList(const QStringList &names) = 0;
    // The drop-down's text.
    virtual QString machineText() const = 0;
    // Selects the entry `name` and performs the drop-down's change action (the machine's
    // profile is loaded and its port opened). False when no entry has that name.
    virtual bool chooseListedMachine(const QString &name) = 0;

    // The status line's text as shown.
    virtual QString statusText() const = 0;
    // Shows `text`, unchanged, in the file name box.
    virtual void showFileNameText(const QString &text) = 0;

    // The native id of the main window; 0 when it has none.
    virtual quint64 nativeWindowId() const = 0;
    // A minimised window is restored and brought to the front.
    virtual void restoreWindow() = 0;
    // The window's own Close (the operator may first be asked to save the editor's program).
    virtual void closeWindow() = 0;
    // The window's Save command (asks for a file name).
    virtual void saveCommand() = 0;
};

} // namespace norvane
