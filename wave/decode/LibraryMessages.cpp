/*
 * Swaps the C library's stderr for a memory stream while at least one capture lives, and turns
 * what the MP3 library printed there into short messages. The first capture makes the swap; each
 * later one notes the byte at which it began, so overlapping captures read from one growing text.
 * The last to end puts stderr back, passes on the lines that are not a library's and frees the
 * text. One mutex guards this shared state. LibraryMessagesSaid needs only a string, so it works
 * after the captures have ended.
 */
#include "wave/decode/LibraryMessages.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// The capture shared by every LibraryMessageCapture alive.
struct SharedCapture
{
    std::mutex mutex;
    int users = 0;
    std::FILE *original = nullptr;
    std::FILE *memory = nullptr;
    // Set by the memory stream, and current only after a flush or close; the buffer may move as it
    // grows, so keep no pointer into it.
    char *bytes = nullptr;
    std::size_t size = 0;
};

SharedCapture &Shared()
{
    static SharedCapture shared;
    return shared;
}

bool StartsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

std::string Trimmed(std::string line)
{
    // Closing full stops go too, so that messages join cleanly with "; ".
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '.'))
        line.pop_back();
    std::size_t first = 0;
    while (first < line.size() && line[first] == ' ')
        ++first;
    return line.substr(first);
}

// Whether line (trimmed) is one a decoding library printed: libmpg123 starts its warnings with
// "Warning:" or "Note:", and its errors with where in its source they were raised
// ("[src/libmpg123/parse.c:123] error: ..."). Anything else printed meanwhile (a toolkit's
// warning from another thread) is the program's own.
bool IsLibraryLine(const std::string &line)
{
    if (StartsWith(line, "Warning: ") || StartsWith(line, "Note: "))
        return true;
    const std::size_t close = line.find("] ");
    // The ".c:" must stand inside the brackets: "[info] opened a.c:3" is not a library's line.
    return StartsWith(line, "[") && close != std::string::npos &&
           line.find(".c:") != std::string::npos && line.find(".c:") < close;
}

// The lines of text, without their line breaks.
std::vector<std::string> LinesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty lines in between are kept, but a final line break adds none: "a\n\nb\n" gives "a", ""
    // and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

LibraryMessageCapture::LibraryMessageCapture()
{
    SharedCapture &shared = Shared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.users == 0) {
        shared.memory = open_memstream(&shared.bytes, &shared.size);
        // When no memory stream can be had, stderr stays as it is and Printed gives an empty
        // string.
        if (shared.memory != nullptr) {
            shared.original = stderr;
            stderr = shared.memory;
        }
    }
    ++shared.users;
    // The flush brings size up to date; otherwise text still buffered from before would count as
    // this capture's.
    if (shared.memory != nullptr) {
        std::fflush(shared.memory);
        firstByte = shared.size;
    }
}

LibraryMessageCapture::~LibraryMessageCapture()
{
    SharedCapture &shared = Shared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    // The count falls even when there is no stream, matching the constructor.
    if (--shared.users > 0 || shared.memory == nullptr)
        return;
    // Restored before the loop below prints, or its lines would go back into memory.
    stderr = shared.original;
    // What the program printed itself meanwhile goes where it was meant to go.
    std::fflush(shared.memory);
    for (const std::string &line : LinesOf(std::string(shared.bytes, shared.size)))
        if (!Trimmed(line).empty() && !IsLibraryLine(Trimmed(line)))
            std::fprintf(stderr, "%s\n", line.c_str());
    // Closed before the buffer is freed, as closing may still write to it.
    std::fclose(shared.memory);
    std::free(shared.bytes);
    shared.memory = nullptr;
    shared.bytes = nullptr;
    shared.size = 0;
}

std::string LibraryMessageCapture::Printed() const
{
    SharedCapture &shared = Shared();
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.memory == nullptr)
        return {};
    std::fflush(shared.memory);
    if (shared.size <= firstByte)
        return {};
    return std::string(shared.bytes + firstByte, shared.size - firstByte);
}

std::string LibraryMessagesSaid(const std::string &printed)
{
    std::vector<std::string> said;
    for (std::string line : LinesOf(printed)) {
        line = Trimmed(line);
        if (!IsLibraryLine(line))
            continue;
        // "[src/libmpg123/parse.c:123] warning: ..." names where in the library it was said.
        if (StartsWith(line, "[")) {
            const std::size_t close = line.find("] ");
            if (close != std::string::npos)
                line = Trimmed(line.substr(close + 2));
        }
        // "[src/libmpg123/parse.c:123] error: bad frame." has lost its position and full stop by
        // now; here it becomes "bad frame".
        for (const char *prefix : {"Warning: ", "warning: ", "Note: ", "note: ", "error: "})
            if (StartsWith(line, prefix))
                line = Trimmed(line.substr(std::string(prefix).size()));
        if (line.empty())
            continue;
        std::string words;
        if (line.find("Xing stream size off") != std::string::npos)
            words = "its Xing header states another length than its frames hold (the frames "
                    "were decoded; players that seek by the header may land off)";
        else
            words = "the MP3 decoder reported: " + line;
        // The final words are compared, so Xing warnings with different percentages count as one.
        bool already = false;
        for (const std::string &earlier : said)
            already = already || earlier == words;
        if (!already)
            said.push_back(words);
    }
    std::string text;
    for (const std::string &words : said)
        text += (text.empty() ? "" : "; ") + words;
    return text;
}
