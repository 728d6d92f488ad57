// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QtGlobal>

// How much a process wanted the CPU over a span of wall time, from the scheduler's own counts
// (/proc/<pid>/task/<tid>/schedstat): the time its threads ran plus the time they waited in the
// run queue, over the time that passed. A spinning thread scores about 1 however loaded the
// machine is, since it is always either running or waiting to run; an idle process that wakes
// for a short tick scores near 0. CPU time alone cannot tell the two apart on a busy machine,
// where a spinning thread gets only its share of a core.
class ProcessLoad
{
public:
    // Starts the span now.
    explicit ProcessLoad(qint64 pid);

    // Running and waiting time since the start, over the wall time since the start; -1 when the
    // process's counts cannot be read.
    double runnableShare() const;

private:
    // Nanoseconds run plus waited by each thread so far.
    static QHash<qint64, qint64> threadTimes(qint64 pid, bool* ok);

    qint64 m_pid;
    qint64 m_startNs;
    QHash<qint64, qint64> m_start;
    bool m_ok = false;
};
