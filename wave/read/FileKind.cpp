/*
 * Recognises an audio file by its first bytes and words a hint for the user about one that was
 * refused. FileKindAt reads up to 16 bytes from a path and passes them to FileKindOf, which tries
 * fixed tags first and the bits of an MPEG frame header last. A path that cannot be opened, or is
 * no regular file, gives Unknown, as do bytes that match nothing; FileKindHint answers that with
 * an empty string.
 */
#include "wave/read/FileKind.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileKind FileKindOf(const std::uint8_t *bytes, std::size_t byteCount)
{
    if (byteCount == 0)
        return FileKind::Empty;
    // The length is checked before the bytes are compared, so short input is never read past its
    // end: "AIFF" at offset 8 needs 12 bytes.
    const auto startsWith = [&](const char *tag, std::size_t byteOffset = 0) {
        const std::size_t tagBytes = std::strlen(tag);
        return byteCount >= byteOffset + tagBytes &&
               std::memcmp(bytes + byteOffset, tag, tagBytes) == 0;
    };
    if (startsWith("fLaC"))
        return FileKind::Flac;
    if (startsWith("OggS"))
        return FileKind::Ogg;
    // FORM opens other IFF files too; the type at byte 8, after the four-byte size, decides.
    if (startsWith("FORM") && (startsWith("AIFF", 8) || startsWith("AIFC", 8)))
        return FileKind::Aiff;
    if (startsWith("caff"))
        return FileKind::Caf;
    if (startsWith(".snd"))
        return FileKind::Au;
    // An MP4 box starts with its four-byte size, so the tag comes second.
    if (startsWith("ftyp", 4))
        return FileKind::Mp4;
    if (startsWith("wvpk"))
        return FileKind::WavPack;
    if (startsWith("MAC "))
        return FileKind::Ape;
    if (startsWith("\x30\x26\xB2\x75"))
        return FileKind::Asf;
    if (startsWith("ID3"))
        return FileKind::Mp3;
    // An MPEG audio frame header: 11 set sync bits, then for MPEG layers I-III a version other
    // than "reserved" (01), a layer other than 00 and a bit-rate index other than "bad" (1111);
    // layer bits 00 mark AAC in ADTS frames.
    if (byteCount >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) {
        // This goes first because the MP3 test below does not look at the layer bits. FF F1 has
        // layer bits 00 and gives Adts; FF FB 90 passes on and gives Mp3.
        if ((bytes[1] & 0x06) == 0)
            return FileKind::Adts;
        if (byteCount >= 3 && (bytes[1] & 0x18) != 0x08 && (bytes[2] & 0xF0) != 0xF0)
            return FileKind::Mp3;
    }
    return FileKind::Unknown;
}

FileKind FileKindAt(const std::string &path)
{
    // Only a file's first bytes say anything; a pipe is not waited on.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return FileKind::Unknown;
    struct stat status;
    // Asked of the open descriptor, so the answer holds for the very file that is read below.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return FileKind::Unknown;
    }
    std::uint8_t head[16];
    std::size_t held = 0;
    // One read may return less than asked. A file shorter than 16 bytes leaves the rest of head
    // unset, which is why held goes along as the count.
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
    case FileKind::Au:
        return convert("an AU file");
    case FileKind::Mp4:
        return convert("an MP4/M4A file");
    case FileKind::Adts:
        return convert("an AAC file");
    case FileKind::Asf:
        return convert("a WMA file");
    case FileKind::WavPack:
        return convert("a WavPack file");
    case FileKind::Ape:
        return convert("a Monkey's Audio file");
    case FileKind::Unknown:
        break;
    }
    return {};
}
