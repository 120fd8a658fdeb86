// WindowRig: the main window started offscreen on a private user files folder, with scripted
// dialogs, a fake clock and fake ports, for the tests that drive its dialogs.
#pragma once

#include "ScriptedDialogs.h"
#include "config/IniFile.h"
#include "fakes/FakeLink.h"
#include "fakes/TestDir.h"
#include "station/Station.h"
#include "ui/TPunch_d.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace norvane {

struct WindowRig
{
    TestDir dir;
    ScriptedDialogs dialogs;
    FakeClock clock;
    FakeLink *link = nullptr;
    std::unique_ptr<TPunch_d> w;

    void start(const QByteArray &ini)
    {
        dir.write(QStringLiteral("DNC.ini"), ini);
        w = std::make_unique<TPunch_d>(dir.path(), &dialogs);
        w->station().setClock(&clock);
        w->station().setLinkFactory([this](const QString &device) {
            auto l = std::make_unique<FakeLink>(device, &clock);
            link = l.get();
            return l;
        });
        w->startUp({});
    }
    template <typename T> T *find(QObject *in, const QString &name) const { return in->findChild<T *>(name); }
    QComboBox *machines() const { return w->findChild<QComboBox *>(QStringLiteral("MachineDropdown")); }
    QStringList machineItems() const { return w->machineNames(); }
    QString status() const { return w->findChild<QLabel *>(QStringLiteral("StatusLabel"))->text(); }
    QByteArray ini() const { return dir.read(QStringLiteral("DNC.ini")); }
    QString iniValue(const QString &section, const QString &key) const
    {
        return IniFile(dir.file(QStringLiteral("DNC.ini")))
            .readString(section, key, QStringLiteral("<none>"));
    }
    // Runs the event loop until `done` or five seconds pass; time passes on the fake clock.
    template <typename F> bool until(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) {
            QCoreApplication::processEvents();
            clock.advance(1000000);
        }
        return done();
    }
};

} // namespace norvane
