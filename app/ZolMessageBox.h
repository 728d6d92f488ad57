// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>

// The program's message boxes: a warning box titled "zol". Tests install a recorder so that a
// message is captured instead of blocking on a modal box.
class ZolMessageBox
{
public:
    static void show(const QString& text);

    using Recorder = std::function<void(const QString&)>;
    // Replaces the box by recorder; an empty recorder restores the real box.
    static void setRecorder(Recorder recorder);

private:
    static Recorder& recorder();
};
