#pragma once

// What the decoding libraries print on their own: libmpg123, under libsndfile, writes its
// warnings ("Warning: Xing stream size off by more than 1%, ...") to the C library's standard
// error, where they would reach the terminal among Tondrel's own messages. While a capture lives,
// the C library's stderr stream writes into memory instead; the capture gives back what was
// printed since it began, and LibraryMessagesSaid says it in Tondrel's words. Captures may
// overlap (a batch decodes several files at once): the stream is swapped back when the last
// one ends, and each gives back all that was printed while it lived. What is not a library's
// line (the program's own, printed from another thread meanwhile) is written to the real
// stderr when the last capture ends. C++'s std::cerr keeps writing to the terminal throughout:
// it holds the stream it was made with.

#include <string>

class LibraryMessageCapture
{
public:
    LibraryMessageCapture();
    ~LibraryMessageCapture();
    LibraryMessageCapture(const LibraryMessageCapture &) = delete;
    LibraryMessageCapture &operator=(const LibraryMessageCapture &) = delete;

    // The text printed through the C library's stderr since this capture began.
    std::string Printed() const;

private:
    std::size_t firstByte = 0;
};

// The library lines of printed (what a capture gave back) in Tondrel's words: "" for none; the
// Xing header's size
// warning as what it means for the file; any other line as "the MP3 decoder reported: ...",
// without its source position and its "Warning:" or "Note:". Lines said twice are said once;
// several are joined by "; ".
std::string LibraryMessagesSaid(const std::string &printed);
