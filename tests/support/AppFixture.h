// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/FakeComGuard.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class CZolDoc;
class CZolView;

// For the tests that run the application object as main() uses it (theApp): the fake port
// beneath the driver, the message boxes recorded instead of shown, and a temporary folder as
// the current one. A test class derives from it, and calls startApp() from its init() and
// endApp() from its cleanup().
class AppFixture
{
protected:
    void startApp();
    // Ends the application (theApp.exitInstance) and puts the port and the message boxes back.
    void endApp();

    // Writes a file of bytes in the temporary folder; its full path.
    QString writeFile(const QString& name, const QByteArray& bytes);
    // Runs count ticks of the view's sequencer.
    void tick(int count);
    QString caption() const;
    CZolDoc* doc() const;
    CZolView* view() const;

    QTemporaryDir m_dir;
    // The text of each message box, in order.
    QStringList m_messages;
    std::unique_ptr<FakeComGuard> m_com;
};
