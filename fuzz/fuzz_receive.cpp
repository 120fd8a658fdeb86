// The receive byte stream under auto serve: a station on the fake link with its read and save
// folders in a temporary directory, fed whatever a control (or anything else on the line) can
// punch, in chunks, in any tape code. The engines are driven directly: the finish and idle
// timers are fired by the target, time is virtual, nothing sleeps.
//
// Before the station may act on a finished program, every file name that the program yields
// (a Get, a Save, an auto-save line, the pending save) is resolved as the engine resolves it,
// and the path must be refused (empty) or lie inside its folder after following links. Setting
// NORVANE_FUZZ_CONFINE=0 turns that failure off; the target then drops such an input before
// the station reads or writes anything, so a run never touches files outside its directory.
#include "FuzzSupport.h"

#include "fakes/FakeLink.h"
#include "fakes/RecordingPanel.h"
#include "receive/AutoServeRules.h"
#include "receive/AutoServer.h"
#include "receive/ReceiveEngine.h"
#include "send/SendEngine.h"
#include "station/LineDocument.h"
#include "station/Station.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace norvane;

namespace {

bool confineChecked()
{
    static const bool on = qEnvironmentVariable("NORVANE_FUZZ_CONFINE") != QLatin1StringView("0");
    return on;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fuzz::fail("cannot write the fixture", path + QStringLiteral(": ") + f.errorString());
}

// The path as the system resolves it, one component after the other: links followed where
// they are (a dangling link leads to the file a save would create), ".." taken from the folder
// reached so far, and the part that does not exist yet taken as written.
QString physicalPath(const QString &path, int depth = 0)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current; // empty: the root
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part == QLatin1StringView("."))
            continue;
        if (part == QLatin1StringView("..")) {
            current.truncate(qMax<qsizetype>(current.lastIndexOf(u'/'), 0));
            continue;
        }
        const QString next = current + u'/' + part;
        const QString rest = QStringList(parts.mid(i + 1)).join(u'/');
        const QFileInfo fi(next);
        if (fi.isSymLink()) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(next).constData(), target, sizeof target);
            if (n <= 0 || n >= qsizetype(sizeof target) || depth > 32)
                return next; // unreadable or a loop: opening fails there
            const QString link = QFile::decodeName(QByteArray(target, n));
            const QString via = link.startsWith(u'/') ? link : current + u'/' + link;
            return physicalPath(rest.isEmpty() ? via : via + u'/' + rest, depth + 1);
        }
        if (!fi.exists())
            return QDir::cleanPath(rest.isEmpty() ? next : next + u'/' + rest);
        current = next;
    }
    return current.isEmpty() ? QStringLiteral("/") : current;
}

bool inside(const QString &resolved, const QString &folder)
{
    if (resolved.isEmpty())
        return true; // refused
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString p = physicalPath(resolved);
    return p == base || p.startsWith(base + u'/');
}

struct Rig
{
    QTemporaryDir tmp;
    QString root = tmp.path() + u'/';
    QString userDir = root + QStringLiteral("user/");
    QString readDir = root + QStringLiteral("progs/");
    QString saveDir = root + QStringLiteral("saved/");
    RecordingPanel panel;
    LineDocument doc;
    FakeClock clock;
    FakeLink *link = nullptr;
    std::unique_ptr<Station> station;

