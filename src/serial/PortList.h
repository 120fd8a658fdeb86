// PortList: the ports a machine can be given, for the settings dialog and `norvanectl ports`.
// Every entry of Ports.ini, every serial device the system has (/sys/class/tty entries with a
// device behind them, /dev/serial/by-id links), numbered by Ports.ini or, for /dev/ttyS<k>, as
// COM<k+1>; devices without a number can be given one in Ports.ini. The hint is the USB product
// name or the driver name, shown only when the device can be opened right now (a port that this
// or another program holds has no hint).
#pragma once

#include <QList>
#include <QString>

namespace norvane {

struct PortEntry
{
    int number = 0; // COM number; 0 when no COM number maps to the device
    QString device; // device path, tcp:// or rfc2217:// URL
    QString hint;   // empty when the device cannot be opened now or has no name
};

class PortList
{
public:
    // `sysRoot` and `devRoot` let tests point at a fake tree.
    static QList<PortEntry> get_com_ports(const QString &userDir,
                                          const QString &sysRoot = QStringLiteral("/sys"),
                                          const QString &devRoot = QStringLiteral("/dev"));
    // The text of a drop-down item: "3" or "3  (USB-Serial Controller)".
    static QString itemText(const PortEntry &e);
};

} // namespace norvane
