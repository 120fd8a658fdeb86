/*
 * Collects candidate ports in three passes that feed one list: Ports.ini entries sorted by number,
 * then tty devices under sysRoot, then by-id links not yet seen. add() drops a device string
 * already listed, so an earlier pass wins. A last pass fills each local entry's hint from the
 * names gathered in the tty pass, only for devices that can be opened and locked right now.
 */
#include "PortList.h"

#include "PortMap.h"
#include "config/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace norvane {

namespace {

// Gives an empty string for a missing or unreadable file as well as an empty one.
QString readTrimmed(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// The USB product name, or the driver's name, of a tty under /sys/class/tty: the nearest
// device above the tty that names a product or has a driver other than the generic
// serial-core "port" and "ctrl".
QString deviceName(const QString &sysTty)
{
    QString d = QFileInfo(sysTty + QStringLiteral("/device")).canonicalFilePath();
    // Climbs at most five levels and stops once the path has three or fewer slashes, so the top of
    // the tree is never read for a name.
    for (int level = 0; level < 5 && d.count(u'/') > 3; ++level, d = QFileInfo(d).path()) {
        const QString product = readTrimmed(d + QStringLiteral("/product"));
        if (!product.isEmpty())
            return product;
        const QString driver =
            QFileInfo(QFileInfo(d + QStringLiteral("/driver")).canonicalFilePath()).fileName();
        if (!driver.isEmpty() && driver != QLatin1StringView("port") && driver != QLatin1StringView("ctrl"))
            return driver;
    }
    return {};
}

// Can be opened for reading and writing right now, and (for a real UART) has a port behind it.
bool usableNow(const QString &device)
{
    // O_NONBLOCK keeps the open from waiting on the modem lines. The lock is released by the close
    // below.
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0; // not held by this or another program
    serial_struct ss{};
    // A driver that reports an unknown UART type has no port behind the device. When the ioctl
    // fails, the answer stays as the lock left it.
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type == PORT_UNKNOWN)
        ok = false;
    ::close(fd);
    return ok;
}

} // namespace

QList<PortEntry> PortList::get_com_ports(const QString &userDir, const QString &sysRoot,
                                         const QString &devRoot)
{
    QList<PortEntry> out;
    // Duplicates are matched by exact device string, and the first number given to a device is
    // kept.
    auto add = [&out](int number, const QString &device) {
        for (const PortEntry &e : std::as_const(out))
            if (e.device == device)
                return;
        out.append({number, device, {}});
    };

    // Ports.ini first, in number order.
    const IniFile ini(PortMap::iniPath(userDir));
    QList<std::pair<int, QString>> mapped;
    static const QRegularExpression comKey(QStringLiteral("^COM(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString &key : ini.keys(QStringLiteral("Ports"))) {
        const auto m = comKey.match(key);
        const QString device = ini.readString(QStringLiteral("Ports"), key);
        if (m.hasMatch() && PortMap::isValidDevice(device))
            mapped.append({m.captured(1).toInt(), device});
    }
    // Pairs sort by number first, so COM2 comes before COM10 whatever the key order in the file.
    std::sort(mapped.begin(), mapped.end());
    for (const auto &[n, device] : mapped)
        add(n, device);

    // Devices of the system.
    QStringList ttys =
        QDir(sysRoot + QStringLiteral("/class/tty")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Shorter names come first, then alphabetical order, so ttyS2 comes before ttyS10.
    std::sort(ttys.begin(), ttys.end(), [](const QString &a, const QString &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    QHash<QString, QString> names; // device path -> name
    for (const QString &tty : std::as_const(ttys)) {
        const QString sys = sysRoot + QStringLiteral("/class/tty/") + tty;
        if (!QFileInfo::exists(sys + QStringLiteral("/device")))
            continue;
        const QString device = devRoot + u'/' + tty;
        names.insert(device, deviceName(sys));
        int number = 0;
        for (const auto &[n, d] : std::as_const(mapped))
            if (d == device)
                number = n;
        // A ttyS device with no Ports.ini number takes its index plus one, so ttyS0 is 1.
        if (number == 0 && tty.startsWith(QLatin1StringView("ttyS")))
            number = tty.mid(4).toInt() + 1;
        add(number, device);
    }
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = link.canonicalFilePath();
        bool known = false;
        for (const PortEntry &e : std::as_const(out))
            known = known || e.device == target || e.device == link.filePath();
        if (!known)
            add(0, link.filePath());
    }

    for (PortEntry &e : out) {
        if (PortMap::isNetwork(e.device))
            continue;
        const QString real = QFileInfo(e.device).canonicalFilePath();
        // An entry whose path cannot be resolved, or whose port is busy, keeps an empty hint.
        if (real.isEmpty() || !usableNow(real))
            continue;
        // Names are keyed by devRoot/tty, so a by-id link finds its name through its resolved
        // target. The listed path is the fallback.
        e.hint = names.value(real);
        if (e.hint.isEmpty())
            e.hint = names.value(e.device);
    }
    return out;
}

QString PortList::itemText(const PortEntry &e)
{
    // An entry with no number still shows as 0.
    const QString n = QString::number(e.number);
    return e.hint.isEmpty() ? n : n + QStringLiteral("  (") + e.hint + u')';
}

} // namespace norvane
