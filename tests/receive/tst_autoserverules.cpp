// Auto-serve request rules: requests found in a received program, the file names they give,
// auto-save names, the not-found program and the saved-files log.
#include "fakes/TestDir.h"
#include "receive/AutoServeRules.h"
#include "receive/SavedFilesLog.h"

#include <QtTest>

using namespace norvane;

// Calls AutoServeRules and SavedFilesLog directly, with no station, link or event loop, so each
// rule is checked against a plain Profile and a user files directory string. Each `_data` table
// feeds the slot of the same name, which fetches one row and compares one call's result with it.
// The request tests get their folders and extension from shopProfile. The log test writes real
// files into a TestDir, because each log entry records a file's size.
class TestAutoServeRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void onlyFirstTenLinesAndFirstMatchingTest();
    void autoSaveNames_data();
    void autoSaveNames();
    void notFoundProgram();
    void logKeepsNewestEntries_data();
    void logKeepsNewestEntries();
};

namespace {
// Gives gets and saves separate folders and ".nc", so a bare name like "(G* PART1)" becomes
// "/NC/READ/PART1.NC": the folder is upper-cased along with the name.
Profile shopProfile()
{
    Profile p;
    p.DefaultDir = "/nc/read/";
    p.DefaultSaveDir = "/nc/save/";
    p.DefaultExt = ".nc";
    return p;
}
} // namespace

void TestAutoServeRules::requests_data()
{
    // clang-format off
    QTest::addColumn<QStringList>("program");
    // Compared through storedCode. The rows use 0 when no command is found, 1 for a get or log (a
    // file is sent), 2 for a save and 3 for reset.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("fileName");
    // For gets and the log this is the whole path; for saves it is only the name, without the save
    // folder.
    QTest::addColumn<QString>("shown");
    QTest::newRow("get with folder and extension added")
        << QStringList{"%", "(G* PART1)", "%"} << 1 << "/NC/READ/PART1.NC" << "/NC/READ/PART1.NC";
    QTest::newRow("get with own folder and extension")
        << QStringList{"(G*SUB/PART2.TAP)"} << 1 << "SUB/PART2.TAP" << "SUB/PART2.TAP";
    QTest::newRow("backslash folder") << QStringList{"(G*SUB\\P3)"} << 1 << "SUB/P3.NC" << "SUB/P3.NC";
    QTest::newRow("control characters trimmed")
        << QStringList{QString("(G*\t part9 \x01)")} << 1 << "/NC/READ/PART9.NC" << "/NC/READ/PART9.NC";
    // Only the first ")" is cut, so "A)B)" becomes "AB)" before ".nc" is appended.
    QTest::newRow("only the first close removed")
        << QStringList{"(G*A)B)"} << 1 << "/NC/READ/AB).NC" << "/NC/READ/AB).NC";
    QTest::newRow("save without name") << QStringList{"(S*)"} << 2 << "/NC/SAVE/TEMP.NC" << "TEMP.NC";
    QTest::newRow("save with name") << QStringList{"(S* job4)"} << 2 << "/NC/SAVE/JOB4.NC" << "JOB4.NC";
    // The log file lies in the user files directory given as the third argument, not in
    // DefaultDir, and that path is upper-cased too.
    QTest::newRow("log") << QStringList{"(L*)"} << 1 << "/USER/LOG.NC" << "/USER/LOG.NC";
    QTest::newRow("reset") << QStringList{"N1 (X*)"} << 3 << "" << "";
    QTest::newRow("no command") << QStringList{"%", "O1", "G1 X1", "M30"} << 0 << "" << "";
    QTest::newRow("lower-case command does not match") << QStringList{"(g* part1)"} << 0 << "" << "";
    // clang-format on
}

void TestAutoServeRules::requests()
{
    QFETCH(QStringList, program);
    QFETCH(int, action);
    QFETCH(QString, fileName);
    QFETCH(QString, shown);
    const AutoServeRequest r = AutoServeRules::get_receive_or_send(program, shopProfile(), "/user/");
    QCOMPARE(storedCode(r.action), action);
    QCOMPARE(r.fileName, fileName);
    QCOMPARE(r.shownName, shown);
}

void TestAutoServeRules::onlyFirstTenLinesAndFirstMatchingTest()
{
    // With nine lines before it, "(G*TEN)" is the tenth line and is still read; "(G*ELEVEN)" is
    // never reached.
    QStringList program(9, "G1");
    program << "(G*TEN)"
            << "(G*ELEVEN)";
    QCOMPARE(AutoServeRules::get_receive_or_send(program, shopProfile(), "/u/").fileName,
             QString("/NC/READ/TEN.NC"));
    // With the tenth line cleared, the eleventh line's request lies beyond the limit, so nothing
    // is found.
    program[9] = "G1";
    QCOMPARE(AutoServeRules::get_receive_or_send(program, shopProfile(), "/u/").action,
             AutoServeAction::WaitForCommand);
    // In one line Get is tested before Reset; across lines the first line wins.
    QCOMPARE(AutoServeRules::get_receive_or_send({"(X*)(G*A)"}, shopProfile(), "/u/").action,
             AutoServeAction::SendRequestFile);
    QCOMPARE(AutoServeRules::get_receive_or_send({"(X*)", "(G*A)"}, shopProfile(), "/u/").action,
             AutoServeAction::ResetServer);
    // Empty commands never match; without folders the user files directory is used.
    Profile p;
    // With Get emptied, no line can match it. The default save command still matches "(S*P)", and
    // with no folders the name lands under "/USER/".
    p.GetCommand.clear();
    p.DefaultExt = ".nc";
    const AutoServeRequest r = AutoServeRules::get_receive_or_send({"x", "(S*P)"}, p, "/user/");
    QCOMPARE(r.action, AutoServeAction::ReceiveFileToSave);
    QCOMPARE(r.fileName, QString("/USER/P.NC"));
}

