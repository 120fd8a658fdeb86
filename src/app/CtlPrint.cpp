/*
 * Runs the print command. It parses the options, checks that a QGuiApplication exists, and loads
 * the machine through a CtlStation to get PrintColumns. The program is opened with FilePrintSource
 * and rendered by ProgramPrint into an in-memory PDF, and only a successful render is written to
 * OUT, atomically.
 */
#include "CtlPrint.h"

#include "config/AtomicFile.h"
#include "config/ProfileStore.h"
#include "config/UserFiles.h"
#include "print/ProgramPrint.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

namespace norvane {

namespace {

int usage(const CtlIo &io)
{
    ctlPrint(io.err, QStringLiteral("usage: norvanectl print MACHINE FILE --pdf OUT.pdf [--columns N]"));
    return 64;
}

} // namespace

int ctlPrintPdf(const QStringList &args, const CtlIo &io)
{
    QStringList positional;
    QString out;
    int columns = 0;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // An option given last without a value falls through to positional, so a lone trailing
        // "--pdf" becomes an extra positional and leads to the usage line.
        if (args[i] == QLatin1StringView("--pdf") && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == QLatin1StringView("--columns") && i + 1 < args.size()) {
            bool ok = false;
            // A non-number or a value outside 1 to 4 exits 64 at once; columns left at 0 means the
            // profile's value is used.
            columns = args[++i].toInt(&ok);
            if (!ok || columns < 1 || columns > 4) {
                ctlPrint(io.err, QStringLiteral("--columns takes 1 to 4"));
                return 64;
            }
        } else {
            positional.append(args[i]);
        }
    }
    if (positional.size() != 2 || out.isEmpty())
        return usage(io);
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        ctlPrint(io.err, QStringLiteral("print needs a GUI application object"));
        return 70;
    }
    const QString &machine = positional[0];
    const ProfileStore store(UserFiles::directory());
    if (!ctlRequireMachine(store, machine, io))
        return 2;
    // Built here only to load the machine's profile and report its conversion warnings.
    const CtlStation ctl(store, machine, std::make_unique<HeadlessPanel>(io.err));
    ctlPrintWarnings(machine, ctl.warnings, io);

    FilePrintSource source(positional[1]);
    QString error;
    if (!source.open(&error)) {
        ctlPrint(io.err, error);
        return 1;
    }
    PrintOptions options;
    options.path = positional[1];
    // For example, --columns 2 wins; without the option, columns is 0 and PrintColumns is used.
    options.columns = columns ? columns : ctl.station.profile().PrintColumns;
    options.printMargin = store.globalInteger(QStringLiteral("PrintMargin"), 0);

    // The pages are rendered in memory and the file is replaced only when complete.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    PrintResult result;
    {
        QPdfWriter writer(&pdf);
        writer.setTitle(options.path);
        writer.setResolution(600);
        // A4 portrait at 600 dpi with zero page-layout margins.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        result = ProgramPrint::print(writer, source, options);
    }
    if (!result.ok) {
        ctlPrint(io.err, result.error);
        return 1;
    }
    // A failed render returns above, so OUT is never touched unless the whole PDF is ready.
    if (!writeFileAtomically(out, pdf.data(), &error)) {
        ctlPrint(io.err, error);
        return 1;
    }
    ctlPrint(io.err, QStringLiteral("%1 page(s) to %2").arg(result.pages).arg(out));
    return 0;
}

} // namespace norvane
