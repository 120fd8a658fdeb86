// The program's own message box: buttons, pictures and results of each kind, closing, and the
// folder-separator spacing of the body.
#include "ui/TMy.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace norvane;

class TestMessageBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void kinds_data();
    void kinds();
    void bodySpacing_data();
    void bodySpacing();
};

void TestMessageBox::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("middle"); // empty: hidden
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("middleResult");
    QTest::addColumn<int>("rightResult");
    QTest::newRow("0 OK") << 0 << ""
                          << "OK"
                          << "warning" << 0 << 1;
    QTest::newRow("1 Yes/No") << 1 << "Yes"
                              << "No"
                              << "question" << 6 << 7;
    QTest::newRow("3 Yes/No, stop") << 3 << "Yes"
                                    << "No"
                                    << "stop" << 6 << 7;
    QTest::newRow("4 OK/Cancel") << 4 << "OK"
                                 << "Cancel"
                                 << "stop" << 6 << 2;
    QTest::newRow("5 script error as OK") << 5 << ""
                                          << "OK"
                                          << "warning" << 0 << 1;
    QTest::newRow("unknown kind as OK") << 42 << ""
                                        << "OK"
                                        << "warning" << 0 << 1;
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
    enum Press
    {
        Middle,
        Right,
        CloseBox
    };
    for (Press press : {Middle, Right, CloseBox}) {
        if (press == Middle && middle.isEmpty()) continue;
        TMy box;
        QString seenMiddle, seenRight, seenPicture, seenCaption;
        QTimer::singleShot(0, &box, [&] {
            seenCaption = box.windowTitle();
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
        const int result = box.Mess(QStringLiteral("Title"), QStringLiteral("Body"), kind);
        QCOMPARE(seenCaption, QStringLiteral("Norvane"));
        QCOMPARE(seenMiddle, middle);
        QCOMPARE(seenRight, right);
        QCOMPARE(seenPicture, picture);
        QCOMPARE(result, press == Middle ? middleResult : press == Right ? rightResult : 2);
    }
}

void TestMessageBox::bodySpacing_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backslashes") << "C:\\Jobs\\Part1.nc"
                                 << "C: \\Jobs \\Part1.nc";
    QTest::newRow("slashes") << "/home/cnc/O1000.nc"
                             << " /home /cnc /O1000.nc";
    QTest::newRow("no separator") << "Nothing in Edit Window"
                                  << "Nothing in Edit Window";
}

void TestMessageBox::bodySpacing()
{
    QFETCH(QString, body);
    QFETCH(QString, shown);
    TMy box;
    box.prepare(QStringLiteral("T"), body, 0);
    QCOMPARE(box.bodyLabel()->text(), shown);
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
