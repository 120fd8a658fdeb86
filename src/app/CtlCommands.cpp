#include "CtlCommands.h"

#include "CtlSend.h"

#include "config/IniFile.h"
#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "i18n/TextTable.h"
#include "nctext/Evaluator.h"

#include <QFileInfo>

namespace norvane {

namespace {

void put(FILE *f, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fputc('\n', f);
}

int usage(const CtlIo &io)
{
    put(io.err, QStringLiteral("usage: norvanectl COMMAND [ARGS]\n"
                               "  machines                 list the machines of DNC.ini\n"
                               "  profile MACHINE          print a machine's settings as loaded\n"
                               "  eval EXPRESSION          evaluate an expression: value<TAB>status\n"
                               "  send MACHINE FILE [--dry-run]\n"
                               "                           send FILE to MACHINE (dry run: the bytes to stdout)\n"
                               "  ports                    list the ports: COMn<TAB>device<TAB>hint"));
    return 64;
}

// DNC.ini must exist for the commands that read it; the message is the program's own.
bool requireIni(const ProfileStore &store, const CtlIo &io)
{
    if (store.iniExists())
        return true;
    TextTable texts;
    put(io.err, texts.get(T_CANT_FIND_INI_FILE) + u' ' + store.iniPath());
    return false;
}

int cmdMachines(const ProfileStore &store, const CtlIo &io)
{
    if (!requireIni(store, io))
        return 2;
    for (const QString &m : store.machines())
        put(io.out, m);
    return 0;
}

int cmdProfile(const ProfileStore &store, const QString &machine, const CtlIo &io)
{
    if (!requireIni(store, io))
        return 2;
    QStringList warnings;
    const Profile p = store.load(machine, Profile{}, &warnings);
    for (const QString &w : std::as_const(warnings))
        put(io.err, machine + QStringLiteral(": ") + w);
    for (const ProfileKey &key : profileKeys())
        put(io.out, QLatin1StringView(key.name) + u'=' + profileValueText(p, key));
    return 0;
}

int cmdEval(const QString &expression, const CtlIo &io)
{
    const Evaluation e = evaluateWithStatus(expression);
    char value[64];
    std::snprintf(value, sizeof value, "%.15g", e.value == 0 ? 0.0 : e.value);
    put(io.out, QString::fromLatin1(value) + u'\t' + QString::number(e.status));
    return 0;
}

} // namespace

int runCtl(const QStringList &args, const CtlIo &io)
{
    if (args.isEmpty())
        return usage(io);
    const QString cmd = args.first();
    const ProfileStore store(UserFiles::directory());
    if (cmd == QLatin1StringView("machines") && args.size() == 1)
        return cmdMachines(store, io);
    if (cmd == QLatin1StringView("profile") && args.size() == 2)
        return cmdProfile(store, args[1], io);
    if (cmd == QLatin1StringView("eval") && args.size() >= 2)
        return cmdEval(args.mid(1).join(u' '), io);
    if (cmd == QLatin1StringView("send"))
        return ctlSend(args.mid(1), io);
    if (cmd == QLatin1StringView("ports") && args.size() == 1)
        return ctlPorts(io);
    return usage(io);
}

} // namespace norvane
