// Automation on a private session bus: the real main window (offscreen) serves the bus objects
// and the test talks to them as outside clients do, each client on its own bus connection:
// property round trips, the Line index rule, the machine list, load and save errors, two
// clients on one editor, sends to a pseudo-terminal and to a slow port with Abort, the events
// relays with their sinks, the window messages, a second copy handing over, activation by a
// client's call with the activation file installed, and the example client.
#include "ScriptedDialogs.h"
#include "automation/ActivationFile.h"
#include "automation/AutomationNames.h"
#include "automation/AutomationServer.h"
#include "automation/NorvaneEvents.h"
#include "automation/Norvanex.h"
#include "fakes/FakeLink.h"
#include "fakes/PtyPair.h"
#include "fakes/TestDir.h"
#include "send/SendEngine.h"
#include "serial/PortMap.h"
#include "station/CommandLine.h"
#include "station/Station.h"
#include "ui/NcEditor.h"
#include "ui/TPunch_d.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace norvane;

namespace {
// The bus names as QStrings, built once for all the calls below.
const QString kService = QLatin1StringView(bus::kService);
const QString kX = QLatin1StringView(bus::kNorvanexInterface);
const QString kXPath = QLatin1StringView(bus::kNorvanexPath);
const QString kProps = QStringLiteral("org.freedesktop.DBus.Properties");

// Mill is the last machine, so every fixture starts on it at 115200 baud. Lathe at 4800 lets
// machinesAndCurrentMachine see a switch, and CommParity=NONE is the parity the properties rows
// read back as N.
const QByteArray kIni = "[Norvane]\n"
                        "LastMachine=Mill\n"
                        "[Mill]\n"
                        "CommBaudRate=115200\n"
                        "CommHandshake=1\n"
                        "WaitForSignal=0\n"
                        "CommParity=NONE\n"
                        "[Lathe]\n"
                        "CommBaudRate=4800\n"
                        "CommPort=2\n";

// Runs the event loop until `done` or `ms` pass.
template <typename F> bool until(F done, int ms = 10000)
{
    // Polls done between slices of up to 20 ms of event processing. done is tested once more after
    // the loop, so a caller can wrap the call in QVERIFY and a timeout yields false.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// An outside client: its own connection to the session bus (its own unique name). Calls wait
// with the event loop running, since the window that answers lives in this process.
class Client
{
public:
    // Live clients must use different connection names. connectToBus returns the existing
    // connection for a repeated name, and the destructor disconnects by name, which would cut off
    // the other client too.
    explicit Client(const QString &name)
        : m_name(name), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
    }
    ~Client() { QDBusConnection::disconnectFromBus(m_name); }
    QDBusConnection &bus() { return m_bus; }
    QString uniqueName() const { return m_bus.baseService(); }

    QDBusMessage call(const QString &path, const QString &iface, const QString &member,
                      const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, member);
        m.setArguments(args);
        // The reply is awaited with the event loop running, because the window that answers lives
        // in this process and must keep processing. The 25000 ms wait outlasts the 20000 ms call
        // timeout, so a hung call ends as a timeout error reply rather than an unfinished one.
        QDBusPendingCall pending = m_bus.asyncCall(m, 20000);
        until([&] { return pending.isFinished(); }, 25000);
        return pending.reply();
    }
    QDBusMessage x(const QString &member, const QVariantList &args = {})
    {
        return call(kXPath, kX, member, args);
    }
    QVariant get(const QString &property)
    {
        const QDBusMessage r = call(kXPath, kProps, QStringLiteral("Get"), {kX, property});
        // Any error reply gives an invalid QVariant, so a comparison with an expected value fails
        // instead of reading the error text.
        return r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).value<QDBusVariant>().variant()
                                                      : QVariant();
    }
    QDBusMessage set(const QString &property, const QVariant &value)
    {
        // The Properties Set call takes its value as a D-Bus variant, hence the QDBusVariant
        // wrapper around the value.
        return call(kXPath, kProps, QStringLiteral("Set"),
                    {kX, property, QVariant::fromValue(QDBusVariant(value))});
    }

private:
    QString m_name;
    QDBusConnection m_bus;
};

// Only a method reply counts; error replies and invalid messages both fail.
bool ok(const QDBusMessage &m) { return m.type() == QDBusMessage::ReplyMessage; }

// The window on fake ports (or on the ports Ports.ini names), serving the bus.
struct Fixture
{
    TestDir dir;
    ScriptedDialogs dialogs;
    // The most recent FakeLink the factory made, owned by the station. It stays null when
    // realPorts is set or before the factory has been called.
    FakeLink *link = nullptr;
    bool realPorts = false;
    std::unique_ptr<TPunch_d> w;
    std::unique_ptr<AutomationServer> server;

