#pragma once

// The real main window, created as the program creates it, for the tests of app/.

#include "app/UnitMain.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QRgb>
#include <QScrollBar>
#include <QSlider>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// Creates the main window as the program does, shows it and waits until it is exposed; deletes
// it again (FormDestroy included) when it goes. Needs the test's QApplication. What the window
// remembers (QSettings) goes to a temporary folder under test-only names, never to the user's;
// it is cleared first unless keepSettings asks for what a window before left there.
class QAction;

class WindowFixture
{
public:
    explicit WindowFixture(bool keepSettings = false);
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    TFormMain &Form() { return *window; }

private:
    std::unique_ptr<TFormMain> window;
};

// path as the text a user types into a file dialog.
QString Native(const std::filesystem::path &path);

// The names of the entries of folder, hidden ones included, sorted.
QStringList FilesIn(const std::filesystem::path &folder);

// The action of form's menus whose text (with its '&') is text; nullptr when none is.
QAction *ActionNamed(TFormMain &form, const QString &text);

// Moves a slider or the scroll bar the way a drag does (not through SetPosition).
void UserMovesSlider(QSlider &slider, int position);
void UserMovesScrollBar(QScrollBar &scrollBar, int position);

// The view bitmap's pixel at (x, y) as 0x00BBGGRR.
std::uint32_t ViewPixel(TFormMain &form, int x, int y);

// Fills the view bitmap with color, so that a later draw shows by replacing it.
void PaintViewWith(TFormMain &form, std::uint32_t color);

// A 44100 Hz, 16-bit mono WAV file: 0.2 s of silence, then burstCount times 0.3 s of a 1 kHz
// tone at amplitude 10000 followed by 0.3 s of silence. The default detector settings find one
// segment per burst.
std::vector<std::uint8_t> ToneBurstsWav(int burstCount, double silenceSeconds = 0.3);

// Segments as (start, end) frame pairs.
using SegmentPairs = QList<QPair<qint32, qint32>>;

// The segments that a pass with the window's detector settings finds in its session's file,
// worked out with a table and cache of the test's own.
SegmentPairs ExpectedSegments(TFormMain &form);

// The segments of the window's table (its session's).
SegmentPairs CurrentSegments(TFormMain &form);

// Makes segments the table of the window's session as they are, without a pass, an undo step
// or a draw: a table that a test can tell from the one a pass or a load would give.
void ReplaceSegments(TFormMain &form, const SegmentList &segments);
