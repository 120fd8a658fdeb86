// PortMap: which device a port number stands for. Ports.ini in the user files directory,
// section [Ports], key COM<n>: a device path (/dev/ttyUSB0, /dev/serial/by-id/...) or
// tcp://host:port for an Ethernet serial device server (raw TCP), or rfc2217://host:port for one
// that also takes the line settings and reports the modem lines (Telnet COM-PORT-OPTION). A port
// without an entry, or with an entry that is neither an absolute path nor a well-formed tcp:// or
// rfc2217:// URL, is /dev/ttyS<n-1>.
#pragma once

#include <QString>

#include <memory>

namespace norvane {

class Link;

class PortMap
{
public:
    static QString iniPath(const QString &userDir) { return userDir + QStringLiteral("Ports.ini"); }
    static QString devicePath(const QString &userDir, int port);
    static QString defaultDevice(int port) { return QStringLiteral("/dev/ttyS") + QString::number(port - 1); }
    // A usable entry: an absolute device path, or tcp://host:port or rfc2217://host:port with a
    // port of 1..65535.
    static bool isValidDevice(const QString &device);
    static bool isTcp(const QString &device) { return device.startsWith(QLatin1StringView("tcp://")); }
    static bool isRfc2217(const QString &device)
    {
        return device.startsWith(QLatin1StringView("rfc2217://"));
    }
    // A device server on the network rather than a device of this system.
    static bool isNetwork(const QString &device) { return isTcp(device) || isRfc2217(device); }
    // The link for a device: TcpLink for tcp:// URLs, Rfc2217Link for rfc2217:// URLs,
    // PosixLink for everything else.
    static std::unique_ptr<Link> createLink(const QString &device);
};

} // namespace norvane