    // The link factory is set before startUp, so the first port the window opens already goes
    // through it. The server is made last, once the window is shown, and start must report Serving
    // or the fixture fails here.
    void start(const QByteArray &ini = kIni, const QStringList &args = {})
    {
        dir.write(QStringLiteral("DNC.ini"), ini);
        w = std::make_unique<TPunch_d>(dir.path(), &dialogs);
        // With realPorts the device goes through PortMap, which the tests steer by writing
        // Ports.ini into the directory before start.
        w->station().setLinkFactory([this](const QString &device) -> std::unique_ptr<Link> {
            if (realPorts)
                return PortMap::createLink(device);
            auto l = std::make_unique<FakeLink>(device, nullptr);
            link = l.get();
            return l;
        });
        w->startUp(args);
        w->show();
        server = std::make_unique<AutomationServer>(*w, QDBusConnection::sessionBus());
        QString error;
        QCOMPARE(server->start(&error), AutomationServer::Start::Serving);
    }
    ~Fixture()
    {
        // Drops the server before the window is touched. Being declared after w, the server would
        // also be destroyed first.
        server.reset();
        if (w)
            w->editor()->setModified(false); // no question on the way out
    }
    Station &station() { return w->station(); }
    // Found by object name, so a renamed widget makes this null.
    QComboBox *machines() const { return w->findChild<QComboBox *>(QStringLiteral("MachineDropdown")); }
};

// A sink of an events relay, on a client's connection.
class Sink : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brightmill.Norvane.NorvaneEEvents")
public:
    QString prefix;     // put in front of the line; empty: the line is upper-cased
    bool fails = false; // every event answers with an error
    // Counts of OnGetFile and OnBeforeSendLine calls, used to tell which sink an event reached.
    int getFiles = 0;
    int lines = 0;

public Q_SLOTS:
    // When fails is set, the error reply takes the place of the returned string, so the relay's
    // caller receives only the error.
    QString OnBeforeSendLine(const QString &line)
    {
        ++lines;
        if (fails)
            sendErrorReply(QStringLiteral("com.example.Sink.Refused"), QStringLiteral("no such tool"));
        return prefix.isEmpty() ? line.toUpper() : prefix + line;
    }
    void OnGetFile() { ++getFiles; }
};

// Upper-cases every line a send hands to the output step.
class UpperFilter : public TransferFilter
{
public:
    // Only the output side is filtered; input lines pass through unchanged.
    bool filtersOutput() const override { return true; }
    QByteArray filterOutput(const QByteArray &line) override { return line.toUpper(); }
    bool filtersInput() const override { return false; }
    QString filterInput(const QString &line) override { return line; }
};

// Empty for a file that cannot be opened, so a contains check fails instead of reading stale data.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a program to its end while this process keeps answering the bus.
int runToEnd(QProcess &p, int ms = 30000)
{
    // Returns -1 if the program never starts, and -2 if it is still running after ms or did not
    // exit normally. Only a clean exit with code 0 compares equal to 0. The wait keeps the event
    // loop running because the child's bus calls are answered by this process.
    if (!p.waitForStarted(10000))
        return -1;
    until([&] { return p.state() == QProcess::NotRunning; }, ms);
    return p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}
} // namespace

class TestAutomation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void activationByAClientCall();
    void switches_data();
    void switches();
    void properties_data();
    void properties();
    void propertyErrorsAndIntrospection();
    void lineIndexRuleAndTwoClients();
    void machinesAndCurrentMachine();
    void loadAndSaveFiles();
    void sendToPtyAndSendLineThroughOutputStep();
    void abortDuringSend();
    void eventsRelays();
    void copyData_data();
    void copyData();
    void secondCopyHandsOver();
    void exampleClient();
};

