#include "view/ViewBitmap.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstddef>

namespace {

// The screen the sizes are laid out for.
constexpr int PixelsPerInch = 96;
constexpr int PointsPerInch = 72;

QColor ToQColor(std::uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

} // namespace

void ViewBitmap::SetSize(int widthPixels, int heightPixels)
{
    widthPixels = std::max(widthPixels, 0);
    heightPixels = std::max(heightPixels, 0);
    if (widthPixels == image.width() && heightPixels == image.height())
        return;
    if (widthPixels == 0 || heightPixels == 0) {
        image = QImage();
        return;
    }
    // A null image when the memory cannot be had: the bitmap is then empty.
    image = QImage(widthPixels, heightPixels, QImage::Format_RGB888);
    if (!image.isNull())
        image.fill(Qt::black);
}

void ViewBitmap::Unlock()
{
    if (lockDepth > 0)
        --lockDepth;
}

void ViewBitmap::FillRect(int left, int top, int right, int bottom)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width());
    bottom = std::min(bottom, image.height());
    if (right <= left || bottom <= top)
        return;

    const auto red = static_cast<std::uint8_t>(brushColor & 0xFF);
    const auto green = static_cast<std::uint8_t>((brushColor >> 8) & 0xFF);
    const auto blue = static_cast<std::uint8_t>((brushColor >> 16) & 0xFF);
    // Straight into the scanlines: the view makes two fills per column ten times a second, and
    // a QPainter per fill would cost more than the whole draw may take.
    const auto bytesPerLine = static_cast<std::ptrdiff_t>(image.bytesPerLine());
    std::uint8_t *row = image.bits() + static_cast<std::ptrdiff_t>(top) * bytesPerLine +
                        static_cast<std::ptrdiff_t>(left) * 3;
    const int widthPixels = right - left;
    for (int y = top; y < bottom; ++y, row += bytesPerLine) {
        std::uint8_t *pixel = row;
        for (int x = 0; x < widthPixels; ++x, pixel += 3) {
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
        }
    }
}

void ViewBitmap::TextOut(int x, int y, const std::string &text)
{
    // Fonts exist only once the application object does.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr)
        return;
    if (image.isNull())
        return;

    QFont font;
    const int points = std::max(fontPoints, 1);
    font.setPixelSize(std::max(1, (points * PixelsPerInch + PointsPerInch / 2) / PointsPerInch));
    font.setStyleStrategy(QFont::NoAntialias);
    const QString qtext = QString::fromStdString(text);
    const QFontMetrics metrics(font);

    FillRect(x, y, x + metrics.horizontalAdvance(qtext), y + metrics.height());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    painter.setPen(ToQColor(fontColor));
    painter.drawText(x, y + metrics.ascent(), qtext);
}
