// The settings-file store: reading and writing DNC.ini-style files with their case rules,
// quoting, defaults, write-through and preservation of everything it does not touch.
#include "config/IniFile.h"
#include "fakes/SmallDisk.h"
#include "fakes/TestDir.h"

#include <QFile>
#include <QtTest>

#include <unistd.h>

using namespace norvane;

// Qt Test runs each private slot below as one test, and a slot with a `_data` partner runs once
// per row that the partner adds.
class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reads_data();
    void reads();
    void integers_data();
    void integers();
    void sectionsInFileOrder();
    void writePreservesUntouchedLines();
    void writeAddsKeyToItsSectionAndNewSectionAtEnd();
    void writeIsSeenByANewReader();
    void eraseSection();
    void lookupsFollowTheLinesThroughWrites();
    void manySectionsFirstOfAName();
    void latin1FallbackAndUtf8();
    void garbageDoesNotLoseOtherSections();
    void unwritableFileReportsAndKeepsOldContent();
    void reorderMovesOnlyTheNamedSections();
    void renameCopyAndReplaceKeys();
};

// A shared fixture with CRLF line endings and a comment above the first section. It holds a padded
// key (`  CommPort = 3  `), double- and single-quoted values, a lone opening quote, an empty
// value, a `$` hex value, digits followed by letters, `Bool=2`, and one key written twice in
// different case (Dup/dup). Each row of reads and integers picks one of these lines.
static const QByteArray kSample = "; shop settings\r\n"
                                  "[Norvane]\r\n"
                                  "LanguageFile=Default - English\r\n"
                                  "\r\n"
                                  "[Mill 1]\r\n"
                                  "CommBaudRate=9600\r\n"
                                  "  CommPort = 3  \r\n"
                                  "BeforeString=\"%<13><10>\"\r\n"
                                  "AfterString='M30'\r\n"
                                  "Quote=\"unbalanced\r\n"
                                  "Empty=\r\n"
                                  "Hex=$1F\r\n"
                                  "Junk=12abc\r\n"
                                  "Bool=2\r\n"
                                  "Dup=first\r\n"
                                  "dup=second\r\n"
                                  "UnknownKey=kept\r\n";

void TestIniFile::reads_data()
{
    // clang-format off
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // `<def>` is the default that reads() passes, so a row expecting it checks that the lookup
    // found nothing, as with the missing key and the missing section.
    QTest::newRow("plain") << "Mill 1" << "CommBaudRate" << "9600";
    QTest::newRow("section and key case-insensitive") << "MILL 1" << "commbaudrate" << "9600";
    QTest::newRow("value trimmed") << "Mill 1" << "CommPort" << "3";
    QTest::newRow("double quotes removed") << "Mill 1" << "BeforeString" << "%<13><10>";
    QTest::newRow("single quotes removed") << "Mill 1" << "AfterString" << "M30";
    // Quotes are stripped only as a matching pair at both ends, so a single leading quote comes
    // back as part of the value.
    QTest::newRow("unbalanced quote kept") << "Mill 1" << "Quote" << "\"unbalanced";
    QTest::newRow("present but empty is empty") << "Mill 1" << "Empty" << "";
    QTest::newRow("missing key gives default") << "Mill 1" << "Nothing" << "<def>";
    QTest::newRow("missing section gives default") << "Lathe" << "CommPort" << "<def>";
    // "DUP" matches both Dup and dup because keys compare case-insensitively, and the earlier
    // line, "first", is the one returned.
    QTest::newRow("first duplicate wins") << "Mill 1" << "DUP" << "first";
    // clang-format on
}

void TestIniFile::reads()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // Each row writes kSample into its own new folder, so no row sees a file changed by another.
    TestDir dir;
    dir.write("DNC.ini", kSample);
    IniFile ini(dir.file("DNC.ini"));
    QCOMPARE(ini.readString(section, key, "<def>"), expected);
}

