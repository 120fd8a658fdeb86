/*
 * A modal dialog that receives a binary file into a chosen path through the station's
 * BinaryTransfer. The status label is driven directly by the transfer's receiveStatus signal.
 * Start runs the reception and only returns once it has ended. While it runs, every way of closing
 * the dialog (Close button, close box, Escape) is redirected: Close and the close box ask the
 * transfer to end and set m_closeRequested, Escape sets the station's cancel flag, and the actual
 * close happens back in the start handler after receive has returned.
 */
#include "TBinaryReceiveForm.h"

#include "external/BinaryTransfer.h"
#include "station/Station.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace norvane {

TBinaryReceiveForm::TBinaryReceiveForm(Station &station, Panel &panel, QWidget *parent)
    : QDialog(parent), m_station(station), m_panel(panel)
{
    setObjectName(QStringLiteral("BinaryReceiveForm"));
    setWindowTitle(QStringLiteral("Receive Binary File"));
    setModal(true);
    BinaryFilenameEdit = new QLineEdit(this);
    BinaryFilenameEdit->setObjectName(QStringLiteral("BinaryFilenameEdit"));
    GetBinaryFilenameButton = new QPushButton(QStringLiteral("Filename to Save"), this);
    GetBinaryFilenameButton->setObjectName(QStringLiteral("GetBinaryFilenameButton"));
    StartBinaryRecieveButton = new QPushButton(QStringLiteral("Start Receiving"), this);
    StartBinaryRecieveButton->setObjectName(QStringLiteral("StartBinaryRecieveButton"));
    ReceiveBinaryCloseButton = new QPushButton(QStringLiteral("Close"), this);
    ReceiveBinaryCloseButton->setObjectName(QStringLiteral("ReceiveBinaryCloseButton"));
    ReceiveBinaryStatus = new QLabel(QStringLiteral("---"), this);
    ReceiveBinaryStatus->setObjectName(QStringLiteral("ReceiveBinaryStatus"));
    // With auto-default off on all three buttons, Enter in the file name box does not press Start
    // or Close.
    for (QPushButton *b : {GetBinaryFilenameButton, StartBinaryRecieveButton, ReceiveBinaryCloseButton})
        b->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->addWidget(BinaryFilenameEdit, 0, 0, 1, 2);
    grid->addWidget(GetBinaryFilenameButton, 0, 2);
    grid->addWidget(ReceiveBinaryStatus, 1, 0, 1, 3);
    grid->addWidget(StartBinaryRecieveButton, 2, 1);
    grid->addWidget(ReceiveBinaryCloseButton, 2, 2);
    setMinimumWidth(420);

    connect(GetBinaryFilenameButton, &QPushButton::clicked, this,
            &TBinaryReceiveForm::GetBinaryFilenameButtonClick);
    connect(StartBinaryRecieveButton, &QPushButton::clicked, this,
            &TBinaryReceiveForm::StartBinaryRecieveButtonClick);
    connect(ReceiveBinaryCloseButton, &QPushButton::clicked, this,
            &TBinaryReceiveForm::ReceiveBinaryCloseButtonClick);
    // The label shows whatever text the transfer emits, so the dialog keeps no status of its own.
    connect(&m_station.binary(), &BinaryTransfer::receiveStatus, ReceiveBinaryStatus, &QLabel::setText);
}

void TBinaryReceiveForm::GetBinaryFilenameButtonClick()
{
    const Profile &p = m_station.profile();
    // The save dialog opens in the profile's default directory with its default extension; a
    // cancelled dialog returns an empty path and leaves the typed name as it was.
    const QString path = m_panel.ask_save_file_name(p.DefaultSaveDir, QString(), p.DefaultExt);
    if (!path.isEmpty())
        BinaryFilenameEdit->setText(path);
}

void TBinaryReceiveForm::StartBinaryRecieveButtonClick()
{
    BinaryTransfer &binary = m_station.binary();
    // A second Start while a reception is running is ignored.
    if (binary.running())
        return;
    // Cleared first so a request left from an earlier run cannot close the dialog after this one.
    m_closeRequested = false;
    StartBinaryRecieveButton->setEnabled(false);
    binary.receive(BinaryFilenameEdit->text());
    StartBinaryRecieveButton->setEnabled(true);
    // A Close pressed during receive only recorded the wish; the dialog closes here, through
    // QDialog::reject so the override below is bypassed.
    if (m_closeRequested) {
        m_closeRequested = false;
        QDialog::reject();
    }
}

void TBinaryReceiveForm::ReceiveBinaryCloseButtonClick()
{
    BinaryTransfer &binary = m_station.binary();
    if (binary.running()) {
        // The reception ends after the bytes at hand; the dialog closes once it has.
        m_closeRequested = true;
        binary.requestEnd();
        return;
    }
    // Resets the label so the next opening shows the placeholder rather than the last run's
    // status.
    ReceiveBinaryStatus->setText(QStringLiteral("---"));
    QDialog::reject();
}

// Escape and the close box reach this override; while receiving it does nothing, and otherwise it
// goes through the Close handler, which calls the base reject and so cannot recurse.
void TBinaryReceiveForm::reject()
{
    // The window's close box and the Escape key never leave a reception running unseen.
    if (!m_station.binary().running())
        ReceiveBinaryCloseButtonClick();
}

void TBinaryReceiveForm::keyPressEvent(QKeyEvent *event)
{
    // Checked before the base handler, which would otherwise turn Escape into reject.
    if (event->key() == Qt::Key_Escape && m_station.binary().running()) {
        m_station.flags().cancel = true; // Escape ends the reception; the dialog stays
        return;
    }
    QDialog::keyPressEvent(event);
}

void TBinaryReceiveForm::closeEvent(QCloseEvent *event)
{
    if (m_station.binary().running()) {
        // Ignoring the event keeps the window open; the Close handler then requests the end and
        // the start handler closes it afterwards.
        event->ignore();
        ReceiveBinaryCloseButtonClick();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace norvane
