// SPDX-License-Identifier: GPL-3.0-or-later

#include "frame/LogPrinter.h"

#include "app/CapturedFiles.h"
#include "app/ZolMessageBox.h"
#include "frame/PdfOutputFile.h"
#include "terminal/CZolView.h"
#include "terminal/LogDocument.h"
#include "terminal/LogText.h"

#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>

#include <cups/cups.h>

bool LogPrinter::printWithDialog(CZolView* view, QWidget* parent)
{
    QPrinter printer;
    if (!runDialog(printer, parent))
        return false;
    return printTo(view, printer);
}

bool LogPrinter::printToDefault(CZolView* view)
{
    // Null when the print system has no default printer.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return fail();
    QPrinter printer(info);
    return printTo(view, printer);
}

bool LogPrinter::printToNamed(CZolView* view, const QString& printerName)
{
    // QPrinter takes any name and then prints nothing, without an error: check it first.
    if (!QPrinterInfo::availablePrinterNames().contains(printerName))
        return fail();
    QPrinter printer(QPrinterInfo::printerInfo(printerName));
    return printTo(view, printer);
}

bool LogPrinter::printTo(CZolView* view, QPrinter& printer)
{
    if (!view || !canStartJob(printer))
        return fail();
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return printToPdfFile(view, printer);
    printLog(view, &printer);
    return (finished(printer) && serverMadeJob()) || fail();
}

bool LogPrinter::printToPdfFile(CZolView* view, QPrinter& printer)
{
    // The engine writes a temporary file, which takes the chosen name once it is whole.
    const QString chosen = printer.outputFileName();
    // The PDF would take the name of the capture's file from it.
    if (CapturedFiles::contains(chosen)) {
        ZolMessageBox::show(
            CapturedFiles::refusal(QFileInfo(chosen).absoluteFilePath(),
                                   QStringLiteral("Choose another file to print to.")));
        return false;
    }
    PdfOutputFile output(chosen);
    if (output.writtenPath().isEmpty())
        return fail();
    printer.setOutputFileName(output.writtenPath());
    printLog(view, &printer);
    printer.setOutputFileName(chosen);
    if (finished(printer) && output.commit())
        return true;
    output.discard(); // gone before the message shows
    return fail();
}

bool LogPrinter::finished(const QPrinter& printer)
{
    return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

bool LogPrinter::serverMadeJob()
{
    // Qt's CUPS print engine sends the job (cupsPrintFile) as the painting ends, on this thread,
    // and drops the answer: a queue rejecting jobs, or one that denies this user, looks printed.
    // libcups keeps the answer of this thread's last request, and that request was the job's.
    const ipp_status_t status = cupsLastError();
    return status >= IPP_STATUS_OK && status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

void LogPrinter::setDialogRunner(DialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

bool LogPrinter::canStartJob(const QPrinter& printer)
{
    if (!printer.isValid())
        return false;
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return !printer.outputFileName().isEmpty();
    return QPrinterInfo::availablePrinterNames().contains(printer.printerName());
}

bool LogPrinter::fail()
{
    ZolMessageBox::show(QStringLiteral("Could not start print job."));
    return false;
}

bool LogPrinter::runDialog(QPrinter& printer, QWidget* parent)
{
    if (dialogRunner())
        return dialogRunner()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

LogPrinter::DialogRunner& LogPrinter::dialogRunner()
{
    static DialogRunner current;
    return current;
}

void LogPrinter::printLog(const CZolView* view, QPrinter* printer)
{
    if (!view || !printer)
        return;
    // A copy of the log as it reads, the blocks of a long line joined again, so that a long line
    // wraps at the printable width only. QTextDocument::print lays the copy out for the page;
    // the copy lasts as long as the printing.
    const LogDocument* log = view->document();
    QTextDocument copy;
    QFont shaped = view->font();
    shaped.setStyleStrategy(QFont::PreferDefault); // control characters print as on screen
    copy.setDefaultFont(shaped);
    QTextOption option = log->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    copy.setDefaultTextOption(option);
    copy.setPlainText(LogText::shownText(log));
    // Without a page size of its own, QTextDocument::print lays the copy out on its default
    // page and numbers every page, which a printed log must not gain. The printable area, in
    // the 96 dpi units the layout uses, makes it wrap at the printable width instead.
    const QRectF paint = printer->pageLayout().paintRectPixels(printer->resolution());
    const qreal toLayout = 96.0 / printer->resolution();
    copy.setPageSize(paint.size() * toLayout);
    copy.print(printer);
}