void TestIniFile::integers_data()
{
    // clang-format off
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("boolean");
    // The default of -7 lets a fallback be told apart from a real 0; the boolean column is what
    // readBool gives with default false for the same key.
    QTest::newRow("decimal") << "CommBaudRate" << 9600 << true;
    // `$1F` reads as hex: 1*16 + 15 = 31.
    QTest::newRow("hex with dollar") << "Hex" << 31 << true;
    // `12abc` is not a whole integer, so the result is -7 rather than 12, and readBool falls to
    // false.
    QTest::newRow("not an integer reads as default") << "Junk" << -7 << false;
    QTest::newRow("empty reads as default") << "Empty" << -7 << false;
    QTest::newRow("text reads as default") << "AfterString" << -7 << false;
    // readBool is true for any non-zero integer, here 2, not only for 1.
    QTest::newRow("any non-zero integer is true") << "Bool" << 2 << true;
    QTest::newRow("missing reads as default") << "Missing" << -7 << false;
    // clang-format on
}

void TestIniFile::integers()
{
    QFETCH(QString, key);
    QFETCH(int, expected);
    QFETCH(bool, boolean);
    TestDir dir;
    dir.write("DNC.ini", kSample);
    IniFile ini(dir.file("DNC.ini"));
    QCOMPARE(ini.readInteger("Mill 1", key, -7), expected);
    QCOMPARE(ini.readBool("Mill 1", key, false), boolean);
}

void TestIniFile::sectionsInFileOrder()
{
    TestDir dir;
    // [ZETA] repeats Zeta in other case, so the name is listed once in its first spelling;
    // sections without keys are listed too, and the order is file order, not sorted.
    dir.write("a.ini", "[Zeta]\nx=1\n[alpha]\n[Dirs]\n[ZETA]\ny=2\n[Mid]\n");
    IniFile ini(dir.file("a.ini"));
    QCOMPARE(ini.sections(), QStringList({"Zeta", "alpha", "Dirs", "Mid"}));
}

void TestIniFile::writePreservesUntouchedLines()
{
    TestDir dir;
    dir.write("DNC.ini", kSample);
    IniFile ini(dir.file("DNC.ini"));
    // Only the matched line is replaced, and it takes the caller's spelling without the old
    // padding (`commport=5`). The CRLF ending and every other byte of the file stay as they were.
    QVERIFY(ini.writeString("mill 1", "commport", "5"));
    QByteArray expected = kSample;
    expected.replace("  CommPort = 3  \r\n", "commport=5\r\n");
    QCOMPARE(dir.read("DNC.ini"), expected);
}

void TestIniFile::writeAddsKeyToItsSectionAndNewSectionAtEnd()
{
    TestDir dir;
    dir.write("a.ini", "[A]\nx=1\n\n[B]\ny=2\n");
    IniFile ini(dir.file("a.ini"));
    QVERIFY(ini.writeInteger("A", "z", 3));
    QVERIFY(ini.writeBool("C", "flag", true));
    // The new key goes after the last key of [A], before its blank line; the new section goes at
    // the end, after an added blank line.
    QCOMPARE(dir.read("a.ini"), QByteArray("[A]\nx=1\nz=3\n\n[B]\ny=2\n\n[C]\nflag=1\n"));
    // A value never spans lines: a line break in it would start a new key.
    QVERIFY(ini.writeString("C", "text", "a\nb=c"));
    IniFile again(dir.file("a.ini"));
    // The line break was written as a space, so the value reads back as "a b=c" and no key b
    // appears in [C].
    QCOMPARE(again.readString("C", "text"), QString("a b=c"));
    QVERIFY(!again.hasKey("C", "b"));
    // Values that reading would trim or unquote are written so that they read back unchanged.
    for (const QString &v : {QString(" "), QString(" G1 "), QString("\"quoted\""), QString("'q'")}) {
        QVERIFY(again.writeString("C", "v", v));
        // Each value would lose blanks or quotes if written bare; the round trip through a new
        // reader must return it exactly.
        QCOMPARE(IniFile(dir.file("a.ini")).readString("C", "v"), v);
    }
}

