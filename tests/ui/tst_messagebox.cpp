// The program's own message box: buttons, pictures and results of each kind, closing, texts
// kept exactly as given with long words wrapped, and the box centred on its window.
#include "ui/TMy.h"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace norvane;

// Each slot that calls Mess first queues a zero-delay timer on the box. The timer fires inside the
// box's own modal loop, reads what is on screen, then clicks a button or rejects, and that lets
// Mess return.
class TestMessageBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kinds_data();
    void kinds();
    void textsKeptExactly_data();
    void textsKeptExactly();
    void longWordsWrapInTheBox();
    void centredOnItsWindow();
};

void TestMessageBox::kinds_data()
{
    // clang-format off
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("middle"); // empty: hidden
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("middleResult");
    QTest::addColumn<int>("rightResult");
    // Kind 0, kind 5 and the unknown kind 42 all show a lone right-hand OK with the warning
    // picture, which answers 1. The close box answers 2 in every row, so no column holds its
    // result.
    QTest::newRow("0 OK") << 0 << ""
                          << "OK"
                          << "warning" << 0 << 1;
    QTest::newRow("1 Yes/No") << 1 << "Yes"
                              << "No"
                              << "question" << 6 << 7;
    QTest::newRow("3 Yes/No, stop") << 3 << "Yes"
                                    << "No"
                                    << "stop" << 6 << 7;
    // OK/Cancel gives OK on the middle 6, the same as Yes, and Cancel on the right 2, the same as
    // closing the box.
    QTest::newRow("4 OK/Cancel") << 4 << "OK"
                                 << "Cancel"
                                 << "stop" << 6 << 2;
    QTest::newRow("5 script error as OK") << 5 << ""
                                          << "OK"
                                          << "warning" << 0 << 1;
    QTest::newRow("unknown kind as OK") << 42 << ""
                                        << "OK"
                                        << "warning" << 0 << 1;
    // clang-format on
}

void TestMessageBox::kinds()
{
    QFETCH(int, kind);
    QFETCH(QString, middle);
    QFETCH(QString, right);
    QFETCH(QString, picture);
    QFETCH(int, middleResult);
    QFETCH(int, rightResult);

    // Each button, then the close box, answered while the box is up.
    enum Press { Middle, Right, CloseBox };
    // With an empty middle column only Right and CloseBox run, so the one-button rows show the box
    // twice and the two-button rows three times.
    for (Press press : {Middle, Right, CloseBox}) {
        if (press == Middle && middle.isEmpty())
            continue;
        // A new box for each press, so nothing from the previous Mess carries into this one.
        TMy box;
        QString seenMiddle, seenRight, seenPicture, seenCaption;
        // The lambda captures these locals by reference. They stay alive because Mess does not
        // return until the lambda has closed the box, and with the box as context the call is
        // dropped if the box is gone first.
        QTimer::singleShot(0, &box, [&] {
            seenCaption = box.windowTitle();
            // A hidden button reads as empty text, so it compares equal to an empty middle column.
            seenMiddle = box.middleButton()->isVisible() ? box.middleButton()->text() : QString();
            seenRight = box.rightButton()->isVisible() ? box.rightButton()->text() : QString();
            seenPicture = box.pictureName();
            if (press == Middle)
                box.middleButton()->click();
            else if (press == Right)
                box.rightButton()->click();
            else
                box.reject();
        });
        // The caption is expected to be the program's name, whatever title is passed here.
        const int result = box.Mess(QStringLiteral("Title"), QStringLiteral("Body"), kind);
        QCOMPARE(seenCaption, QStringLiteral("Norvane"));
        QCOMPARE(seenMiddle, middle);
        QCOMPARE(seenRight, right);
        QCOMPARE(seenPicture, picture);
        QCOMPARE(result, press == Middle ? middleResult : press == Right ? rightResult : 2);
    }
}

void TestMessageBox::textsKeptExactly_data()
{
    // clang-format off
    QTest::addColumn<QString>("text");
    QTest::newRow("Linux path") << "/proc/nv-test.nc";
    QTest::newRow("backslashes") << "C:\\Jobs\\Part1.nc";
    QTest::newRow("path after text") << "Can't Find INI file /home/cnc/Brightmill/Norvane/DNC.ini";
    QTest::newRow("no separator") << "Nothing in Edit Window";
    // clang-format on
}

// prepare fills the box without showing it, so the labels can be read at once. The same string
// serves as title and body, and each must come back unchanged.
void TestMessageBox::textsKeptExactly()
{
    QFETCH(QString, text);
    TMy box;
    box.prepare(text, text, 0);
    QCOMPARE(box.titleText()->text(), text);
    QCOMPARE(box.bodyText()->text(), text);
}

void TestMessageBox::longWordsWrapInTheBox()
{
    // A path far wider than the box, without a blank to break at: it wraps inside the box
    // instead of widening the box beyond the screen or being cut off.
    const QString path = QStringLiteral("/srv/cnc/programs/") + QString(30, u'x') + QStringLiteral("/") +
                         QString(120, u'y') + QStringLiteral(".nc");
    // The path is 18 + 30 + 1 + 120 + 3 = 172 characters, with no blank in it.
    TMy box;
    int boxWidth = 0;
    QStringList problems;
    QTimer::singleShot(0, &box, [&] {
        boxWidth = box.width();
        for (MessageText *t : {box.titleText(), box.bodyText()}) {
            // A text counts as wrapped when it needs at least three lines at its viewport width
            // and its widget is no shorter than its height for that width, less one pixel of
            // slack. The text itself must still be the whole path.
            const int lines = t->lineCountForWidth(t->viewport()->width());
            if (lines < 3 || t->height() < t->heightForWidth(t->width()) - 1 || t->text() != path)
                problems << QStringLiteral("%1: %2 lines, height %3 for %4")
                                .arg(t->objectName())
                                .arg(lines)
                                .arg(t->height())
                                .arg(t->heightForWidth(t->width()));
        }
        box.reject();
    });
    box.Mess(path, path, 0);
    // The box must have a real width and stay under 700 pixels despite the 172-character path.
    QVERIFY2(boxWidth > 0 && boxWidth < 700, qPrintable(QString::number(boxWidth)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
}

void TestMessageBox::centredOnItsWindow()
{
    QMainWindow window;
    window.resize(900, 600);
    const QRect area = window.screen()->availableGeometry();
    // The window is placed inside the screen's usable area, so its frame has a known on-screen
    // centre to compare against.
    window.move(area.left() + 40, area.top() + 30);
    window.show();
    // Waiting for exposure lets the window be placed, so its frame geometry is final before the
    // box is measured.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPoint boxCentre, windowCentre;
    // The window is the box's parent, and the box is expected to centre on it.
    TMy box(&window);
    QTimer::singleShot(0, &box, [&] {
        boxCentre = box.frameGeometry().center();
        windowCentre = window.frameGeometry().center();
        box.reject();
    });
    box.Mess(QStringLiteral("Cannot Initialize Serial Port: Comm 6"), QString(), 0);
    // Up to 4 pixels of combined x and y difference is allowed; for example, centres 2 apart in
    // each direction pass.
    QVERIFY2((boxCentre - windowCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centre %1,%2, window centre %3,%4")
                            .arg(boxCentre.x())
                            .arg(boxCentre.y())
                            .arg(windowCentre.x())
                            .arg(windowCentre.y())));
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
