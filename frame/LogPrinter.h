// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

class CZolView;
class QPrinter;
class QString;
class QWidget;

// Printing the whole log: from the toolbar through the Print dialog, or from the command line on
// the default printer or on a printer named there. Every way that cannot start a job (a queue
// that refuses it included), or whose PDF file cannot be written whole, reports "Could not start
// print job." and returns false. A PDF file onto the file that the capture is writing to is
// refused with a message of its own. The page layout of the printed log lives here too (printLog).
class LogPrinter
{
public:
    // The Print dialog, then the log on the chosen printer. False for Cancel (nothing reported)
    // and after a report.
    static bool printWithDialog(CZolView* view, QWidget* parent);
    // The log on the system's default printer, without a dialog.
    static bool printToDefault(CZolView* view);
    // The log on the printer of that name, without a dialog.
    static bool printToNamed(CZolView* view, const QString& printerName);
    // The log on a printer already set up (a PDF file, for instance).
    static bool printTo(CZolView* view, QPrinter& printer);
    // The page layout alone, on a printer known to work: the whole log, its long lines joined
    // again and wrapped at the printable width, paginated without page numbers.
    static void printLog(const CZolView* view, QPrinter* printer);

    // Runs the Print dialog on printer; true for OK. Defaults to QPrintDialog; tests install
    // their own, and an empty runner restores the default.
    using DialogRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
    static void setDialogRunner(DialogRunner runner);

private:
    static bool canStartJob(const QPrinter& printer);
    // A PDF file is written whole or not at all (frame/PdfOutputFile).
    static bool printToPdfFile(CZolView* view, QPrinter& printer);
    static bool finished(const QPrinter& printer);
    // Whether the print server took the job that the painting just sent.
    static bool serverMadeJob();
    static bool fail();
    static bool runDialog(QPrinter& printer, QWidget* parent);
    static DialogRunner& dialogRunner();
};
