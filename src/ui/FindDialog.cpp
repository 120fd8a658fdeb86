/*
 * Builds the find or find-and-replace dialog and passes each button press to the editor's
 * document. The search text, the replacement and the case flag are read from the widgets at each
 * press. A message box is shown when nothing was found or replaced.
 */
#include "FindDialog.h"

#include "NcEditor.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace norvane {

FindDialog::FindDialog(NcEditor *editor, bool withReplace, QWidget *parent)
    : QDialog(parent), m_editor(editor), m_replace(withReplace)
{
    setWindowTitle(withReplace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    auto *form = new QFormLayout;
    m_what = new QLineEdit(this);
    form->addRow(QStringLiteral("Find what:"), m_what);
    // m_with stays null without replace; the Replace buttons that use it are created only in that
    // case too.
    if (withReplace) {
        m_with = new QLineEdit(this);
        form->addRow(QStringLiteral("Replace with:"), m_with);
    }
    m_case = new QCheckBox(QStringLiteral("Match case"), this);
    form->addRow(QString(), m_case);
    auto *buttons = new QVBoxLayout;
    auto *next = new QPushButton(QStringLiteral("Find Next"), this);
    // As the default button, Find Next also answers the Return key.
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, &FindDialog::findNext);
    buttons->addWidget(next);
    if (withReplace) {
        auto *one = new QPushButton(QStringLiteral("Replace"), this);
        auto *all = new QPushButton(QStringLiteral("Replace All"), this);
        connect(one, &QPushButton::clicked, this, &FindDialog::replaceOne);
        connect(all, &QPushButton::clicked, this, &FindDialog::replaceEvery);
        buttons->addWidget(one);
        buttons->addWidget(all);
    }
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    buttons->addStretch();
    // Passing this makes the row the dialog's layout, with the fields on the left and the buttons
    // stacked on the right, pushed up by the stretch.
    auto *top = new QHBoxLayout(this);
    top->addLayout(form);
    top->addLayout(buttons);
}

QString FindDialog::notFoundText() const
{
    return m_replace ? QStringLiteral("Text not found")
                     : QStringLiteral("Finished searching the document. The search item was not found.");
}

void FindDialog::notFound() { QMessageBox::information(this, windowTitle(), notFoundText()); }

void FindDialog::findNext()
{
    if (!m_editor->document().find(m_what->text(), m_case->isChecked()))
        notFound();
}

void FindDialog::replaceOne()
{
    // A false result from the replace-then-find step shows the same message as a failed find.
    if (!m_editor->document().replaceAndFind(m_what->text(), m_with->text(), m_case->isChecked()))
        notFound();
}

void FindDialog::replaceEvery()
{
    // A count of zero replacements is treated as the not-found case.
    if (m_editor->document().replaceAll(m_what->text(), m_with->text(), m_case->isChecked()) == 0)
        notFound();
}

} // namespace norvane