    Rig()
    {
        QDir().mkpath(userDir);
        QDir().mkpath(readDir + QStringLiteral("sub"));
        QDir().mkpath(saveDir);
        writeFile(readDir + QStringLiteral("Part1.nc"), "%\r\nO0001(PART1)\r\nG1 X1\r\nM30\r\n%\r\n");
        writeFile(readDir + QStringLiteral("sub/Part2.tap"), "%\nO2\n%\n");
        writeFile(readDir + QStringLiteral(".hidden.nc"), "%\nO3\n%\n");
        writeFile(saveDir + QStringLiteral(".keep.nc"), "%\nO4\n%\n");
        writeFile(root + QStringLiteral("outside.nc"), "%\nO5(OUTSIDE)\n%\n");
        // Links that lead out of the folders, as an operator or an intruder may leave them.
        QFile::link(root + QStringLiteral("outside.nc"), readDir + QStringLiteral("out.nc"));
        QFile::link(root, readDir + QStringLiteral("up"));
        QFile::link(root + QStringLiteral("outside.nc"), saveDir + QStringLiteral("out.nc"));
        QFile::link(root + QStringLiteral("new.nc"), saveDir + QStringLiteral("dangle.nc"));
        station = std::make_unique<Station>(ProfileStore(userDir), panel, doc);
        station->setClock(&clock);
        station->setLinkFactory([this](const QString &device) {
            auto l = std::make_unique<FakeLink>(device, &clock);
            link = l.get();
            return l;
        });
        station->sender().loopTimer().setInterval(0);
        // The finish and idle timers are fired by the target, never by the clock.
        rx().finishedReceivingTimer().setInterval(3600 * 1000);
        rx().endOfFileTimer().setInterval(3600 * 1000);
        station->link();
        fuzz::setCleanup([this] { tmp.remove(); });
    }
    ~Rig()
    {
        fuzz::setCleanup({});
        station.reset();
        QCoreApplication::processEvents(); // deferred deletes and queued events of this run
    }
    ReceiveEngine &rx() { return station->receiver(); }
    Profile &profile() { return station->profile(); }

    // The lines the finishing step will look at: the document and the line not yet ended.
    QStringList pendingLines() const
    {
        QStringList lines = doc.lines().mid(0, 10);
        const QByteArray &partial = station->receiver().lineBuffer();
        if (lines.size() < 10 && !partial.isEmpty())
            lines.append(QString::fromLatin1(partial));
        return lines;
    }

    // False when a name leaves its folder (and confinement is not checked): the input is
    // dropped before the station acts on it.
    bool namesConfined()
    {
        const Profile &p = profile();
        const QStringList lines = pendingLines();
        QList<QPair<QString, bool>> names; // name, is a save
        const AutoServeRequest r = AutoServeRules::get_receive_or_send(lines, p, userDir);
        if (r.action == AutoServeAction::SendRequestFile) {
            // The log of saved files is the program's own file, not a name from the machine.
            Profile noLog = p;
            noLog.LogCommand.clear();
            const AutoServeRequest g = AutoServeRules::get_receive_or_send(lines, noLog, userDir);
            if (g.action == AutoServeAction::SendRequestFile && g.fileName == r.fileName)
                names.append({r.fileName, false});
        } else if (r.action == AutoServeAction::ReceiveFileToSave) {
            names.append({r.fileName, true});
        }
        const AutoServer &server = station->autoServer();
        if (server.savePending() || server.action() == AutoServeAction::ReceiveFileToSave)
            names.append({server.requestFileName(), true});
        for (const QString &line : lines)
            if (const auto name = AutoServeRules::auto_save_file_name(line, p, userDir))
                names.append({*name, true});
        for (const auto &[name, save] : names) {
            const QString path = save ? server.diskPathForSave(name) : server.diskPathForRead(name);
            const QString &folder = save ? saveDir : readDir;
            if (inside(path, folder))
                continue;
            if (confineChecked())
                fuzz::fail(save ? "a save leaves the save folder" : "a Get leaves the read folder",
                           QStringLiteral("name: ") + name + QStringLiteral("\npath: ") + path +
                               QStringLiteral("\nphysical: ") + physicalPath(path) +
                               QStringLiteral("\nfolder: ") + folder + QStringLiteral("\nlines: ") +
                               lines.join(QStringLiteral(" | ")));
            return false;
        }
        return true;
    }

