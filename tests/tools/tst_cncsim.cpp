// End-to-end tests of the virtual machine control: cncsim runs on its own pseudo-terminal pair (or a
// socat pair) and the test plays the PC on the other side, byte for byte.
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char DC1 = 0x11;
constexpr char DC3 = 0x13;
constexpr char DC4 = 0x14;

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    QByteArray b;
    for (unsigned char c : list)
        b += char(c);
    return b;
}

// One run of cncsim and the PC's end of its line.
class Sim
{
public:
    ~Sim()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }

    // Starts cncsim with `args` (a report file is added) and opens the PC's side of the line:
    // `pcDevice` when given (a socat pair), else the device cncsim names on its first line.
    bool start(const QStringList &args, const QString &pcDevice = {})
    {
        m_report = m_dir.filePath(QStringLiteral("report.txt"));
        m_proc.setProgram(QStringLiteral(CNCSIM_PATH));
        m_proc.setArguments(args + QStringList{QStringLiteral("--report"), m_report});
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        const QByteArray first = readStdoutLine();
        if (!first.startsWith("DEVICE ")) {
            qWarning() << "cncsim said" << first << m_proc.readAllStandardError();
            return false;
        }
        const QString device = pcDevice.isEmpty() ? QString::fromLatin1(first.mid(7)) : pcDevice;
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        return tcsetattr(m_fd, TCSANOW, &t) == 0;
    }

    void write(const QByteArray &data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t w = ::write(m_fd, data.constData() + done, size_t(data.size() - done));
            if (w > 0)
                done += w;
            else
                QTest::qWait(1);
        }
    }

    // Everything the line delivers until `enough` holds for what was read, or `ms` have passed.
    QByteArray readUntil(const std::function<bool(const QByteArray &)> &enough, int ms)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (!enough(got) && timer.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                char buf[4096];
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }
    QByteArray readBytes(qsizetype count, int ms = 5000)
    {
        return readUntil([count](const QByteArray &b) { return b.size() >= count; }, ms);
    }
    QByteArray readFor(int ms)
    {
        return readUntil([](const QByteArray &) { return false; }, ms);
    }

    // An operator command on the panel; returns cncsim's answer line.
    QByteArray panel(const QByteArray &command)
    {
        m_proc.write(command + '\n');
        return readStdoutLine();
    }
    // Waits until cncsim has taken `count` characters from the line.
    bool waitReceived(int count)
    {
        const QByteArray wanted = QByteArray(" received=") + QByteArray::number(count) + QByteArray(" ");
        for (int i = 0; i < 500; ++i) {
            if (panel("status").contains(wanted))
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    int finish(int ms = 10000)
    {
        if (!m_proc.waitForFinished(ms))
            return -1;
        return m_proc.exitStatus() == QProcess::NormalExit ? m_proc.exitCode() : -2;
    }
    void terminate() { ::kill(pid_t(m_proc.processId()), SIGTERM); }

    QMap<QByteArray, QByteArray> report() const
    {
        QMap<QByteArray, QByteArray> r;
        QFile f(m_report);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                const qsizetype eq = line.indexOf('=');
                if (eq > 0)
                    r.insert(line.left(eq), line.mid(eq + 1));
            }
        }
        return r;
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QByteArray readStdoutLine()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_proc.canReadLine() && timer.elapsed() < 5000)
            m_proc.waitForReadyRead(100);
        return m_proc.readLine().trimmed();
    }

    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_report;
    int m_fd = -1;
};

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A socat pseudo-terminal pair: cncsim opens one end, the test the other.
class SocatPair
{
public:
    bool start(const QString &dir)
    {
        a = dir + QStringLiteral("/line-a");
        b = dir + QStringLiteral("/line-b");
        m_proc.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                               QStringLiteral("pty,raw,echo=0,link=") + b});
        for (int i = 0; i < 500; ++i) {
            if (QFile::exists(a) && QFile::exists(b))
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    ~SocatPair()
    {
        m_proc.terminate();
        m_proc.waitForFinished(2000);
    }
    QString a, b;

private:
    QProcess m_proc;
};

} // namespace

