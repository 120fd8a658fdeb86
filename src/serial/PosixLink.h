// PosixLink: a serial port through termios. The file descriptor is non-blocking and watched by
// a socket notifier, so received bytes are signalled on the owning thread; a write hands the
// bytes to the driver at once and returns how many it took (0 when its queue is full, -1 on
// failure, such as a USB adapter that was pulled). A read that finds the end of the device (a
// pulled adapter, a closed pseudo-terminal) is a hang-up: the link stops watching the device
// and signals hungUp once. CTS is read with TIOCMGET and, while the flow control waits for it
// (an RTS/CTS handshake), polled for changes; otherwise nothing wakes an idle port. Line errors
// are the deltas of the driver's TIOCGICOUNT counters (break, framing, parity, overrun, buffer
// overrun), looked at whenever input arrives (a line error always comes with input) and at each
// CTS poll. Pseudo-terminals lack modem lines and counters: CTS reads high, is never polled,
// and no line errors are reported; what was written is already with the program at the other
// end, so a purge there discards input only (a purge of output would cut off the end of a
// finished send). The DTR handshake is not available from termios; DTR is then simply raised.
#pragma once

#include "Link.h"

#include <QTimer>

class QSocketNotifier;

namespace norvane {

class PosixLink : public Link
{
    Q_OBJECT
public:
    explicit PosixLink(QString device, QObject *parent = nullptr);
    ~PosixLink() override;

    bool open() override;
    // How to get the right to open `device` (the group that owns it), for an open refused for
    // want of permission.
    static QString permissionHint(const QString &device);
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    bool setFlowControl(const FlowControl &flow) override;
    qint64 write(const char *data, qint64 size) override;
    using Link::write;
    QByteArray readAll() override;
    void purgeRead() override;
    void purgeReadWrite() override;
    void setDTR(bool on) override;
    void setRTS(bool on) override;
    void setXon() override;
    bool cts() const override;
    void resetDevice() override;
    int outputQueued() const override;

private:
    bool applyTermios();
    void setModemLine(int bit, bool on);
    void poll();
    void checkLineErrors();
    // Starts or stops the CTS poll as the flow control needs it.
    void watchModemLines();
    void hangUp(int err);
    // The tcflush queue selector of a purge of both queues (input only on a pseudo-terminal).
    int outputPurge() const;

    int m_fd = -1;
    bool m_hungUp = false;
    bool m_pty = false;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_pollTimer;
    bool m_lastCts = true;
    bool m_haveModemLines = false;
    bool m_haveCounts = false;
    int m_counts[5] = {};
    bool m_dtr = true, m_rts = true;
};

} // namespace norvane
