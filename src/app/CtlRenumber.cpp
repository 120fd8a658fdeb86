/*
 * Runs renumber. It reads FILE whole, splits it into Latin-1 lines that each keep their own
 * ending, and renumbers a ProgramDocument with the settings of the machine's profile. The lines
 * are then joined back with the saved endings. With -i the result replaces FILE atomically;
 * otherwise it goes to the output stream.
 */
#include "CtlRenumber.h"

#include "config/AtomicFile.h"
#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "document/LineSplitter.h"
#include "document/ProgramDocument.h"
#include "i18n/TextTable.h"
#include "nctext/Renumber.h"

#include <QFile>

namespace norvane {

namespace {

// A program split into lines, each with its own line end ("\r\n", "\n", "\r" or none for a
// last line without one), so that writing it back changes only what renumbering changed.
struct SplitProgram
{
    QStringList lines;
    QList<QByteArray> ends;
};

SplitProgram splitProgram(const QByteArray &bytes)
{
    SplitProgram p;
    LineSplitter lines(bytes, LineSplitter::Endings::Any, LineSplitter::Tail::File);
    for (LineSplitter::Line l; lines.next(l);) {
        // Latin-1 maps each byte to one character, so toLatin1 in joinLines gives back the same
        // bytes for every line that renumbering left unchanged.
        p.lines.append(QString::fromLatin1(lines.text(l)));
        p.ends.append(lines.ending(l).toByteArray());
    }
    return p;
}

QByteArray joinLines(const QStringList &lines, const QList<QByteArray> &ends)
{
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i)
        out += lines[i].toLatin1() + ends.value(i);
    return out;
}

} // namespace

int ctlRenumber(const QStringList &args, const CtlIo &io)
{
    QStringList positional = args;
    // -i may appear anywhere, and more than once; every copy is removed before the positional
    // count is checked.
    const bool inPlace = positional.removeAll(QStringLiteral("-i")) > 0;
    if (positional.size() != 2) {
        ctlPrint(io.err, QStringLiteral("usage: norvanectl renumber MACHINE FILE [-i]"));
        return 64;
    }
    const QString &machine = positional[0];
    const QString &path = positional[1];

    const ProfileStore store(UserFiles::directory());
    // A mistyped machine name would otherwise renumber with the default settings.
    if (!ctlRequireMachine(store, machine, io))
        return 2;
    // The machine's section is loaded over a default-constructed Profile.
    const Profile profile = store.load(machine, Profile{});

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ctlPrint(io.err, path + QStringLiteral(": ") + file.errorString());
        return 1;
    }
    const QByteArray bytes = file.readAll();
    // readAll can stop short on a read error; checking error() keeps a partial file from being
    // renumbered and written back.
    if (file.error() != QFileDevice::NoError) {
        ctlPrint(io.err, path + QStringLiteral(": ") + file.errorString());
        return 1;
    }
    file.close();

    const SplitProgram program = splitProgram(bytes);
    ProgramDocument document;
    document.setLines(program.lines);
    // Nothing sets cancel here, so renumbering runs over the whole document.
    bool cancel = false;
    renumber(document, RenumberSettings::fromProfile(profile), cancel);
    const QByteArray result = joinLines(document.lines(), program.ends);

    if (inPlace) {
        QString error;
        if (!writeFileAtomically(path, result, &error)) {
            ctlPrint(io.err, error);
            return 1;
        }
        return 0;
    }
    // A short write or a failed flush exits 1, so a caller piping the output can tell it is
    // incomplete.
    if (std::fwrite(result.constData(), 1, size_t(result.size()), io.out) != size_t(result.size()) ||
        std::fflush(io.out) != 0) {
        ctlPrint(io.err, QStringLiteral("norvanectl: cannot write the program to the output"));
        return 1;
    }
    return 0;
}

} // namespace norvane
