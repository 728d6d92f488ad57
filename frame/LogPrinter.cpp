#include "frame/LogPrinter.h"

#include "app/ZolMessageBox.h"
#include "terminal/CZolView.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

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
    view->PrintLog(&printer);
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return fail();
    return true;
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