void TestAutomation::initTestCase()
{
    // Every test needs a session bus; the message says how to provide one.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    // Registered so the environment map can be sent as the string-to-string dictionary that
    // UpdateActivationEnvironment takes.
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

// Runs before any window owns the name: the bus itself starts Norvane for a client's call.
void TestAutomation::activationByAClientCall()
{
    // The program the bus starts reads kIni from this directory, which is why CurrentMachine below
    // reads Mill.
    TestDir userDir;
    userDir.write(QStringLiteral("DNC.ini"), kIni);
    const QString serviceFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/dbus-1/services/org.brightmill.Norvane.service");
    // Deleted first, so the check below sees the file that /RegServer writes and not one left by
    // an earlier run.
    QFile::remove(serviceFile);

    QProcess reg;
    reg.start(QStringLiteral(NORVANE_EXE), {QStringLiteral("/RegServer")});
    QCOMPARE(runToEnd(reg), 0);
    // The installed file starts the compiled-in executable with --automation.
    QVERIFY(fileBytes(serviceFile).contains(QByteArray("Exec=" NORVANE_EXE " --automation")));
    // The bus splits Exec as a shell does: a path with blanks or quotes is quoted.
    QVERIFY(ActivationFile::contents(QStringLiteral("/opt/Bob's tools/norvane"))
                .contains("Exec='/opt/Bob'\\''s tools/norvane' --automation\n"));

    QDBusConnectionInterface *busd = QDBusConnection::sessionBus().interface();
    QDBusMessage reload = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    // The bus daemon learns of the new service file only when it rereads its configuration.
    QVERIFY(ok(QDBusConnection::sessionBus().call(reload)));
    QDBusMessage env = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    // Variables for the process the bus starts: the user directory holding kIni, the offscreen
    // platform, and leak detection turned off.
    QMap<QString, QString> vars{{QStringLiteral("NORVANE_USER_DIR"), userDir.path()},
                                {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                                {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0")}};
    env.setArguments({QVariant::fromValue(vars)});
    QVERIFY(ok(QDBusConnection::sessionBus().call(env)));

    {
        Client c(QStringLiteral("activating"));
        // Reading a property from a name nobody owns makes the bus start the program and hold the
        // call until the program answers.
        QCOMPARE(c.get(QStringLiteral("CurrentMachine")).toString(), QStringLiteral("Mill"));
        QVERIFY(busd->isServiceRegistered(kService).value());
    }
    // The last client has gone: the program started by the bus ends.
    QVERIFY(until([&] { return !busd->isServiceRegistered(kService).value(); }, 30000));

    QProcess unreg;
    // Spelled with one dash and all capitals, so the switch is matched without regard to case;
    // unregistering must delete the service file.
    unreg.start(QStringLiteral(NORVANE_EXE), {QStringLiteral("-UNREGSERVER")});
    QCOMPARE(runToEnd(unreg), 0);
    QVERIFY(!QFile::exists(serviceFile));
}

void TestAutomation::switches_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("flags"); // r register, u unregister, a automation
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("machine");
    QTest::newRow("slash, mixed case") << QStringList{"/RegServer"} << "r" << "" << "";
    QTest::newRow("per user") << QStringList{"-regserverperuser"} << "r" << "" << "";
    QTest::newRow("unregister") << QStringList{"--UNREGSERVER"} << "u" << "" << "";
    // Expected: the automation flag and the machine from the angle brackets, with no file even
    // though a.nc follows.
    QTest::newRow("embedding, not one of the three")
        << QStringList{"-Embedding", "/m", "9", "<Lathe>", "a.nc"} << "a" << "" << "Lathe";
    // A switch given after the file still counts, and the file is still taken.
    QTest::newRow("automation after the file") << QStringList{"a.nc", "--automation"} << "a" << "a.nc" << "";
    // Without a dash or slash the word is a file name, even one spelled like a switch.
    QTest::newRow("a name is no switch") << QStringList{"automation"} << "" << "automation" << "";
    // clang-format on
}

void TestAutomation::switches()
{
    QFETCH(QStringList, args);
    QFETCH(QString, flags);
    QFETCH(QString, file);
    QFETCH(QString, machine);
    // Only the parser runs here; no program is started.
    const CommandLine c = CommandLine::parse(args);
    QCOMPARE(c.registerServer, flags.contains(u'r'));
    QCOMPARE(c.unregisterServer, flags.contains(u'u'));
    QCOMPARE(c.automation, flags.contains(u'a'));
    QCOMPARE(c.file, file);
    QCOMPARE(c.machine, machine);
}

void TestAutomation::properties_data()
{
    // clang-format off
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("put");
    QTest::addColumn<QVariant>("get");
    QTest::newRow("CommentChar") << "CommentChar" << QVariant("[") << QVariant("[");
    QTest::newRow("DefaultReadDir, not the extension") << "DefaultReadDir" << QVariant("/nc/read/") << QVariant("/nc/read/");
    // The save directory comes back with a trailing slash added, while the read directory keeps
    // exactly what was given.
    QTest::newRow("DefaultSaveDir gets its slash") << "DefaultSaveDir" << QVariant("/nc/save") << QVariant("/nc/save/");
    QTest::newRow("DefaultFileExt") << "DefaultFileExt" << QVariant(".tap") << QVariant(".tap");
    // An empty parity leaves the N that CommParity=NONE in kIni gave, and even comes back as e.
    QTest::newRow("Parity empty keeps it") << "Parity" << QVariant("") << QVariant("N");
    QTest::newRow("Parity even, as given") << "Parity" << QVariant("even") << QVariant("e");
    QTest::newRow("BaudRate") << "BaudRate" << QVariant(4800) << QVariant(4800);
    // Text that reads as a number is accepted for BaudRate and comes back as an integer.
    QTest::newRow("BaudRate as text") << "BaudRate" << QVariant("19200") << QVariant(19200);
    QTest::newRow("EndofLine CR") << "EndofLine" << QVariant(3) << QVariant(3);
    QTest::newRow("SkipComments") << "SkipComments" << QVariant(true) << QVariant(true);
    QTest::newRow("BlockIncrement") << "BlockIncrement" << QVariant(10) << QVariant(10);
    QTest::newRow("CharDelay") << "CharDelay" << QVariant(7) << QVariant(7);
    QTest::newRow("SendCharBefore") << "SendCharBefore" << QVariant("<18>") << QVariant("<18>");
    QTest::newRow("GetFileString") << "GetFileString" << QVariant("(GET") << QVariant("(GET");
    // The string list comes back unchanged.
    QTest::newRow("VistaroFlag kept") << "VistaroFlag" << QVariant(QStringList{"a", "b"}) << QVariant(QStringList{"a", "b"});
    QTest::newRow("DNCStatus") << "DNCStatus" << QVariant("Job 7 ready") << QVariant("Job 7 ready");
    // Status passes through an 8-bit character set: the umlaut and sharp s come through, and the
    // euro sign becomes ?.
    QTest::newRow("Status through 8 bits") << "Status" << QVariant(QString::fromUtf8("Gr\u00fc\u00dfe \u20ac")) << QVariant(QString::fromUtf8("Gr\u00fc\u00dfe ?"));
    QTest::newRow("FileName") << "FileName" << QVariant("/jobs/O7.nc") << QVariant("/jobs/O7.nc");
    // clang-format on
}

void TestAutomation::properties()
{
    QFETCH(QString, name);
    QFETCH(QVariant, put);
    QFETCH(QVariant, get);
    Fixture f;
    f.start();
    // Kept so the end of the test can show that no property write touched DNC.ini.
    const QByteArray ini = f.dir.read(QStringLiteral("DNC.ini"));
    Client c(QStringLiteral("props"));
    const QDBusMessage r = c.set(name, put);
    QVERIFY2(ok(r), qPrintable(r.errorMessage()));
    QVariant got = c.get(name);
    // A nested D-Bus variant is unwrapped, and an array arrives as a QDBusArgument that needs
    // qdbus_cast to become a string list.
    if (got.metaType() == QMetaType::fromType<QDBusVariant>())
        got = got.value<QDBusVariant>().variant();
    if (got.metaType() == QMetaType::fromType<QDBusArgument>())
        got = QVariant(qdbus_cast<QStringList>(got.value<QDBusArgument>()));
    QCOMPARE(got, get);
    // The value is in use at once and DNC.ini is left alone.
    if (name == QLatin1StringView("BaudRate"))
        QCOMPARE(f.station().profile().CommBaudRate, get.toInt());
    if (name == QLatin1StringView("FileName"))
        QCOMPARE(f.w->findChild<QLineEdit *>(QStringLiteral("FilenameDisplayBox"))->text(), put.toString());
    QCOMPARE(f.dir.read(QStringLiteral("DNC.ini")), ini);
}

void TestAutomation::propertyErrorsAndIntrospection()
{
    Fixture f;
    f.start();
    Client c(QStringLiteral("errors"));
    // Text that is not a number is refused with InvalidArgs, and the baud rate keeps kIni's
    // 115200.
    QDBusMessage r = c.set(QStringLiteral("BaudRate"), QStringLiteral("fast"));
    QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(f.station().profile().CommBaudRate, 115200);
    r = c.set(QStringLiteral("NoSuchThing"), 1);
    QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"));
    // An integer where LoadFile takes a path gives InvalidArgs, and Launch is not a member at all.
    r = c.x(QStringLiteral("LoadFile"), {42});
    QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QCOMPARE(c.x(QStringLiteral("Launch")).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    // The dispatch numbers travel as annotations of each member.
    r = c.call(kXPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString xml = r.arguments().value(0).toString();
    // For each member, the first DispId annotation after its tag must carry the expected number.
    // The test compares the position of the expected annotation with that of the nearest DispId; a
    // missing annotation gives -1 and never matches.
    for (const auto &[member, dispid] : {std::pair{"method name=\"LoadFile\"", 1},
                                         {"property name=\"CurrentMachine\" type=\"s\"", 205},
                                         {"method name=\"GetWindowHandle\"", 201},
                                         {"method name=\"SetLine\"", 210}}) {
        const qsizetype at = xml.indexOf(QLatin1StringView(member));
        QVERIFY2(at >= 0, member);
        QVERIFY2(xml.indexOf(QStringLiteral("DispId\" value=\"%1\"").arg(dispid), at) ==
                     xml.indexOf(QStringLiteral("DispId\""), at),
                 member);
    }
}

void TestAutomation::lineIndexRuleAndTwoClients()
{
    Fixture f;
    f.start();
    Client a(QStringLiteral("a")), b(QStringLiteral("b"));
    // CRLF, LF, CR and CRLF endings each end a line, giving 4 lines that read back with CRLF after
    // each.
    QVERIFY(ok(a.set(QStringLiteral("EditorText"), QStringLiteral("G0\r\nG1\nG2\rG3\r\n"))));
    // Both clients see the one editor.
    QCOMPARE(b.x(QStringLiteral("GetNumberOfLines")).arguments().value(0).toInt(), 4);
    QCOMPARE(b.get(QStringLiteral("EditorText")).toString(), QStringLiteral("G0\r\nG1\r\nG2\r\nG3\r\n"));
    QCOMPARE(f.w->editor()->lineCount(), 4);

    // Indexes count from 1, and any index up to 1 reads the first line: 0, -5 and 1 all give G0,
    // while 4 gives the last line.
    for (int index : {0, -5, 1})
        QCOMPARE(b.x(QStringLiteral("Line"), {index}).arguments().value(0).toString(), QStringLiteral("G0"));
    QCOMPARE(b.x(QStringLiteral("Line"), {4}).arguments().value(0).toString(), QStringLiteral("G3"));
    QVERIFY(ok(a.x(QStringLiteral("SetLine"), {1, QStringLiteral("N1 G90")})));
    QCOMPARE(b.x(QStringLiteral("Line"), {1}).arguments().value(0).toString(), QStringLiteral("N1 G90"));

    // Outside the editor: an error naming the line, and nothing changes.
    for (const auto &[member, index] : {std::pair{"Line", 5}, {"SetLine", 0}, {"SetLine", 5}}) {
        // SetLine also takes the new text. It has no low-index rule, so 0 is out of range, as is
        // 5, one past the 4 lines.
        QVariantList args{index};
        if (QByteArrayView(member) == "SetLine")
            args << QStringLiteral("X");
        const QDBusMessage r = a.x(QLatin1StringView(member), args);
        QCOMPARE(r.errorName(), QLatin1StringView(bus::error::kLineRange));
        QVERIFY(r.errorMessage().contains(QString::number(index)));
    }
    // Only the earlier SetLine shows; the refused calls left the text as it was.
    QCOMPARE(a.get(QStringLiteral("EditorText")).toString(), QStringLiteral("N1 G90\r\nG1\r\nG2\r\nG3\r\n"));

    // Clear empties the editor and keeps the old text on the clipboard; an empty editor gives
    // empty text.
    QVERIFY(ok(a.x(QStringLiteral("Clear"))));
    QCOMPARE(b.get(QStringLiteral("EditorText")).toString(), QString());
    // The clipboard copy joins lines with LF and has no trailing line end, unlike EditorText.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("N1 G90\nG1\nG2\nG3"));
    // Once the editor is empty, even index 1 is out of range.
    QCOMPARE(b.x(QStringLiteral("Line"), {1}).errorName(), QLatin1StringView(bus::error::kLineRange));
}

void TestAutomation::machinesAndCurrentMachine()
{
    Fixture f;
    f.start();
    const QByteArray ini = f.dir.read(QStringLiteral("DNC.ini"));
    Client c(QStringLiteral("machines"));
    // Machines are listed in DNC.ini order, each followed by CRLF.
    QCOMPARE(c.get(QStringLiteral("Machines")).toString(), QStringLiteral("Mill\r\nLathe\r\n"));

    QVERIFY(ok(c.set(QStringLiteral("CurrentMachine"), QStringLiteral("Lathe"))));
    QCOMPARE(c.get(QStringLiteral("CurrentMachine")).toString(), QStringLiteral("Lathe"));
    QCOMPARE(f.station().machineName(), QStringLiteral("Lathe"));
    // Switching machines brings in Lathe's 4800 baud from DNC.ini.
    QCOMPARE(c.get(QStringLiteral("BaudRate")).toInt(), 4800);

    // Not listed: nothing changes, but the next port failure is told without a box.
    f.link->failOpen(true);
    QVERIFY(ok(c.set(QStringLiteral("CurrentMachine"), QStringLiteral("Router"))));
    QCOMPARE(f.station().machineName(), QStringLiteral("Lathe"));
    // f.link is the link the factory made last, set to fail its open. Abort makes the port reopen,
    // the failure is recorded on the station, and no message box appears.
    QVERIFY(ok(c.x(QStringLiteral("Abort")))); // closes and reopens the port
    QVERIFY(f.station().portFailed());
    QCOMPARE(f.dialogs.messages.size(), 0);

    // Machines put: only the drop-down's list changes.
    QVERIFY(ok(c.set(QStringLiteral("Machines"), QStringLiteral("Router\r\nLathe\nPress"))));
    // Input lines may end in LF or CRLF, and the list reads back with CRLF after each. The
    // station's own machines stay those of DNC.ini.
    QCOMPARE(c.get(QStringLiteral("Machines")).toString(), QStringLiteral("Router\r\nLathe\r\nPress\r\n"));
    QCOMPARE(f.machines()->count(), 3);
    QCOMPARE(c.get(QStringLiteral("CurrentMachine")).toString(), QStringLiteral("Lathe"));
    QCOMPARE(f.dir.read(QStringLiteral("DNC.ini")), ini);
    QCOMPARE(f.station().machines(), (QStringList{"Mill", "Lathe"}));

    // One entry past kMaxMachines is refused with a message naming the limit, and the drop-down
    // keeps its 3 entries.
    const QDBusMessage tooMany =
        c.set(QStringLiteral("Machines"), QStringLiteral("M\n").repeated(Norvanex::kMaxMachines + 1));
    QVERIFY(tooMany.errorMessage().contains(QString::number(Norvanex::kMaxMachines)));
    QCOMPARE(f.machines()->count(), 3);

    // An empty list reads back as an empty string with no line end.
    QVERIFY(ok(c.set(QStringLiteral("Machines"), QString())));
    QCOMPARE(c.get(QStringLiteral("Machines")).toString(), QString());
}

void TestAutomation::loadAndSaveFiles()
{
    Fixture f;
    f.start();
    f.dir.write(QStringLiteral("O1.nc"), "%\nO1\nG1X5\n%\n");
    Client c(QStringLiteral("files"));
    // This text shows that a failed load leaves the editor alone; it reads back with CRLF added.
    QVERIFY(ok(c.set(QStringLiteral("EditorText"), QStringLiteral("KEEP ME"))));

    const QString missing = f.dir.file(QStringLiteral("none.nc"));
    QDBusMessage r = c.x(QStringLiteral("LoadFile"), {missing});
    QCOMPARE(r.errorName(), QLatin1StringView(bus::error::kFile));
    QVERIFY(r.errorMessage().contains(missing));
    QCOMPARE(c.get(QStringLiteral("EditorText")).toString(), QStringLiteral("KEEP ME\r\n"));

    // A path inside folders that do not exist, so the file cannot be created.
    const QString unwritable = f.dir.file(QStringLiteral("no/such/folder/O2.nc"));
    r = c.x(QStringLiteral("SaveFile"), {unwritable});
    QCOMPARE(r.errorName(), QLatin1StringView(bus::error::kFile));
    QVERIFY(r.errorMessage().contains(unwritable));

    // Loading and saving leave the current file as it was.
    QVERIFY(ok(c.set(QStringLiteral("FileName"), QStringLiteral("/jobs/current.nc"))));
    // FileName was set just before, so the checks below show that LoadFile and SaveFile do not
    // change it.
    QVERIFY(ok(c.x(QStringLiteral("LoadFile"), {f.dir.file(QStringLiteral("O1.nc"))})));
    // The LF file loads as 4 lines. The copy, which has a blank in its name, is saved byte for
    // byte with the same LF endings.
    QCOMPARE(c.x(QStringLiteral("GetNumberOfLines")).arguments().value(0).toInt(), 4);
    QVERIFY(ok(c.x(QStringLiteral("SaveFile"), {f.dir.file(QStringLiteral("O1 copy.nc"))})));
    QCOMPARE(f.dir.read(QStringLiteral("O1 copy.nc")), QByteArray("%\nO1\nG1X5\n%\n"));
    QCOMPARE(c.get(QStringLiteral("FileName")).toString(), QStringLiteral("/jobs/current.nc"));
}

void TestAutomation::sendToPtyAndSendLineThroughOutputStep()
{
    // The pseudo-terminal pair needs an outside helper program; without it the test is skipped.
    PtyPair pty;
    if (!pty.available())
        QSKIP("socat is not installed");
    Fixture f;
    // Set before start, so the factory opens real ports mapped by Ports.ini, whose COM1 is one end
    // of the pair.
    f.realPorts = true;
    f.dir.write(QStringLiteral("Ports.ini"), "[Ports]\nCOM1=" + pty.a().toUtf8() + "\n");
    f.dir.write(QStringLiteral("O1.nc"), "%\r\nO1\r\nG1X5\r\nM30\r\n%\r\n");
    f.start();
    // The other end plays the machine and reads what the send writes.
    PtyEnd machine(pty.b());
    QVERIFY(machine.isOpen());
    Client c(QStringLiteral("sender"));

    QVERIFY(ok(c.x(QStringLiteral("LoadFile"), {f.dir.file(QStringLiteral("O1.nc"))})));
    QVERIFY(ok(c.x(QStringLiteral("Send"))));
    QByteArray got;
    // Reading inside the wait drains the pseudo-terminal while the status is polled over the bus.
    // The last bytes may still arrive after the status changes, hence the second wait, whose
    // result the QVERIFY2 after it checks.
    QVERIFY(until([&] {
        got += machine.read();
        return c.get(QStringLiteral("DNCStatus")).toString() == QLatin1StringView("Finished Sending");
    }));
    until([&] {
        got += machine.read();
        return got.contains("M30\r\n%\r\n");
    });
    QVERIFY2(got.contains("%\r\nO1\r\nG1X5\r\nM30\r\n%\r\n"), got.constData());

    // SendLine hands its line to the output step and answers empty once it is sent.
    UpperFilter upper;
    // The station keeps a pointer to this local filter, so it is set back to null before upper
    // goes out of scope.
    f.station().setFilter(&upper);
    const QDBusMessage r = c.x(QStringLiteral("SendLine"), {QStringLiteral("g0 x1")});
    QVERIFY2(ok(r), qPrintable(r.errorMessage()));
    QCOMPARE(r.arguments().value(0).toString(), QString());
    got.clear();
    // The filter upper-cases the line, and CRLF is added on the way out.
    QVERIFY(until([&] {
        got += machine.read();
        return got.contains("G0 X1\r\n");
    }));
    f.station().setFilter(nullptr);
}

void TestAutomation::abortDuringSend()
{
    Fixture f;
    QByteArray slow = kIni;
    // By line, so that the send returns to the event loop between lines and the test runs
    // beside it.
    slow.replace("CommBaudRate=115200", "CommBaudRate=300\nSendByLine=1");
    f.start(slow);
    Client c(QStringLiteral("abort"));
    QStringList program;
    // 200 lines of 8 to 12 characters, about 2180 bytes before line ends, far more than the 400
    // bytes allowed after Abort.
    for (int i = 0; i < 200; ++i)
        program << QStringLiteral("N%1 G1 X%1").arg(i);
    QVERIFY(ok(c.set(QStringLiteral("EditorText"), program.join(u'\n'))));
    QList<SendOutcome> ended;
    // Collects every sendEnded outcome, to check that the aborted send ends exactly once, as
    // Cancelled.
    QObject::connect(&f.station(), &Station::sendEnded, [&](SendOutcome o) { ended << o; });

    QVERIFY(ok(c.x(QStringLiteral("Send"))));
    // More than 20 bytes written shows the send has begun before the busy checks.
    QVERIFY(until([&] { return f.link && f.link->bytesWritten() > 20; }));
    // While it runs, a second send and a single line are refused, not mixed into the program.
    QCOMPARE(c.x(QStringLiteral("Send")).errorName(), QLatin1StringView(bus::error::kBusy));
    QCOMPARE(c.x(QStringLiteral("SendLine"), {QStringLiteral("M0")}).errorName(),
             QLatin1StringView(bus::error::kBusy));
    QVERIFY(ok(c.x(QStringLiteral("Abort"))));
    QVERIFY(until([&] { return !ended.isEmpty(); }));
    QCOMPARE(ended, QList<SendOutcome>{SendOutcome::Cancelled});
    QVERIFY(f.link->bytesWritten() < 400);
    QVERIFY(!f.link->written().contains("M0"));
    // After Abort the port stays open and the Send button is enabled again.
    QVERIFY(f.station().portOpen());
    QVERIFY(f.w->findChild<QPushButton *>(QStringLiteral("SendButton"))->isEnabled());
}

void TestAutomation::eventsRelays()
{
    Fixture f;
    f.start();
    Client a(QStringLiteral("relayA")), caller(QStringLiteral("caller"));
    // Held through a pointer so that client b can be destroyed partway through, to see its relay
    // removed.
    auto bOwned = std::make_unique<Client>(QStringLiteral("relayB"));
    Client &b = *bOwned;
    const QString events = QLatin1StringView(bus::kEventsPath);
    const QString factory = QLatin1StringView(bus::kEventsFactoryInterface);
    const QString relayIface = QLatin1StringView(bus::kRelayInterface);
    // Each CreateEvents call makes a new relay for the calling client and returns the relay's
    // object path.
    auto create = [&](Client &c) {
        return c.call(events, factory, QStringLiteral("CreateEvents"))
            .arguments()
            .value(0)
            .value<QDBusObjectPath>()
            .path();
    };
    // Events are raised from a third connection, so a relay has to reach a sink on another
    // client's connection.
    auto relay = [&](const QString &path, const QString &member, const QVariantList &args = {}) {
        return caller.call(path, relayIface, member, args);
    };
    Sink sinkA, sinkB;
    sinkB.prefix = QStringLiteral("B:");
    // Each sink is exported at /sink on its own client's connection; Advise passes that
    // connection's unique name and the path.
    QVERIFY(a.bus().registerObject(QStringLiteral("/sink"), &sinkA, QDBusConnection::ExportAllSlots));
    QVERIFY(b.bus().registerObject(QStringLiteral("/sink"), &sinkB, QDBusConnection::ExportAllSlots));

    const QString r1 = create(a), r2 = create(b);
    QVERIFY(r1.startsWith(events + u'/'));
    QVERIFY(r1 != r2);
    // Without a sink the line comes back as it was.
    QCOMPARE(relay(r1, QStringLiteral("OnBeforeSendLine"), {QStringLiteral("g1 x5")}).arguments().value(0),
             QVariant(QStringLiteral("g1 x5")));
    QVERIFY(ok(a.call(r1, relayIface, QStringLiteral("Advise"),
                      {a.uniqueName(), QVariant::fromValue(QDBusObjectPath("/sink"))})));
    QVERIFY(ok(b.call(r2, relayIface, QStringLiteral("Advise"),
                      {b.uniqueName(), QVariant::fromValue(QDBusObjectPath("/sink"))})));
    // One sink per relay.
    QCOMPARE(b.call(r1, relayIface, QStringLiteral("Advise"),
                    {b.uniqueName(), QVariant::fromValue(QDBusObjectPath("/sink"))})
                 .errorName(),
             QLatin1StringView(bus::error::kAdvised));

    // Each relay reaches only its own sink.
    QCOMPARE(relay(r1, QStringLiteral("OnBeforeSendLine"), {QStringLiteral("g1 x5")}).arguments().value(0),
             QVariant(QStringLiteral("G1 X5")));
    QCOMPARE(relay(r2, QStringLiteral("OnBeforeSendLine"), {QStringLiteral("g1 x5")}).arguments().value(0),
             QVariant(QStringLiteral("B:g1 x5")));
    QVERIFY(ok(relay(r1, QStringLiteral("OnGetFile"))));
    QCOMPARE(sinkA.getFiles, 1);
    QCOMPARE(sinkB.getFiles, 0);
    // AfterSend and AfterReceive raise nothing.
    QVERIFY(ok(relay(r1, QStringLiteral("AfterSend"))));
    QVERIFY(ok(relay(r1, QStringLiteral("AfterReceive"))));
    // One line and one OnGetFile reached sinkA, so AfterSend and AfterReceive added nothing.
    QCOMPARE(sinkA.lines + sinkA.getFiles, 2);

    // The sink's error is the caller's error.
    sinkA.fails = true;
    const QDBusMessage refused = relay(r1, QStringLiteral("OnBeforeSendLine"), {QStringLiteral("T99")});
    QCOMPARE(refused.errorName(), QStringLiteral("com.example.Sink.Refused"));
    QCOMPARE(refused.errorMessage(), QStringLiteral("no such tool"));

    // Unadvise frees the relay for another sink.
    QVERIFY(ok(a.call(r1, relayIface, QStringLiteral("Unadvise"))));
    // With no sink the line passes through unchanged again.
    QCOMPARE(relay(r1, QStringLiteral("OnBeforeSendLine"), {QStringLiteral("t1")}).arguments().value(0),
             QVariant(QStringLiteral("t1")));

    {
        // A sink whose bus name goes away is dropped.
        Client gone(QStringLiteral("gone"));
        Sink sinkGone;
        QVERIFY(
            gone.bus().registerObject(QStringLiteral("/sink"), &sinkGone, QDBusConnection::ExportAllSlots));
        QVERIFY(ok(a.call(r1, relayIface, QStringLiteral("Advise"),
                          {gone.uniqueName(), QVariant::fromValue(QDBusObjectPath("/sink"))})));
    }
    // sinkGone would upper-case t2, so the loop ends only once the relay has dropped that sink
    // after the gone client's name left the bus.
    QVERIFY(until([&] {
        return relay(r1, QStringLiteral("OnBeforeSendLine"), {QStringLiteral("t2")}).arguments().value(0) ==
               QVariant(QStringLiteral("t2"));
    }));
    // The relay is free again, so sinkA can be advised once more.
    QVERIFY(ok(a.call(r1, relayIface, QStringLiteral("Advise"),
                      {a.uniqueName(), QVariant::fromValue(QDBusObjectPath("/sink"))})));
    // A sink must be on the bus.
    QCOMPARE(b.call(r2, relayIface, QStringLiteral("Unadvise")).type(), QDBusMessage::ReplyMessage);
    // The unique name given here has no connection behind it, so Advise refuses it with kNoSink.
    QCOMPARE(b.call(r2, relayIface, QStringLiteral("Advise"),
                    {QStringLiteral(":1.99999"), QVariant::fromValue(QDBusObjectPath("/sink"))})
                 .errorName(),
             QLatin1StringView(bus::error::kNoSink));

    // A relay goes with the client that created it.
    const int before = f.server->events().relayCount();
    b.bus().unregisterObject(QStringLiteral("/sink"));
    bOwned.reset();
    QVERIFY(until([&] { return f.server->events().relayCount() == before - 1; }));
    QCOMPARE(relay(r2, QStringLiteral("AfterSend")).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
}

void TestAutomation::copyData_data()
{
    // clang-format off
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text"); // %1: the file's path
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("machine");
    // Number 4 loads the quoted file and selects the machine in angle brackets only if it is
    // listed. Number 3 loads but ignores the machine, and without quotes it takes the whole text,
    // blank included, as the path. Number 7 does nothing.
    QTest::newRow("4 selects a listed machine") << 4 << "\"%1\" <Lathe>" << true << "Lathe";
    QTest::newRow("4 with an unknown machine only loads") << 4 << "\"%1\" <Router>" << true << "Mill";
    QTest::newRow("3 ignores the machine") << 3 << "\"%1\" <Lathe>" << true << "Mill";
    QTest::newRow("3 without quotes: the whole text") << 3 << "%1" << true << "Mill";
    QTest::newRow("other numbers are ignored") << 7 << "\"%1\"" << false << "Mill";
    // clang-format on
}

void TestAutomation::copyData()
{
    QFETCH(int, number);
    QFETCH(QString, text);
    QFETCH(bool, loaded);
    QFETCH(QString, machine);
    Fixture f;
    f.start();
    // The blank in the name means the unquoted row works only if the whole text is taken as the
    // path.
    f.dir.write(QStringLiteral("job 7.nc"), "%\nO7\n%\n");
    // Minimized so a load can be seen to restore the window.
    f.w->showMinimized();
    Client c(QStringLiteral("window"));
    const QString window = QLatin1StringView(bus::kWindowPath),
                  iface = QLatin1StringView(bus::kWindowInterface);
    const QDBusMessage r = c.call(window, iface, QStringLiteral("CopyData"),
                                  {number, text.arg(f.dir.file(QStringLiteral("job 7.nc")))});
    QVERIFY2(ok(r), qPrintable(r.errorMessage()));
    // The file has 3 lines; an ignored call leaves the editor empty.
    QCOMPARE(f.w->editor()->lineCount(), loaded ? 3 : 0);
    if (loaded) {
        QCOMPARE(f.station().currentFile(), f.dir.file(QStringLiteral("job 7.nc")));
        QVERIFY(!f.w->isMinimized());
    }
    // Where no listed machine was given, Mill from kIni stays active.
    QCOMPARE(c.call(window, iface, QStringLiteral("ActiveMachine")).arguments().value(0).toString(), machine);
    QCOMPARE(f.station().machineName(), machine);
}

void TestAutomation::secondCopyHandsOver()
{
    Fixture f;
    f.start();
    f.dir.write(QStringLiteral("O9.nc"), "%\nO9\nM30\n%\n");
    QProcess second;
    // The second copy gets its own user directory and runs in the fixture's directory, so the
    // relative O9.nc names the fixture's file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    TestDir otherUserDir; // the second copy never reads it: it hands over before start-up
    env.insert(QStringLiteral("NORVANE_USER_DIR"), otherUserDir.path());
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(f.dir.path());
    // It must pass the file and machine to the running window and exit with 0.
    second.start(QStringLiteral(NORVANE_EXE), {QStringLiteral("O9.nc"), QStringLiteral("<Lathe>")});
    QCOMPARE(runToEnd(second), 0);
    // The running window now holds O9.nc, 4 lines, under its full path, on Lathe.
    QCOMPARE(f.w->editor()->lineCount(), 4);
    QCOMPARE(f.station().currentFile(), f.dir.file(QStringLiteral("O9.nc")));
    QCOMPARE(f.station().machineName(), QStringLiteral("Lathe"));
}

void TestAutomation::exampleClient()
{
    Fixture f;
    f.start();
    f.dir.write(QStringLiteral("O5.nc"), "%\r\nO5\r\nG0X1\r\nM30\r\n%\r\n");
    QProcess example;
    // The example script is given the file and the machine name; the 60 s limit covers a whole
    // send.
    example.start(QStringLiteral("sh"), {QStringLiteral(NORVANE_EXAMPLE), f.dir.file(QStringLiteral("O5.nc")),
                                         QStringLiteral("Mill")});
    const int code = runToEnd(example, 60000);
    QVERIFY2(code == 0, example.readAllStandardError().constData());
    // The script's output must report the finished send, and the fake link must have received the
    // file's bytes unchanged.
    QVERIFY(example.readAllStandardOutput().contains("Finished Sending"));
    QVERIFY(f.link);
    QVERIFY2(f.link->written().contains("%\r\nO5\r\nG0X1\r\nM30\r\n%\r\n"), f.link->written().constData());
}

QTEST_MAIN(TestAutomation)
#include "tst_automation.moc"
