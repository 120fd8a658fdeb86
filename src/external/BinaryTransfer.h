// BinaryTransfer: Send Binary and Receive Binary, any file moved over the machine's port byte
// for byte. Both run with the profile's port and baud rate but always 8 data bits, no parity,
// 1 stop bit, no handshake and no translation (the station's link override), with DTR and RTS
// raised. While one runs the transfer takes the incoming bytes itself (the receive engine sees
// nothing of them); when it ends, the line goes back to the receive engine and the port is
// opened again with the profile's settings, so that NC transfers (and auto serve) work at once.
//
// send(): the file byte by byte, 2 ms after each byte, events processed between bytes, "Sent N
// Chars" on the status line every 500 bytes, "Finished Sending N Chars" at the end; Stop/Cancel
// (the cancel flag) or Escape end it before the next byte.
// receive(): everything that arrives goes to the file until the cancel flag, Escape or
// requestEnd() (the receive dialog's Close, which shows "Finished Receiving N Chars"); the
// dialog's status (receiveStatus) says "Start Receiving", "Received N Chars" every 500 bytes and
// "Finished Receiving". Every chunk goes to the file as it arrives; the file is synced at the end.
//
// Our own rules: a file that cannot be opened or created, a read error on the file sent and a
// write error on the file received are reported in a message box with the path and the system's
// reason (what arrived before a write error stays in the file); a write the port refuses ends a
// send with "Error writing to: DEVICE"; a binary transfer is refused while another transfer runs.
#pragma once

#include "i18n/TextTable.h"
#include "station/IncomingBytes.h"

#include <QObject>
#include <QString>

class QFile;

namespace norvane {

class Station;

class BinaryTransfer : public QObject, public IncomingBytes
{
    Q_OBJECT
public:
    enum class Outcome {
        Finished,   // the whole file was sent / the operator ended the reception
        Cancelled,  // a send stopped by Stop, Cancel or Escape
        FileError,  // the file could not be opened, read or written (reported)
        PortError,  // the port could not be opened or refused a write (reported)
        NotStarted, // no file named, file missing, or another transfer runs
    };

    explicit BinaryTransfer(Station &station);

    Outcome send(const QString &path);
    Outcome receive(const QString &path);
    // The receive dialog's Close during a reception: it ends after the bytes at hand.
    void requestEnd() { m_endRequested = true; }
    bool running() const { return m_running; }
    qint64 count() const { return m_count; }

    void bytesArrived() override;

Q_SIGNALS:
    // The receive dialog's status text.
    void receiveStatus(const QString &text);

private:
    // Common start: the flag, the 8-N-1 port, the status text, DTR and RTS. False when the port
    // could not be opened (its failure is shown).
    bool openPort(const QString &status);
    // Common end: the line back to the receive engine and the port with the profile's settings.
    void closePort();
    bool stopRequested();
    // Takes what arrived and appends it to the receive file; false on a write error.
    bool drain();
    QString countText(TextKey key) const;
    void fileFailed(const QString &path, const QString &reason);

    Station &m_station;
    QFile *m_file = nullptr; // the receive file while a reception runs
    qint64 m_count = 0;
    qint64 m_lastShown = 0;
    bool m_running = false;
    bool m_receiving = false;
    bool m_endRequested = false;
    bool m_writeFailed = false;
};

} // namespace norvane
