/*
 * Builds the print columns dialog: four radio buttons numbered 1 to 4 in one group box, which
 * makes them exclusive, and Print and Cancel in a button box that accepts or rejects the dialog.
 * The first button starts ticked. set_columns() and get_columns() move the choice in and out by
 * number, and apply_language() replaces the fixed English texts with those of the loaded text
 * table.
 */
#include "TPrint_Columns.h"

#include "i18n/TextTable.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace norvane {

TPrint_Columns::TPrint_Columns(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TPrint_Columns"));
    setWindowTitle(QStringLiteral("Print Columns"));
    m_group = new QGroupBox(QStringLiteral("Number of Columns:"), this);
    auto *row = new QHBoxLayout(m_group);
    // Button i shows the number i + 1, so m_radios[n - 1] is the button for n columns.
    for (int i = 0; i < 4; ++i) {
        m_radios[i] = new QRadioButton(QString::number(i + 1), m_group);
        row->addWidget(m_radios[i]);
    }
    // One button is ticked before any profile load, so get_columns() has an answer from the start.
    m_radios[0]->setChecked(true);
    auto *buttons = new QDialogButtonBox(this);
    m_print = buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_print->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addWidget(buttons);
}

void TPrint_Columns::set_columns(int n)
{
    // Out-of-range numbers, such as 0 or 5 from a profile, leave the current tick as it is.
    if (n >= 1 && n <= 4)
        m_radios[n - 1]->setChecked(true);
}

int TPrint_Columns::get_columns() const
{
    // Counts down from 4 and stops at 2, so the answer is 1 when the first button, or none, is
    // ticked.
    for (int n = 4; n >= 2; --n)
        if (m_radios[n - 1]->isChecked())
            return n;
    return 1;
}

void TPrint_Columns::apply_language(const TextTable &texts)
{
    setWindowTitle(texts.get(T_PRINT_COLUMNS));
    m_group->setTitle(texts.get(T_NUMBER_OF_COLUMNS) + u':');
    m_print->setText(texts.get(T_PRINT));
    m_cancel->setText(texts.get(T_CANCEL));
}

} // namespace norvane
