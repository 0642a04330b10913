#pragma once

class CommandLine;

// Adds "render FILE --png OUT.png [--width W] [--height H] [--scale N] [--scroll N]
// [detector options] [cut options]": runs one detection pass, shapes its segments and saves
// the waveform view of the file, as the window would show it at that size, scale and scroll
// position, as a PNG (24 bits per pixel).
// The PNG is written to a temporary file beside OUT.png and renamed over it once complete.
// Prints the PNG's path on success. Exit 1 when the file cannot be opened or is refused or
// the PNG cannot be written, 2 for a value out of range. Draws without a display (Qt's
// offscreen platform, unless QT_QPA_PLATFORM names another).
void AddRenderCommand(CommandLine &commandLine);
