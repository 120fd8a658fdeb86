// FindDialog: the editor's find dialog and, with a replace box, its find-and-replace dialog.
// Both search downwards from the caret. Not found: the find dialog says "Finished searching the
// document. The search item was not found.", the replace dialog "Text not found".
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace norvane {

class NcEditor;

class FindDialog : public QDialog
{
    Q_OBJECT
public:
    FindDialog(NcEditor *editor, bool withReplace, QWidget *parent = nullptr);
    QString notFoundText() const;

private:
    void findNext();
    void replaceOne();
    void replaceEvery();
    void notFound();

    NcEditor *m_editor;
    bool m_replace;
    QLineEdit *m_what, *m_with = nullptr;
    QCheckBox *m_case;
};

} // namespace norvane
