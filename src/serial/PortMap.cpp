/*
 * Resolves port numbers to device strings from Ports.ini and chooses the link class by the device
 * string's prefix.
 */
#include "PortMap.h"

#include "PosixLink.h"
#include "Rfc2217Link.h"
#include "TcpLink.h"
#include "config/IniFile.h"

#include <QUrl>

namespace norvane {

bool PortMap::isValidDevice(const QString &device)
{
    // Accepts any absolute path other than "/" itself without checking that it exists.
    if (device.startsWith(u'/'))
        return device.size() > 1;
    if (!isNetwork(device))
        return false;
    const QUrl url(device, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.port() >= 1 && url.port() <= 65535 &&
           (url.path().isEmpty() || url.path() == u'/');
}

QString PortMap::devicePath(const QString &userDir, int port)
{
    const IniFile ini(iniPath(userDir));
    const QString entry =
        ini.readString(QStringLiteral("Ports"), QStringLiteral("COM") + QString::number(port));
    // With no entry, or an invalid one, COM3 gives /dev/ttyS2.
    return isValidDevice(entry) ? entry : defaultDevice(port);
}

std::unique_ptr<Link> PortMap::createLink(const QString &device)
{
    if (isTcp(device))
        return std::make_unique<TcpLink>(device);
    if (isRfc2217(device))
        return std::make_unique<Rfc2217Link>(device);
    return std::make_unique<PosixLink>(device);
}

} // namespace norvane