class TestCncsim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void receivesByteForByte_data();
    void receivesByteForByte();
    void flowControlAtTheWaterMarks();
    void punchesInTapeCode_data();
    void punchesInTapeCode();
    void punchHonoursXoff();
    void sessionPunchesRequestAndSavesAnswer();
    void signalWritesOutputAndReport();
};

void TestCncsim::receivesByteForByte_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("viaSocat");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<QByteArray>("parityErrors");
    QTest::addColumn<QByteArray>("unknownCodes");

    // Every byte value but the flow-control and end characters, inside a framed program.
    QByteArray all = "%\r\nO0001\r\n";
    for (int c = 0; c < 256; ++c) {
        if (c != DC1 && c != DC3 && c != DC4) all += char(c);
    }
    all += "\r\nM30\r\n%\r\n" + QByteArray(1, DC4);
    QTest::newRow("ascii 115200 8N1, every byte value, ends on DC4")
        << QStringList{"--baud", "115200", "--frame", "8N1", "--end", "dc4"} << false << all << all
        << QByteArray("dc4") << QByteArray("0") << QByteArray("0");
    QTest::newRow("ascii 38400 7E2 over socat")
        << QStringList{"--baud", "38400", "--frame", "7E2", "--end", "dc4"} << true << all << all
        << QByteArray("dc4") << QByteArray("0") << QByteArray("0");

    // ISO: "%", "N1", "%" with even parity and CR as 0x8D; the "1" of the second line has lost its
    // parity bit. The program ends at the second "%" line.
    const QByteArray iso =
        bytes({0xA5, 0x8D, 0x0A, 0x4E, 0xB1, 0x8D, 0x0A, 0x4E, 0x31, 0x8D, 0x0A, 0xA5, 0x8D, 0x0A});
    QTest::newRow("iso decoded, one parity error, ends on the second %")
        << QStringList{"--baud", "115200", "--code", "iso", "--decode"} << false << iso
        << QByteArray("%\r\nN1\r\nN1\r\n%\r\n") << QByteArray("percent") << QByteArray("1")
        << QByteArray("0");

    // EIA: G1, end of block, then DC4 in EIA; 0x03 (even parity, no character) is dropped.
    const QByteArray eia = bytes({0x67, 0x01, 0x10, 0x37, 0x40, 0x03, 0x02, 0x6B, 0x15, 0x80, 0x2F});
    QTest::newRow("eia decoded, unknown code dropped, ends on DC4")
        << QStringList{"--baud", "115200", "--code", "eia", "--decode"} << false << eia
        << QByteArray("G1 X-2.5\n\x14") << QByteArray("dc4") << QByteArray("1") << QByteArray("1");
    // clang-format on
}

void TestCncsim::receivesByteForByte()
{
    QFETCH(QStringList, args);
    QFETCH(bool, viaSocat);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, end);
    QFETCH(QByteArray, parityErrors);
    QFETCH(QByteArray, unknownCodes);

    QTemporaryDir dir;
    SocatPair socat;
    QString pcDevice;
    if (viaSocat) {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("socat is not installed");
        QVERIFY(socat.start(dir.path()));
        args << "--device" << socat.a;
        pcDevice = socat.b;
    }
    Sim sim;
    const QString out = sim.path(QStringLiteral("out.nc"));
    QVERIFY(sim.start(args << "--output" << out << "--timeout-ms"
                           << "20000",
                      pcDevice));
    sim.write(input);
    QCOMPARE(sim.finish(), 0);

    QCOMPARE(fileBytes(out), expected);
    const auto r = sim.report();
    QCOMPARE(r.value("received"), QByteArray::number(input.size()));
    QCOMPARE(r.value("end"), end);
    QCOMPARE(r.value("parity_errors"), parityErrors);
    QCOMPARE(r.value("unknown_codes"), unknownCodes);
    QCOMPARE(r.value("dc3_sent"), QByteArray("0"));
}

