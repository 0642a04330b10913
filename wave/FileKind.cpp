/*
 * Recognises an audio container by its first bytes and words a hint about it for the user.
 * FileKindAt reads the head of a file and hands it to FileKindOf, which compares signatures in
 * memory. FileKindHint turns the resulting kind into text. No state is kept between calls.
 */
#include "wave/FileKind.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

FileKind FileKindOf(const std::uint8_t *bytes, std::size_t byteCount)
{
    if (byteCount == 0)
        return FileKind::Empty;
    const auto startsWith = [&](const char *tag, std::size_t byteOffset = 0) {
        const std::size_t tagBytes = std::strlen(tag);
        // The length test comes first, so a short head never makes memcmp read past its end:
        // "AIFF" at offset 8 needs 12 bytes.
        return byteCount >= byteOffset + tagBytes &&
               std::memcmp(bytes + byteOffset, tag, tagBytes) == 0;
    };
    if (startsWith("fLaC"))
        return FileKind::Flac;
    if (startsWith("OggS"))
        return FileKind::Ogg;
    if (startsWith("FORM") && (startsWith("AIFF", 8) || startsWith("AIFC", 8)))
        return FileKind::Aiff;
    if (startsWith("caff"))
        return FileKind::Caf;
    // An MP4 box starts with its 4-byte size, so the type is found at offset 4.
    if (startsWith("ftyp", 4))
        return FileKind::Mp4;
    if (startsWith("ID3"))
        return FileKind::Mp3;
    // An MPEG audio frame header: 11 set sync bits, a version other than "reserved" (01), a
    // layer other than "reserved" (00), and a bit-rate index other than "bad" (1111).
    if (byteCount >= 3 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 &&
        (bytes[1] & 0x18) != 0x08 && (bytes[1] & 0x06) != 0 && (bytes[2] & 0xF0) != 0xF0)
        return FileKind::Mp3;
    return FileKind::Unknown;
}

FileKind FileKindAt(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return FileKind::Unknown;
    std::uint8_t head[16];
    std::size_t held = 0;
    // A read may return fewer bytes than asked for, so it repeats until 16 are held or nothing
    // more comes. Only the first held bytes of head are set, which is why held is passed on as the
    // length.
    while (held < sizeof head) {
        const ssize_t got = read(descriptor, head + held, sizeof head - held);
        if (got <= 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    close(descriptor);
    return FileKindOf(head, held);
}

std::string FileKindHint(FileKind kind)
{
    // Such files are decoded at Load: one that is refused did not decode.
    const auto convert = [](const std::string &what) {
        return "this is " + what +
               " that could not be decoded: it may be damaged, or of a kind that neither "
               "libsndfile nor ffmpeg reads";
    };
    switch (kind) {
    case FileKind::Empty:
        return "the file is empty";
    case FileKind::Flac:
        return convert("a FLAC file");
    case FileKind::Mp3:
        return convert("an MP3 file");
    case FileKind::Ogg:
        return convert("an Ogg file (Vorbis or Opus)");
    case FileKind::Aiff:
        return convert("an AIFF file");
    case FileKind::Caf:
        return convert("a CAF file");
    case FileKind::Mp4:
        return convert("an MP4/M4A file");
    case FileKind::Unknown:
        break;
    }
    // An unrecognised kind gives an empty string, meaning no hint.
    return {};
}
