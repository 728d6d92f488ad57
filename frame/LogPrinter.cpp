#include "frame/LogPrinter.h"

#include "app/ZolMessageBox.h"
#include "terminal/CZolView.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

bool LogPrinter::PrintWithDialog(CZolView* view, QWidget* parent)
{
    QPrinter printer;
    if (!RunDialog(printer, parent))
        return false;
    return PrintTo(view, printer);
}

bool LogPrinter::PrintToDefault(CZolView* view)
{
    // Null when the print system has no default printer.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return Fail();
    QPrinter printer(info);
    return PrintTo(view, printer);
}

bool LogPrinter::PrintToNamed(CZolView* view, const QString& printerName)
{
    // QPrinter takes any name and then prints nothing, without an error: check it first.
    if (!QPrinterInfo::availablePrinterNames().contains(printerName))
        return Fail();
    QPrinter printer(QPrinterInfo::printerInfo(printerName));
    return PrintTo(view, printer);
}

bool LogPrinter::PrintTo(CZolView* view, QPrinter& printer)
{
    if (!view || !CanStartJob(printer))
        return Fail();
    view->PrintLog(&printer);
    if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return Fail();
    return true;
}

void LogPrinter::SetDialogRunner(DialogRunner runner)
{
    dialogRunner() = std::move(runner);
}

bool LogPrinter::CanStartJob(const QPrinter& printer)
{
    if (!printer.isValid())
        return false;
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return !printer.outputFileName().isEmpty();
    return QPrinterInfo::availablePrinterNames().contains(printer.printerName());
}

bool LogPrinter::Fail()
{
    ZolMessageBox::Show(QStringLiteral("Could not start print job."));
    return false;
}

bool LogPrinter::RunDialog(QPrinter& printer, QWidget* parent)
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
