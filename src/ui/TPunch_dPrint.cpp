// The main window's print commands.
#include "TPrint_Columns.h"
#include "TPunch_d.h"
#include "WindowDialogs.h"
#include "config/AtomicFile.h"
#include "print/ProgramPrint.h"
#include "station/Station.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QProgressDialog>

namespace norvane {

void TPunch_d::PrintFileButtonClick()
{
    const QStringList sel = selectedPaths();
    if (sel.isEmpty()) {
        m_dialogs->message(this, m_station->tr(T_NO_FILE_SELECTED), QString(), 0);
        return;
    }
    // A folder or a file that has gone is ignored.
    if (!QFileInfo(sel.first()).isFile())
        return;
    m_printPath = sel.first();
    printWithColumns();
}

void TPunch_d::PrintWindowButtonClick()
{
    if (m_station->document().lineCount() == 0) {
        m_dialogs->message(this, m_station->tr(T_NOTHING_IN_EDIT_WINDOW), QString(), 0);
        return;
    }
    m_printPath.clear(); // the editor is printed
    printWithColumns();
}

void TPunch_d::printWithColumns()
{
    if (!m_dialogs->exec(*m_printColumns))
        return;
    print_program(m_printPath, m_printColumns->get_columns());
}

bool TPunch_d::print_program(const QString &path, int columns)
{
    std::unique_ptr<PrintSource> source;
    if (path.isEmpty()) {
        source = std::make_unique<DocumentPrintSource>(m_station->document());
    } else {
        auto file = std::make_unique<FilePrintSource>(path);
        QString error;
        if (!file->open(&error)) {
            m_dialogs->message(this, m_station->tr(T_CANT_FIND), error, 0);
            return false;
        }
        source = std::move(file);
    }
    PrintOptions options;
    options.path = path;
    options.columns = columns;
    options.printMargin = m_printMargin;

    // Page by page, with the window kept responsive and the job stoppable.
    QProgressDialog progress(m_station->tr(T_PRINTING_PAGE), m_station->tr(T_CANCEL), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const auto onPage = [&](int page) {
        progress.setLabelText(m_station->tr(T_PRINTING_PAGE) + u' ' + QString::number(page));
        QApplication::processEvents();
        return !progress.wasCanceled();
    };
    auto report = [&](const PrintResult &r, const QString &where) {
        if (r.cancelled)
            note(m_station->tr(T_PRINT_CANCELLED));
        else if (!r.ok)
            m_dialogs->message(this, m_station->tr(T_PRINT), r.error, 0);
        else if (!where.isEmpty())
            note(m_station->tr(T_PRINTED_TO) + u' ' + where);
        return r.ok;
    };

    if (!m_dialogs->hasPrinter()) {
        // A PC without a printer gets the pages as a PDF file rather than a silent failure.
        note(m_station->tr(T_NO_PRINTER_PDF));
        const QString base = path.isEmpty() ? QStringLiteral("program") : QFileInfo(path).completeBaseName();
        const QString pdf = m_dialogs->saveFile(this, m_userDir, base + QStringLiteral(".pdf"),
                                                QStringLiteral("PDF files (*.pdf)"), QStringLiteral("pdf"));
        if (pdf.isEmpty())
            return false;
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        PrintResult r;
        {
            QPdfWriter writer(&bytes);
            writer.setTitle(path);
            writer.setResolution(600);
            writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
            r = ProgramPrint::print(writer, *source, options, onPage);
        }
        QString error;
        if (r.ok && !writeFileAtomically(pdf, bytes.data(), &error)) {
            r.ok = false;
            r.error = error;
        }
        return report(r, pdf);
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(path);
    printer.setPageOrientation(QPageLayout::Portrait);
    PrintResult last;
    m_dialogs->printPreview(this, printer, [&](QPrinter *device) {
        source->rewind();
        last = ProgramPrint::print(*device, *source, options, onPage);
    });
    return report(last, QString());
}

} // namespace norvane
