// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/ZolMessageBox.h"

#include <QApplication>
#include <QMessageBox>

// Shows a text either in a modal warning box or, while a recorder is set, through that recorder
// alone; both methods reach it through one function-local static that starts empty.
void ZolMessageBox::show(const QString& text)
{
    if (recorder()) {
        recorder()(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("zol"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void ZolMessageBox::setRecorder(Recorder recorder)
{
    ZolMessageBox::recorder() = std::move(recorder);
}

ZolMessageBox::Recorder& ZolMessageBox::recorder()
{
    static Recorder current;
    return current;
}
