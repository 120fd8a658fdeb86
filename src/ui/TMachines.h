// TMachines: Settings > Machines. The machine profiles (the machine sections of DNC.ini) in the
// order of the main window's list: add one (a copy of the selected machine, or a new one whose
// read folder is the user files folder), delete, rename, and move up or down. Add, Delete and
// Rename change DNC.ini at once; a new order is written when the dialog closes. A name that
// another machine already has, in any letter case, is refused with a message. Every change of
// the file replaces it whole, so a failure leaves it as it was.
#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace norvane {

class TPunch_d;

class TMachines : public QDialog
{
    Q_OBJECT
public:
    explicit TMachines(TPunch_d &window);

    void set_machines_language();
    bool reordered() const { return m_reordered; }

public Q_SLOTS:
    void AddButtonClick();
    void DeleteButtonClick();
    void RenameButtonClick();
    void UpButtonClick();
    void DownButtonClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    QString selectedName() const;
    // Tells why a change was refused; false when it was not.
    bool refused(int edit, const QString &error);
    void move(int by);

    TPunch_d &m_window;
    QLabel *m_formatsLabel;
    QListWidget *MachineList;
    QToolButton *UpButton, *DownButton;
    QGroupBox *m_addGroup, *m_deleteGroup, *m_editGroup;
    QLineEdit *AddNameEdit, *EditNameEdit;
    QPushButton *AddButton, *DeleteButton, *RenameButton, *CloseButton;
    bool m_reordered = false;
};

} // namespace norvane
