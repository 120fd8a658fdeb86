// TBinaryReceiveForm: the "Receive Binary File" dialog. A file name (typed, or chosen with the
// main window's save dialog), Start Receiving runs the station's binary reception while the
// dialog stays open, its status label follows the reception, and Close ends a reception (then
// closes once it has ended) or closes the dialog. Escape during a reception ends it and keeps
// the dialog open.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace norvane {

class Panel;
class Station;

class TBinaryReceiveForm : public QDialog
{
    Q_OBJECT
public:
    TBinaryReceiveForm(Station &station, Panel &panel, QWidget *parent = nullptr);

    QLineEdit *BinaryFilenameEdit;
    QPushButton *GetBinaryFilenameButton, *StartBinaryRecieveButton, *ReceiveBinaryCloseButton;
    QLabel *ReceiveBinaryStatus;

    void GetBinaryFilenameButtonClick();
    void StartBinaryRecieveButtonClick();
    void ReceiveBinaryCloseButtonClick();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Station &m_station;
    Panel &m_panel;
    bool m_closeRequested = false;
};

} // namespace norvane