void TestCncsim::flowControlAtTheWaterMarks()
{
    // Feed hold: the control takes nothing from its buffer unless the operator says so, so every
    // character the test writes stays in the buffer and the marks are exact.
    Sim sim;
    const QString out = sim.path(QStringLiteral("out.nc"));
    QVERIFY(sim.start({"--baud", "115200", "--buffer", "64", "--high", "48", "--low", "16", "--hold",
                       "--panel", "--output", out, "--timeout-ms", "30000"}));
    QByteArray sent;
    const auto send = [&](int count) {
        QByteArray chunk;
        for (int i = 0; i < count; ++i)
            chunk += char('A' + (sent.size() + i) % 26);
        sent += chunk;
        sim.write(chunk);
    };

    send(47);
    QVERIFY(sim.waitReceived(47));
    QCOMPARE(sim.readFor(50), QByteArray()); // one below the high mark: no DC3
    send(1);
    QCOMPARE(sim.readBytes(1, 3000), QByteArray(1, DC3));
    send(5); // a careless sender: five characters after the DC3
    QVERIFY(sim.waitReceived(53));

    QCOMPARE(sim.panel("take 36"), QByteArray("OK take 36"));
    QCOMPARE(sim.readFor(50), QByteArray()); // 17 left, one above the low mark: no DC1
    QCOMPARE(sim.panel("take 1"), QByteArray("OK take 1"));
    QCOMPARE(sim.readBytes(1, 3000), QByteArray(1, DC1));

    // From the low mark it takes exactly high - low characters to the next DC3.
    send(31);
    QVERIFY(sim.waitReceived(84));
    QCOMPARE(sim.readFor(50), QByteArray());
    send(1);
    QCOMPARE(sim.readBytes(1, 3000), QByteArray(1, DC3));
    send(2);
    sent += DC4;
    sim.write(QByteArray(1, DC4));
    QCOMPARE(sim.finish(), 0);

    QCOMPARE(fileBytes(out), sent);
    const auto r = sim.report();
    QCOMPARE(r.value("dc3_sent"), QByteArray("2"));
    QCOMPARE(r.value("dc1_sent"), QByteArray("1"));
    QCOMPARE(r.value("after_dc3"), QByteArray("5,3")); // the DC4 counts: it came after the second DC3
    QCOMPARE(r.value("after_dc3_max"), QByteArray("5"));
    QCOMPARE(r.value("after_dc3_hist"), QByteArray("3:1,5:1"));
    QCOMPARE(r.value("overflow"), QByteArray("0"));
}

void TestCncsim::punchesInTapeCode_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ascii crlf, % framing, DC2 and DC4")
        << QStringList{"--code", "ascii", "--eob", "crlf", "--percent", "--dc2", "--dc4"}
        << QByteArray("G01 X10\nM30\n") << QByteArray("\x12%\r\nG01 X10\r\nM30\r\n%\r\n\x14");
    QTest::newRow("ascii cr, the file's own CR LF replaced")
        << QStringList{"--eob", "cr"} << QByteArray("N1\r\nM30\r\n") << QByteArray("N1\rM30\r");
    QTest::newRow("iso crlf with % framing")
        << QStringList{"--code", "iso", "--percent"} << QByteArray("N1\n")
        << bytes({0xA5, 0x8D, 0x0A, 0x4E, 0xB1, 0x8D, 0x0A, 0xA5, 0x8D, 0x0A});
    QTest::newRow("iso lfcrcr, DC2 and DC4 keep their even parity")
        << QStringList{"--code", "iso", "--eob", "lfcrcr", "--dc2", "--dc4"} << QByteArray("N1")
        << bytes({0x12, 0x4E, 0xB1, 0x0A, 0x8D, 0x8D, 0x14});
    QTest::newRow("eia: end of block is hole 8 whatever the form, lower case is blank")
        << QStringList{"--code", "eia", "--eob", "crlf", "--dc4"} << QByteArray("G1 X-2.5\nm%\n")
        << bytes({0x67, 0x01, 0x10, 0x37, 0x40, 0x02, 0x6B, 0x15, 0x80, 0x10, 0x0B, 0x80, 0x2F});
    // clang-format on
}

