// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/AppFixture.h"

#include "app/CZolApp.h"
#include "app/ZolMessageBox.h"
#include "frame/CMainFrame.h"
#include "terminal/CZolView.h"
#include "terminal/ZolSteps.h"

#include <QDir>
#include <QFile>

void AppFixture::startApp()
{
    m_messages.clear();
    // The step is a global and outlives a test; without this a sequence left unfinished would go
    // on in the next one.
    g_step = STEP_IDLE;
    m_com = std::make_unique<FakeComGuard>();
    // The recorder holds this fixture's address, so endApp must remove it before the fixture goes.
    ZolMessageBox::setRecorder([this](const QString& text) { m_messages << text; });
    QDir::setCurrent(m_dir.path());
}

void AppFixture::endApp()
{
    // Goes first, while the fake port and the recorder are still in place to take what the exit
    // does.
    theApp.exitInstance();
    m_com.reset();
    ZolMessageBox::setRecorder({});
}

QString AppFixture::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    return file.fileName();
}

void AppFixture::tick(int count)
{
    for (int i = 0; i < count; ++i)
        view()->OnTimer(ID_TICK_TIMER);
}

QString AppFixture::caption() const
{
    return theApp.getMainWnd()->windowTitle();
}

CZolDoc* AppFixture::doc() const
{
    return theApp.getDocument();
}

CZolView* AppFixture::view() const
{
    return theApp.getMainWnd()->getView();
}