void TestAutoServeRules::autoSaveNames_data()
{
    // clang-format off
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("line");
    // The auto-save name keeps its case, unlike "(S*" requests, which upper-case it.
    QTest::addColumn<QString>("name"); // "<none>" for no name
    QTest::newRow("named keeps case") << "(A*" << ".nc" << "(A* Job7)" << "/nc/save/Job7.nc";
    QTest::newRow("named with folder") << "(A*" << ".nc" << "(A*sub/j.tap)" << "sub/j.tap";
    QTest::newRow("empty name") << "(A*" << ".nc" << "(A*)" << "/nc/save/AutoSave";
    QTest::newRow("star extension not added") << "(A*" << ".*" << "(A*J)" << "/nc/save/J";
    QTest::newRow("empty line") << "(A*" << ".nc" << "" << "/nc/save/temp.nc";
    // A program number is zero-padded to four digits: "O12" gives "0012", and "O" with no digits
    // gives "0000".
    QTest::newRow("program number O") << "O" << ".nc" << "O12 (PART)" << "/nc/save/0012.nc";
    QTest::newRow("program number O1234") << "O" << ".nc" << "O1234" << "/nc/save/1234.nc";
    // The program-number form matches only at the start of the line, so "(SET O5)" yields no name.
    QTest::newRow("O not at start") << "O" << ".nc" << "(SET O5)" << "<none>";
    QTest::newRow("colon number") << ":" << ".min" << ":7(X)" << "/nc/save/0007.min";
    QTest::newRow("O without number") << "O" << ".nc" << "O(ABC)" << "/nc/save/0000.nc";
    QTest::newRow("command not in line") << "(A*" << ".nc" << "G1" << "<none>";
    // clang-format on
}

void TestAutoServeRules::autoSaveNames()
{
    QFETCH(QString, command);
    QFETCH(QString, ext);
    QFETCH(QString, line);
    QFETCH(QString, name);
    Profile p = shopProfile();
    p.AutoSaveCommand = command;
    p.DefaultExt = ext;
    QCOMPARE(AutoServeRules::auto_save_file_name(line, p, "/u/").value_or("<none>"), name);
}

void TestAutoServeRules::notFoundProgram()
{
    Profile p;
    // The not-found program always has six lines: start and end "%", O0099, the requested path and
    // the notice in parentheses, and M30.
    QCOMPARE(AutoServeRules::notFoundProgram("/NC/READ/X.NC", p),
             QStringList({"%", "O0099", "(/NC/READ/X.NC)", "(FILE NOT FOUND)", "M30", "%"}));
}

void TestAutoServeRules::logKeepsNewestEntries_data()
{
    // clang-format off
    QTest::addColumn<int>("maxLog");
    QTest::addColumn<int>("saves");
    QTest::addColumn<int>("kept");
    // The rows keep MaxLog − 1 entries, but never fewer than one: 6 keeps 5 and 3 keeps 2, while
    // 1, 0 and −4 all keep just the newest.
    QTest::newRow("default keeps five of seven") << 6 << 7 << 5;
    QTest::newRow("below the limit") << 6 << 3 << 3;
    QTest::newRow("MaxLog 3") << 3 << 4 << 2;
    QTest::newRow("MaxLog 1 keeps the newest") << 1 << 3 << 1;
    QTest::newRow("MaxLog 0 keeps the newest") << 0 << 3 << 1;
    QTest::newRow("negative MaxLog keeps the newest") << -4 << 2 << 1;
    // clang-format on
}

void TestAutoServeRules::logKeepsNewestEntries()
{
    QFETCH(int, maxLog);
    QFETCH(int, saves);
    QFETCH(int, kept);
    TestDir dir;
    SavedFilesLog log(dir.file("log.nc"));
    // A fixed time makes the entry's time text predictable: 05:06:07.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    for (int i = 1; i <= saves; ++i) {
        const QString name = QString("job%1.nc").arg(i);
        // File i is i*10 bytes long, so the newest entry names saves*10; seven saves end in
        // "70CHARS)".
        dir.write(name, QByteArray(i * 10, 'x'));
        QVERIFY(log.log_saved_file(dir.file(name), "O0099", maxLog, when).ok);
    }
    const QStringList lines = log.lines();
    // The five extra lines are the three header lines and the two closing lines checked below.
    QCOMPARE(lines.size(), kept + 5);
    QCOMPARE(lines.mid(0, 3), QStringList({"%", "O0099", "(SAVED FILES LOG)"}));
    QCOMPARE(lines.mid(lines.size() - 2), QStringList({"M30", "%"}));
    // Newest first, with the path upper-cased and the size glued to CHARS.
    QCOMPARE(lines[3], SavedFilesLog::entry(dir.file(QString("job%1.nc").arg(saves)), saves * 10, when));
    QVERIFY(lines[3].startsWith("(" + dir.file("JOB").toUpper()));
    QVERIFY(lines[3].endsWith(QString(" 05:06:07 %1CHARS)").arg(saves * 10)));
    // The file on disk holds exactly the lines, each ended by CRLF.
    QCOMPARE(dir.read("log.nc"), lines.join("\r\n").toLatin1() + "\r\n");
}

QTEST_GUILESS_MAIN(TestAutoServeRules)
#include "tst_autoserverules.moc"