void TestCncsim::punchesInTapeCode()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, expected);

    Sim sim;
    const QString file = sim.path(QStringLiteral("prog.nc"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(program);
    f.close();
    QVERIFY(sim.start(args << "--baud"
                           << "115200"
                           << "--punch" << file << "--delay"
                           << "100"));
    const QByteArray got =
        sim.readUntil([&](const QByteArray &b) { return b.size() >= expected.size(); }, 5000);
    QCOMPARE(sim.finish(), 0);
    QCOMPARE(got + sim.readFor(20), expected);
    QCOMPARE(sim.report().value("punched"), QByteArray::number(expected.size()));
}

void TestCncsim::punchHonoursXoff()
{
    // 2400 baud: 240 characters a second, so the punch of about 1000 characters is still running
    // when the DC3 arrives, even on a busy machine that answers late.
    Sim sim;
    const QString file = sim.path(QStringLiteral("prog.nc"));
    QByteArray program;
    for (int i = 1; i <= 64; ++i)
        program += "N" + QByteArray::number(i) + " G01 X" + QByteArray::number(i) + "\n";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(program);
    f.close();
    QByteArray expected = program;
    expected.replace("\n", "\r\n");

    QVERIFY(sim.start({"--baud", "2400", "--punch", file}));
    QByteArray got = sim.readBytes(5);
    QCOMPARE(got.size(), 5);
    sim.write(QByteArray(1, DC3));
    // The characters in flight come, then the line stays quiet: the punch has stopped well before
    // the end of the program and resumes at DC1 with nothing lost or repeated.
    QElapsedTimer timer;
    timer.start();
    for (QByteArray more; timer.elapsed() < 5000; got += more) {
        more = sim.readFor(300);
        if (more.isEmpty())
            break;
    }
    QVERIFY2(got.size() < expected.size() / 2, got.constData());
    sim.write(QByteArray(1, DC1));
    got += sim.readBytes(expected.size() - got.size());
    QCOMPARE(got, expected);
    QCOMPARE(sim.finish(), 0);
}

void TestCncsim::sessionPunchesRequestAndSavesAnswer()
{
    Sim sim;
    const QString answerFile = sim.path(QStringLiteral("answer.nc"));
    const QString session = sim.path(QStringLiteral("session.txt"));
    QFile f(session);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# ask for a program, take it, then ask for the log\n"
            "punch-text %\\nO0001(G*PART1.NC)\\n%\n"
            "receive " +
            answerFile.toLocal8Bit() +
            " start=50 repeat=200 timeout=10000\n"
            "wait 20\n"
            "punch-text %\\n(L*)\\n%\n");
    f.close();
    QVERIFY(sim.start({"--baud", "115200", "--session", session, "--timeout-ms", "20000"}));

    const QByteArray request = "%\r\nO0001(G*PART1.NC)\r\n%\r\n";
    QCOMPARE(sim.readBytes(request.size()), request);
    // The PC waits for the machine's start signal before it answers.
    QCOMPARE(sim.readBytes(1, 3000), QByteArray(1, DC1));
    const QByteArray answer = "%\r\nO0001\r\nG01 X1.\r\nM30\r\n%\r\n";
    sim.write(answer);
    const QByteArray logRequest = "%\r\n(L*)\r\n%\r\n";
    QByteArray next = sim.readUntil([&](const QByteArray &b) { return b.endsWith(logRequest); }, 5000);
    next.replace(DC1, QByteArray()); // start signals repeated before the answer came
    QCOMPARE(next, logRequest);
    QCOMPARE(sim.finish(), 0);

    QCOMPARE(fileBytes(answerFile), answer);
    const auto r = sim.report();
    QCOMPARE(r.value("receives"), QByteArray("1"));
    QCOMPARE(r.value("receive1_end"), QByteArray("percent"));
}

void TestCncsim::signalWritesOutputAndReport()
{
    Sim sim;
    const QString out = sim.path(QStringLiteral("out.nc"));
    QVERIFY(sim.start({"--baud", "115200", "--output", out, "--panel"}));
    const QByteArray part = "%\r\nN1 G01\r\n";
    sim.write(part);
    QVERIFY(sim.waitReceived(int(part.size())));
    sim.terminate();
    QCOMPARE(sim.finish(), 0);
    QCOMPARE(fileBytes(out), part);
    QCOMPARE(sim.report().value("end"), QByteArray("signal"));
}

QTEST_GUILESS_MAIN(TestCncsim)
#include "tst_cncsim.moc"