    // A timer of the engine falls due now (the engine's own clock is real time).
    void fire(QTimer &timer)
    {
        timer.start(0);
        station->pump();
    }

    // Runs the queued events, firing the finish timer whenever the engine starts it. False when
    // the input was dropped.
    bool settle()
    {
        for (int round = 0; round < 8; ++round) {
            station->pump();
            clock.advance(1000000);
            if (rx().finishedReceivingTimer().isActive()) {
                if (!namesConfined())
                    return false;
                fire(rx().finishedReceivingTimer());
            }
        }
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initOnce();
    fuzz::Input in(data, size);
    Rig rig;
    Profile &p = rig.profile();
    // The input: two bytes of machine settings, the chunk size, then what the machine punches.
    const quint8 setup = in.byte();
    p.PunchType = 1 + setup % 3;
    p.EndSecondPercent = setup & 0x04;
    p.EndChar3 = p.EndChar4 = setup & 0x08;
    p.StripBlankLines = setup & 0x10;
    p.SendByLine = (setup & 0x20) ? 1 : 0;
    p.AutoSaveCommand = (setup & 0x40) ? QStringLiteral("O") : QStringLiteral("(A*");
    p.CommHandshake = (setup & 0x80) ? 1 : 0;
    const quint8 more = in.byte();
    if (more & 0x01) {
        p.EndOnString = true;
        p.EndofReceiveString = QStringLiteral("M30");
    }
    if (more & 0x02)
        p.stripSet = QByteArray(" \t");
    p.EndChar20 = !(more & 0x04);
    if (more & 0x08)
        p.CommHandshake = 4; // RTS/CTS: DC1 and DC3 end the chunk
    if (more & 0x10) {
        // Commands of another shop's choosing, sharing their first characters.
        p.GetCommand = QStringLiteral("G*");
        p.SaveCommand = QStringLiteral("S*");
        p.ResetCommand.clear();
    }
    p.DefaultDir = rig.readDir;
    p.DefaultSaveDir = rig.saveDir;
    p.DefaultExt = QStringLiteral(".nc");
    p.CommBaudRate = 38400;
    p.AutoReceiveTimer = true;
    p.AutoReceiveSeconds = 3600; // fired by the target at the end of the input
    rig.rx().set_auto_serve(true);
    rig.station->receive_command();

    // The rest arrives in chunks of 1 to 64 bytes (a chunk size of 0 sends all that is left).
    const int chunk = in.byte() % 65;
    QByteArray stream = in.rest();
    while (!stream.isEmpty()) {
        const qsizetype n = chunk == 0 ? stream.size() : qMin<qsizetype>(chunk, stream.size());
        rig.link->inputNow(stream.left(n));
        stream.remove(0, n);
        if (!rig.settle())
            return 0;
    }
    // The machine goes quiet: the idle time ends what is left (its timer runs only while a
    // program is arriving).
    if (rig.rx().endOfFileTimer().isActive()) {
        if (!rig.namesConfined())
            return 0;
        rig.fire(rig.rx().endOfFileTimer());
    }
    rig.settle();
    // A requested program waits for the machine's start signal: the operator presses it.
    if (rig.station->flags().waitingForDC1) {
        rig.link->inputNow(QByteArray(1, '\x11'));
        rig.settle();
    }
    // NORVANE_FUZZ_VERBOSE=1 shows what the station did with an input (for reading a finding).
    static const bool verbose = qEnvironmentVariable("NORVANE_FUZZ_VERBOSE") == QLatin1StringView("1");
    if (verbose) {
        std::fprintf(
            stderr, "status: %s\nsent: %s\nsaved folder: %s\n",
            qPrintable(rig.panel.notes.join(QStringLiteral(" | "))),
            rig.link->written().toHex(' ').constData(),
            qPrintable(QDir(rig.saveDir).entryList(QDir::Files | QDir::Hidden | QDir::System).join(u' ')));
    }
    return 0;
}