void TestIniFile::writeIsSeenByANewReader()
{
    TestDir dir;
    IniFile writer(dir.file("new.ini"));
    // No file exists yet; the first write creates it, and a new reader using lowercase names finds
    // the value.
    QVERIFY(!writer.exists());
    QVERIFY(writer.writeString("Default", "DefaultDir", "/nc/"));
    QVERIFY(writer.exists());
    QCOMPARE(IniFile(dir.file("new.ini")).readString("default", "defaultdir"), QString("/nc/"));
}

void TestIniFile::eraseSection()
{
    TestDir dir;
    dir.write("a.ini", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n[C]\n");
    IniFile ini(dir.file("a.ini"));
    QVERIFY(ini.eraseSection("A"));
    // Erasing "A" also removes the later [a] section with its key z, because every section of the
    // name goes regardless of case.
    QCOMPARE(dir.read("a.ini"), QByteArray("[B]\ny=2\n[C]\n"));
}

void TestIniFile::lookupsFollowTheLinesThroughWrites()
{
    // One reader kept across its own writes: every lookup sees the lines as they are now.
    TestDir dir;
    // The header `[ B  ]` has blanks inside the brackets, yet lookups by "b" and "B" find it.
    dir.write("a.ini", "[A]\nx=1\n[ B  ]\ny=2\n[a]\nz=3\n[C]\nw=4\n");
    IniFile ini(dir.file("a.ini"));
    QCOMPARE(ini.readInteger("b", "Y", 0), 2);
    QCOMPARE(ini.readInteger("C", "w", 0), 4);
    QVERIFY(ini.eraseSection("A"));
    QVERIFY(!ini.hasSection("a"));
    // z lived in [a]; after the erase, no section of that name is left to hold it.
    QVERIFY(!ini.hasKey("A", "z"));
    // Reading [C] after each erase or write checks that lookups still land on the right lines once
    // lines before them have moved.
    QCOMPARE(ini.readInteger("C", "w", 0), 4);
    QVERIFY(ini.writeInteger("b", "y2", 7));
    QCOMPARE(ini.readInteger("C", "w", 0), 4);
    QCOMPARE(ini.keys("B"), QStringList({"y", "y2"}));
    QVERIFY(ini.writeString("New", "k", "v"));
    QCOMPARE(ini.readString("NEW", "K"), QString("v"));
    QVERIFY(ini.deleteKey("B", "y"));
    QCOMPARE(ini.readInteger("B", "y2", 0), 7);
    // [A] and [a] are gone, and the new section is listed last.
    QCOMPARE(ini.sections(), QStringList({"B", "C", "New"}));
}

void TestIniFile::manySectionsFirstOfAName()
{
    // Every name twice, the second time in other letters' case: the first one counts for the
    // list and for every value.
    TestDir dir;
    QByteArray text = "[Norvane]\nLastMachine=M1\n";
    QStringList expected{"Norvane"};
    for (int i = 0; i < 3000; ++i) {
        // 6000 sections in all. In the first copy CommPort is i % 255 + 1, so for example i = 1500
        // gives 225 + 1 = 226, and i = 2999 gives 194 + 1 = 195. Every second copy holds 999 and
        // an Extra key.
        text += "[Machine " + QByteArray::number(i) + "]\nCommPort=" + QByteArray::number(i % 255 + 1) + "\n";
        expected << QStringLiteral("Machine %1").arg(i);
    }
    for (int i = 0; i < 3000; ++i)
        text += "[MACHINE " + QByteArray::number(i) + "]\nCommPort=999\nExtra=1\n";
    dir.write("many.ini", text);
    IniFile ini(dir.file("many.ini"));
    QCOMPARE(ini.sections(), expected);
    for (int i : {0, 1, 1500, 2999}) {
        const QString name = QStringLiteral("machine %1").arg(i);
        QCOMPARE(ini.readInteger(name, "commport", 0), i % 255 + 1);
        // Extra exists only in the upper-case copies, so its absence shows that those later
        // sections are not merged into the first.
        QVERIFY(!ini.hasKey(name, "Extra"));
    }
}

void TestIniFile::latin1FallbackAndUtf8()
{
    TestDir dir;
    dir.write("latin1.ini", "[Fr\xE4se]\nName=M\xFChle\n");
    dir.write("utf8.ini", "\xEF\xBB\xBF[Fr\xC3\xA4se]\nName=M\xC3\xBChle\n");
    // The same section and value are stored once as Latin-1 bytes and once as UTF-8 behind a
    // byte-order mark; both files must read the same. The upper-case lookup also checks
    // case-insensitive matching beyond ASCII.
    for (const char *name : {"latin1.ini", "utf8.ini"}) {
        IniFile ini(dir.file(name));
        QCOMPARE(ini.sections(), QStringList{QString::fromUtf8("Fr\xC3\xA4se")});
        QCOMPARE(ini.readString(QString::fromUtf8("FR\xC3\x84SE"), "name"),
                 QString::fromUtf8("M\xC3\xBChle"));
    }
    IniFile ini(dir.file("latin1.ini"));
    QVERIFY(ini.writeString("X", "y", "1"));
    // After a write, the whole Latin-1 file is written back as UTF-8 without a byte-order mark,
    // and the new section is appended.
    QCOMPARE(dir.read("latin1.ini"), QByteArray("[Fr\xC3\xA4se]\nName=M\xC3\xBChle\n\n[X]\ny=1\n"));
}

void TestIniFile::garbageDoesNotLoseOtherSections()
{
    TestDir dir;
    QByteArray junk("[Good]\nA=1\n");
    // A single 70000-byte line, followed below by a leading NUL, high bytes, bracket runs, a key
    // with no name and a header with no closing bracket.
    junk += QByteArray(70000, 'x') + "\n";
    static const char binary[] = "\x00\x01\xFF\xFE[[[]]]=\n=novalue\n[unterminated\n";
    // `sizeof binary - 1` drops only the terminating NUL of the literal. Passing the length keeps
    // the NUL at the start, where a plain C-string copy would stop.
    junk += QByteArray(binary, sizeof binary - 1);
    junk += "[Also Good]\nB=2\n";
    dir.write("j.ini", junk);
    IniFile ini(dir.file("j.ini"));
    QCOMPARE(ini.readInteger("Good", "A", 0), 1);
    QCOMPARE(ini.readInteger("Also Good", "B", 0), 2);
    // A write to [Good] must keep [Also Good] behind the junk readable in the rewritten file.
    QVERIFY(ini.writeInteger("Good", "A", 5));
    IniFile again(dir.file("j.ini"));
    QCOMPARE(again.readInteger("Good", "A", 0), 5);
    QCOMPARE(again.readInteger("Also Good", "B", 0), 2);
}

void TestIniFile::unwritableFileReportsAndKeepsOldContent()
{
    TestDir dir;
    // A settings path in a folder that does not exist cannot be written, even by root.
    IniFile missing(dir.file("no-such-folder/DNC.ini"));
    QVERIFY(!missing.writeString("A", "x", "2"));
    // The error text names the path that failed.
    QVERIFY2(missing.errorString().contains("no-such-folder/DNC.ini"), qPrintable(missing.errorString()));
    // The failed write must not create the file.
    QVERIFY(!missing.exists());

    if (geteuid() == 0)
        return; // root writes through permissions; the folder case above covers root
    dir.write("a.ini", "[A]\nx=1\n");
    // The folder keeps only read and search rights, so the write cannot place a new file in it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    IniFile ini(dir.file("a.ini"));
    QVERIFY(!ini.writeString("A", "x", "2"));
    // The failed write leaves this reader's own copy of the lines unchanged.
    QCOMPARE(ini.readString("A", "x"), QString("1"));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(dir.read("a.ini"), QByteArray("[A]\nx=1\n"));
}

void TestIniFile::reorderMovesOnlyTheNamedSections()
{
    // The lines above the first section stay on top, a comment above a header travels with
    // it, sections not named (Default, the unreadable second [mill]) stay, blank lines keep
    // their places.
    TestDir dir;
    dir.write("a.ini", "; shop file\r\n"
                       "[Norvane]\r\n"
                       "LastMachine=Lathe\r\n"
                       "\r\n"
                       "[Mill]\r\n"
                       "CommPort=1\r\n"
                       "; note on mill\r\n"
                       "\r\n"
                       "; the lathe by the door\r\n"
                       "[Lathe]\r\n"
                       "CommPort=2\r\n"
                       "\r\n"
                       "[Default]\r\n"
                       "CommPort=9\r\n"
                       "[mill]\r\n"
                       "CommPort=7\r\n"
                       "\r\n"
                       "[Dirs]\r\n"
                       "Dir1=Jobs,/nc/\r\n");
    IniFile ini(dir.file("a.ini"));
    // Names in the list match case-insensitively, so "norvane" moves [Norvane].
    QVERIFY(ini.reorderSections({"norvane", "Dirs", "Lathe", "Default", "Mill"}));
    QCOMPARE(dir.read("a.ini"), QByteArray("; shop file\r\n"
                                           "[Norvane]\r\n"
                                           "LastMachine=Lathe\r\n"
                                           "\r\n"
                                           "[Dirs]\r\n"
                                           "Dir1=Jobs,/nc/\r\n"
                                           "\r\n"
                                           "; the lathe by the door\r\n"
                                           "[Lathe]\r\n"
                                           "CommPort=2\r\n"
                                           "\r\n"
                                           "[Default]\r\n"
                                           "CommPort=9\r\n"
                                           "[Mill]\r\n"
                                           "CommPort=1\r\n"
                                           "; note on mill\r\n"
                                           "\r\n"
                                           "[mill]\r\n"
                                           "CommPort=7\r\n"));
    // A new reader sees the requested order. The second [mill] is still not listed, because only
    // the first spelling of a name counts.
    QCOMPARE(IniFile(dir.file("a.ini")).sections(),
             (QStringList{"Norvane", "Dirs", "Lathe", "Default", "Mill"}));
    // The rewrite must leave no temporary file in the folder.
    QCOMPARE(leftoverTemporaries(dir.path()), QStringList());
}

void TestIniFile::renameCopyAndReplaceKeys()
{
    TestDir dir;
    // The key line `CommPort = 3` keeps its spaces, the comment `; keep` sits inside [MILL], and
    // [dirs] repeats [Dirs] in lower case.
    dir.write("a.ini", "[MILL]\nBeforeString=\"  %\"\n; keep\nCommPort = 3\n[Dirs]\nOld=a,b\n; c\nx=y\n"
                       "[Other]\n[dirs]\nLost=1\n");
    IniFile ini(dir.file("a.ini"));
    // [MILL] is found case-insensitively; its key lines and its comment are kept under the new
    // header.
    QVERIFY(ini.renameSection("mill", "Mill 2"));
    QVERIFY(!ini.renameSection("gone", "x"));
    // A rename of a missing section fails and leaves a message in errorString.
    QVERIFY(!ini.errorString().isEmpty());
    // The copy is appended at the end with the key lines as written, spacing and quotes included,
    // but without the comment.
    QVERIFY(ini.copySection("mill 2", "Copy"));
    // The key lines of [Dirs] are replaced by the given pairs in order, after the comment `; c`.
    QVERIFY(ini.replaceKeys("DIRS", {{"Dir1", "A,/a/"}, {"Dir2", ","}}));
    // The later [dirs] section and its key Lost no longer appear in the file.
    QCOMPARE(dir.read("a.ini"), QByteArray("[Mill 2]\nBeforeString=\"  %\"\n; keep\nCommPort = 3\n"
                                           "[Dirs]\n; c\nDir1=A,/a/\nDir2=,\n[Other]\n"
                                           "[Copy]\nBeforeString=\"  %\"\nCommPort = 3\n"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
