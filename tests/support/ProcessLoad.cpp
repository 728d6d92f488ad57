// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/ProcessLoad.h"

#include <QDir>
#include <QFile>

#include <time.h>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

ProcessLoad::ProcessLoad(qint64 pid) : m_pid(pid), m_startNs(monotonicNs())
{
    m_start = threadTimes(pid, &m_ok);
}

double ProcessLoad::runnableShare() const
{
    bool ok = false;
    const QHash<qint64, qint64> now = threadTimes(m_pid, &ok);
    const qint64 wallNs = monotonicNs() - m_startNs;
    if (!m_ok || !ok || wallNs <= 0)
        return -1;
    // A thread that began in the span counts from zero; one that ended in it is lost, which
    // can only lower the share.
    qint64 usedNs = 0;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        usedNs += it.value() - m_start.value(it.key(), 0);
    return double(usedNs) / double(wallNs);
}

QHash<qint64, qint64> ProcessLoad::threadTimes(qint64 pid, bool* ok)
{
    QHash<qint64, qint64> times;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    *ok = !ids.isEmpty();
    for (const QString& id : ids) {
        QFile stat(tasks + QLatin1Char('/') + id + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // the thread has just ended
        // "<ns on the CPU> <ns waiting in the run queue> <timeslices>"
        const QList<QByteArray> fields = stat.readAll().trimmed().split(' ');
        if (fields.size() < 2) {
            *ok = false;
            continue;
        }
        times.insert(id.toLongLong(), fields[0].toLongLong() + fields[1].toLongLong());
    }
    return times;
}
