// TPrint_Columns: the print columns dialog. The number of columns (1 to 4) belongs to the
// machine profile: a profile load ticks its PrintColumns (set_columns) and saving the settings
// stores the ticked number (get_columns); choosing a number here does not store it by itself.
#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace norvane {

class TextTable;

class TPrint_Columns : public QDialog
{
    Q_OBJECT
public:
    explicit TPrint_Columns(QWidget *parent = nullptr);

    // Ticks radio button n (1 to 4; other values change nothing).
    void set_columns(int n);
    // The ticked number: 4, 3 or 2 when that button is ticked, else 1.
    int get_columns() const;
    void apply_language(const TextTable &texts);

    QRadioButton *radio(int n) const { return m_radios[n - 1]; }
    QPushButton *printButton() const { return m_print; }

private:
    QGroupBox *m_group;
    QRadioButton *m_radios[4];
    QPushButton *m_print, *m_cancel;
};

} // namespace norvane
