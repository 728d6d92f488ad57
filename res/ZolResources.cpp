// SPDX-License-Identifier: GPL-3.0-or-later

#include "res/ZolResources.h"

#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QPixmap>

// The resources are compiled into the static core library; nothing else references them, so
// the linker would drop them unless they are initialised by name. Q_INIT_RESOURCE must stand
// outside any namespace.
static void initResources()
{
    // A function-local static runs the lambda on the first call only, so each user of a resource
    // can call this freely.
    static const bool done = [] {
        Q_INIT_RESOURCE(zol);
        return true;
    }();
    Q_UNUSED(done);
}

namespace ZolResources {

namespace {

const QString TOOL_BAR_BITMAP_PATH = QStringLiteral(":/res/toolbar.xpm");
const QString ICON_16_PATH = QStringLiteral(":/res/zol16.xpm");
const QString ICON_32_PATH = QStringLiteral(":/res/zol32.xpm");

// The four colours of the bitmap that stand for button colours.
constexpr QRgb BITMAP_LIGHT_GREY = 0xFFC0C0C0;
constexpr QRgb BITMAP_WHITE = 0xFFFFFFFF;
constexpr QRgb BITMAP_DARK_GREY = 0xFF808080;
constexpr QRgb BITMAP_BLACK = 0xFF000000;

QString field(const QString& text, int index)
{
    // section() gives an empty string for a field past the end, so a string without a newline has
    // an empty field 1.
    return text.section(QLatin1Char('\n'), index, index);
}

QRgb buttonColour(QRgb pixel, const QPalette& palette)
{
    // Compares the whole ARGB value, so only opaque pixels of exactly these four colours are
    // replaced.
    switch (pixel) {
    case BITMAP_LIGHT_GREY:
        // Fully transparent, which lets the button face behind the picture show through.
        return qRgba(0, 0, 0, 0);
    case BITMAP_WHITE:
        return palette.color(QPalette::Light).rgba();
    case BITMAP_DARK_GREY:
        return palette.color(QPalette::Dark).rgba();
    case BITMAP_BLACK:
        return palette.color(QPalette::ButtonText).rgba();
    default:
        return pixel;
    }
}

} // namespace

bool loadString(int id, QString& text)
{
    for (const StringEntry& entry : STRINGS) {
        if (entry.id == id) {
            text = QString::fromLatin1(entry.text);
            return true;
        }
    }
    text.clear();
    return false;
}

QString commandPrompt(int command)
{
    QString text;
    // The result can be ignored: for an unknown id text is emptied, and its field 0 is then empty
    // too.
    loadString(command, text);
    return field(text, 0);
}

QString commandToolTip(int command)
{
    QString text;
    loadString(command, text);
    // "Create a new document\nNew" gives "New", while "CAP" has no second field and gives an empty
    // tooltip.
    return field(text, 1);
}

QString accessibleName(int id)
{
    return accessibleNameIn(ACCESSIBLE_NAMES, id);
}

QPixmap toolBarImage(int cell, const QPalette& palette)
{
    if (cell < 0 || cell >= TOOLBAR_CELL_COUNT)
        return QPixmap();
    // Must come before the bitmap is opened, or its resource path may not resolve.
    initResources();
    const QImage bitmap(TOOL_BAR_BITMAP_PATH);
    if (bitmap.isNull())
        return QPixmap();
    // Cells lie side by side, so cell 2 starts at x = 106. ARGB32 has room for the transparent
    // pixels and lets setPixel() take a colour, where an indexed image would take a colour table
    // index.
    QImage image =
        bitmap.copy(cell * TOOLBAR_IMAGE_WIDTH, 0, TOOLBAR_IMAGE_WIDTH, TOOLBAR_IMAGE_HEIGHT)
            .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, buttonColour(image.pixel(x, y), palette));
    }
    return QPixmap::fromImage(image);
}

QIcon mainIcon()
{
    initResources();
    QIcon icon;
    icon.addFile(ICON_16_PATH, QSize(16, 16));
    icon.addFile(ICON_32_PATH, QSize(32, 32));
    return icon;
}

} // namespace ZolResources
