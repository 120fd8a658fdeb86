// TSettingsDialog: Settings > Configuration. Edits the chosen machine's profile and the language
// on ten pages picked from a tree. Every control stands for one key of the profile (its object
// name is the key's name). The fields show the profile the station last loaded (they are filled
// again on every profile load); Save stores them through the station; Cancel (the button,
// Escape or the close box) stores nothing but leaves what was typed in force until the next
// profile load. Created once with the main window and shown modally from its Settings menu.
#pragma once

#include "config/ProfileStore.h"
#include "i18n/TextTable.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace norvane {

class TPunch_d;

class TSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TSettingsDialog(TPunch_d &window);
    ~TSettingsDialog() override;

    // Fills the fields from the station's active profile and language.
    void loadFromStation();
    void loadForm(const SettingsForm &form);
    // The fields as a settings form (values the dialog does not show come from the last fill).
    SettingsForm form() const;

    void set_settings_form_language();
    // The port list: the ports of this system and of Ports.ini, each with its hint.
    void get_com_ports();
    // "Default - English", then the *.lang files of the user files folder.
    void fillLanguageList(const QString &current);
    // The rule of the dialog's creation: "Char #20" ticked clears "Second %".
    void applyCreationRules();

    int pageCount() const;
    void showPage(int index);
    int currentPage() const;

public Q_SLOTS:
    void SaveButtonClick();
    void CancelButtonClick();
    // Escape, the close box and Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    using Texter = std::function<QString(const TextTable &)>;
    QWidget *addPage(TextKey title);
    QWidget *addPage(const QString &fixedTitle);
    void bindText(QObject *target, Texter texter);
    void bindText(QObject *target, TextKey key);
    QCheckBox *check(const char *key, QWidget *parent, TextKey text = TextKeyCount);
    QLineEdit *edit(const char *key, QWidget *parent);
    QButtonGroup *radios(const char *key, QWidget *parent, QWidget *box,
                         const std::vector<std::pair<int, QString>> &choices);
    QComboBox *colourBox(const char *key, QWidget *parent);
    QWidget *pickerRow(QLineEdit *box, QWidget *parent, int tag, bool folder);
    void FileButtonClick(int tag, QLineEdit *box);
    void FolderButtonClick(QLineEdit *box);
    void updateFolderLabels();

    TPunch_d &m_window;
    SettingsForm m_form; // the form last filled or saved

    QLabel *m_currentFormatLabel, *m_machineLabel;
    QTreeWidget *m_tree;
    QStackedWidget *m_pages;
    QPushButton *SaveButton, *CancelButton;
    QComboBox *m_baud, *m_port, *m_language;
    QButtonGroup *m_parity, *m_setupPrint;
    QLineEdit *m_punchWait, *m_renumberStart, *m_renumberIncrement, *m_autoReceiveSeconds;
    QCheckBox *m_usbConverter;
    QLabel *m_installFolder, *m_userFolder;
    QHash<QString, QCheckBox *> m_checks;
    QHash<QString, QLineEdit *> m_edits;
    QHash<QString, QButtonGroup *> m_radios;
    QHash<QString, QComboBox *> m_colours;
    std::vector<std::pair<QObject *, Texter>> m_texts;
    int m_titleIndex = 0;
};

} // namespace norvane
