/*
 * A dialog for one directory shortcut: a description field, a path field, OK, Cancel, and a Browse
 * button that fills the path from the window's folder chooser. The caller sets both fields, runs
 * the dialog, and after it is accepted reads description() and path() back. The no-comma rule is
 * kept in two places: a validator while the user types, and comma removal in setDescription() when
 * the text is set from code. accept() trims the path and gives it its trailing slash before the
 * dialog closes.
 */
#include "TNewDirectory.h"

#include "TPunch_d.h"
#include "WindowDialogs.h"
#include "config/UserFiles.h"
#include "station/Station.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace norvane {

TNewDirectory::TNewDirectory(TPunch_d &window, QWidget *parent) : QDialog(parent), m_window(window)
{
    setObjectName(QStringLiteral("NewDirectoryDialog"));
    setModal(true);
    const Station &s = window.station();
    auto *g = new QGridLayout(this);
    auto *dl = new QLabel(s.tr(T_DESCRIPTION) + u':', this);
    DescriptionEdit = new QLineEdit(this);
    DescriptionEdit->setObjectName(QStringLiteral("DescriptionEdit"));
    // The pattern accepts any text without a comma, so a typed or pasted comma is refused.
    // QLineEdit::setText() does not pass through the validator, which is why setDescription()
    // strips commas itself.
    DescriptionEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^,]*")), this));
    dl->setBuddy(DescriptionEdit);
    BrowseButton = new QPushButton(TPunch_d::withMnemonic(s.tr(T_BROWSE) + QStringLiteral("...")), this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    // Browse is not auto-default, so Enter in a field presses OK and not Browse.
    BrowseButton->setAutoDefault(false);
    auto *pl = new QLabel(s.tr(T_PATH) + u':', this);
    PathEdit = new QLineEdit(this);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->setMinimumWidth(320);
    pl->setBuddy(PathEdit);
    g->addWidget(dl, 0, 0);
    g->addWidget(DescriptionEdit, 0, 1);
    g->addWidget(BrowseButton, 0, 2);
    g->addWidget(pl, 1, 0);
    g->addWidget(PathEdit, 1, 1, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkButton = new QPushButton(QStringLiteral("OK"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    // withMnemonic() adds an & to the translated text unless it already has one, so Cancel always
    // has an Alt key.
    CancelButton = new QPushButton(TPunch_d::withMnemonic(s.tr(T_CANCEL)), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    g->addLayout(buttons, 2, 0, 1, 3);
    // OK goes through the overridden accept(), so the path is trimmed and gets its slash; Cancel
    // skips all of that.
    connect(OkButton, &QPushButton::clicked, this, &TNewDirectory::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(BrowseButton, &QPushButton::clicked, this, &TNewDirectory::BrowseButtonClick);
}

QString TNewDirectory::description() const { return DescriptionEdit->text(); }

QString TNewDirectory::path() const { return PathEdit->text(); }

void TNewDirectory::setDescription(const QString &text)
{
    QString t = text;
    // Every comma is removed, not only the first; for example "Mill, left" becomes "Mill left".
    t.remove(u',');
    DescriptionEdit->setText(t);
}

void TNewDirectory::setPath(const QString &text) { PathEdit->setText(text); }

void TNewDirectory::BrowseButtonClick()
{
    // The chooser starts from the path as typed; an empty result leaves the path as it was.
    const QString folder = m_window.windowDialogs().chooseFolder(this, PathEdit->text());
    if (!folder.isEmpty())
        PathEdit->setText(UserFiles::withSlash(folder));
}

void TNewDirectory::accept()
{
    // Spaces around the path are trimmed before the trailing "/" is added, so the slash comes
    // straight after the folder name.
    PathEdit->setText(UserFiles::withSlash(PathEdit->text().trimmed()));
    QDialog::accept();
}

} // namespace norvane
