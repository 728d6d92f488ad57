// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private CUPS server for printing tests: its own configuration, spool and socket in a
// temporary folder, and one Generic PDF queue on a file: device. Clients find it through
// CUPS_SERVER, which start() sets for this process and its children. The server is stopped and
// its folder removed when the object goes, so nothing is left running.
class CupsSandbox
{
public:
    CupsSandbox();
    ~CupsSandbox();
    CupsSandbox(const CupsSandbox&) = delete;
    CupsSandbox& operator=(const CupsSandbox&) = delete;

    // Starts cupsd and adds the queue. False, with error() saying why, when it cannot.
    bool start();
    // Adds a queue that prints to outputPath; makes it the default when asked.
    bool addPdfQueue(const QString& name, const QString& outputPath, bool makeDefault);
    // How a queue that exists refuses a job: it rejects every job (cupsreject), so it says so
    // when asked whether it accepts jobs, or it denies this process's user the job it is sent.
    enum class Refusal
    {
        RejectsJobs,
        DeniesThisUser
    };
    // Adds a queue that refuses jobs in that way; it would print to outputPath.
    bool addRefusingQueue(const QString& name, const QString& outputPath, Refusal refusal);
    bool setDefaultQueue(const QString& name);
    // Waits until every job is done (the PDF is written).
    bool waitUntilIdle(int timeoutMs = 20000);

    QString socketPath() const;
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }

private:
    bool writeConfiguration();
    bool run(const QString& program, const QStringList& arguments);

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_error;
};
