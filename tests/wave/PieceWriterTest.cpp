// WritePieces: FLAC pieces read back by libsndfile and ffprobe, bext carried into WAV pieces
// with the shifted time reference, plain pieces of a source without bext, the refusals of the
// FLAC options, and the stop at a failure that would repeat.

#include "wave/write/PieceWriter.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "tests/wave/WaveTestBytes.h"
#include "wave/read/FileKind.h"
#include "wave/read/WaveFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testwav::Format;
using testwav::PrintTo;
using namespace std::string_literals;

// The tags ffprobe reads from the file at path, by ffprobe's names for them (a WAV file's
// bext description is its "comment", the originator "encoded_by"; a FLAC file's TRACKNUMBER
// is "track"); empty when it reads none.
std::map<std::string, std::string> ProbedTags(const std::string &path)
{
    // The command runs through a shell, where the single quotes keep blanks in the path together;
    // the path must hold no single quote itself. With the wrappers switched off, each tag comes
    // out as one line such as "TAG:title=intro".
    const std::string command = "ffprobe -v error -show_entries format_tags "
                                "-of default=noprint_wrappers=1 '" +
                                path + "'";
    // Owning the pipe with pclose as the deleter closes it on each return. A unique_ptr doesn't
    // call its deleter for null, so a failed popen needs no extra care.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<std::string, std::string> tags;
    if (!pipe)
        return tags;
    char buffer[1024];
    // A single call returns at most 1023 characters, so a tag line has to be shorter than that to
    // arrive in one part.
    while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        const std::size_t equals = line.find('=');
        // Searching backwards from position 0 is a test for the prefix. In "TAG:title=intro" the
        // first equals sign is at 9, so the key is the 5 characters from 4 and the value starts at
        // 10; later equals signs stay in the value.
        if (line.rfind("TAG:", 0) == 0 && equals != std::string::npos)
            tags[line.substr(4, equals - 4)] = line.substr(equals + 1);
    }
    return tags;
}

// The frames startFrame..startFrame + frameCount - 1 of the file at path as libsndfile reads
// them (left-aligned 32-bit values); empty when it cannot.
std::vector<int> FramesBySndfile(const std::string &path, sf_count_t startFrame,
                                 sf_count_t frameCount, SF_INFO &info)
{
    // libsndfile wants the format field zero when it opens a file for reading, and clearing the
    // struct also drops what an earlier call left in it.
    info = {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    // Frames are counted per channel set, so the buffer needs frameCount times channels values:
    // 15766 stereo frames take 31532.
    std::vector<int> samples(static_cast<std::size_t>(frameCount * info.channels));
    sf_seek(file, startFrame, SEEK_SET);
    const sf_count_t got = sf_readf_int(file, samples.data(), frameCount);
    sf_close(file);
    // A short read would leave zeros at the end of the buffer that look like silence. Returning
    // nothing lets the caller tell a failed read from real samples.
    if (got != frameCount)
        return {};
    return samples;
}

// One FLAC piece to cut: the source's format and length, the range in frames with endFrame not
// included, and the sample subtype libsndfile must report for the piece.
struct FlacCase
{
    std::string name;
    Format format;
    std::int32_t framesInFile;
    std::int32_t startFrame;
    std::int32_t endFrame;
    int sndfileSubtype;
};

class FlacPieces : public ::testing::TestWithParam<FlacCase>
{
};

// Both the piece and the matching range of the source are decoded by libsndfile, which scales each
// depth to 32-bit values, so equal vectors mean that no sample changed on the way through FLAC.
TEST_P(FlacPieces, HoldTheSourceRangeAndTheirComments)
{
    const FlacCase &row = GetParam();
    testwav::TempDir folder;
    const std::string sourcePath = folder.Write(
        "take.wav",
        testwav::CanonicalWav(
            row.format, testwav::EncodeSamples(row.format, wavetest::PatternSamples(
                                                               row.format, row.framesInFile, 7))));
    WaveFile source;
    ASSERT_TRUE(source.Load(sourcePath));
    // The last two arguments of the range, "intro" and 4, are expected back below as the title and
    // the track number.
    const std::string piecePath = (folder.Path() / "take_03.flac").string();
    PieceOptions options;
    options.format = PieceFormat::Flac;
    const PiecesReport report = WritePieces(
        source, {PieceRange(piecePath, row.startFrame, row.endFrame, "intro", 4)}, options);
    ASSERT_TRUE(report.results.at(0)) << report.results[0].Reason();

    SF_INFO pieceInfo;
    SF_INFO sourceInfo;
    const sf_count_t frameCount = row.endFrame - row.startFrame;
    // The piece is read from its own frame 0, the source from startFrame. Stereo16 thus compares
    // 17000 - 1234 = 15766 frames.
    const std::vector<int> written = FramesBySndfile(piecePath, 0, frameCount, pieceInfo);
    const std::vector<int> expected =
        FramesBySndfile(sourcePath, row.startFrame, frameCount, sourceInfo);
    EXPECT_EQ(pieceInfo.format, SF_FORMAT_FLAC | row.sndfileSubtype);
    EXPECT_EQ(pieceInfo.frames, frameCount);
    EXPECT_EQ(pieceInfo.channels, row.format.channels);
    EXPECT_EQ(pieceInfo.samplerate, row.format.sampleRate);
    // FramesBySndfile returns an empty vector on failure, so without this check two failed reads
    // would compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(written, expected);

    // The map isn't const because operator[] is used on it: a missing tag reads as an empty string
    // and fails the comparison instead of throwing.
    std::map<std::string, std::string> tags = ProbedTags(piecePath);
    EXPECT_EQ(tags["title"], "intro");
    EXPECT_EQ(tags["track"], "4");
    EXPECT_EQ(tags["TONDREL_SOURCE_OFFSET"], std::to_string(row.startFrame));
    // The exact listing also shows that the writer left no other file beside the piece.
    EXPECT_EQ(testwav::FolderEntries(folder.Path()),
              (std::vector<std::string>{"take.wav", "take_03.flac"}));
}

// The ranges cover a cut inside the file, the whole file (Mono8) and a cut that drops just the
// first and the last frame (SixChannels16, 2998 of 3000 frames).
INSTANTIATE_TEST_SUITE_P(
    Formats, FlacPieces,
    ::testing::Values(
        FlacCase{"Stereo16", Format{1, 2, 44100, 16}, 20000, 1234, 17000, SF_FORMAT_PCM_16},
        FlacCase{"Mono8", Format{1, 1, 8000, 8}, 9000, 0, 9000, SF_FORMAT_PCM_S8},
        FlacCase{"Stereo24", Format{1, 2, 48000, 24}, 12000, 5000, 11999, SF_FORMAT_PCM_24},
        FlacCase{"SixChannels16", Format{1, 6, 48000, 16}, 3000, 1, 2999, SF_FORMAT_PCM_16},
        // Offsets of more digits than the placeholder's shortest length.
        FlacCase{"LongOffset", Format{1, 1, 8000, 16}, 1200000, 1100000, 1100100,
                 SF_FORMAT_PCM_16}),
    testwav::CaseName);

// One combination of source format and options. The flag refused is what both PieceFormatRefusal
// and WritePieces must answer.
struct RefusalCase
{
    std::string name;
    Format format;
    PieceOptions options;
    bool refused;
};

class PieceFormatOptions : public ::testing::TestWithParam<RefusalCase>
{
};

// Options are refused where the format cannot take them (bits, the file's rate, channels, a
// bitrate), and written otherwise: the rows at the ends of the rate range reach the encoder.
TEST_P(PieceFormatOptions, AreRefusedWhereTheFormatCannotTakeThem)
{
    const RefusalCase &row = GetParam();
    testwav::TempDir folder;
    // Ten silent frames are enough to reach the encoder. The byte count is channels * bits / 8 *
    // 10, so stereo at 24 bits gives 2 * 24 / 8 * 10 = 60.
    const std::string path = folder.Write(
        "take.wav", testwav::CanonicalWav(
                        row.format, Bytes(static_cast<std::size_t>(
                                        row.format.channels * row.format.bitsPerSample / 8 * 10))));
    WaveFile source;
    // Loading has to succeed for the odd rates too, even 0, so that a refusal comes from the
    // options and not from the source.
    ASSERT_TRUE(source.Load(path));
    // The question is asked on its own first, then the same options go to WritePieces, so the
    // check made ahead and the actual writing can't drift apart.
    const std::optional<std::string> refusal = PieceFormatRefusal(source, row.options);
    EXPECT_EQ(refusal.has_value(), row.refused) << refusal.value_or("");
    // The range 0 to 10 is the whole source, which leaves the options as the only reason for a row
    // to fail.
    const PiecesReport report = WritePieces(
        source,
        {PieceRange(
            (folder.Path() / (std::string("p") + PieceExtension(row.options.format))).string(), 0,
            10)},
        row.options);
    EXPECT_EQ(report.results.at(0).Ok(), !row.refused);
    if (row.refused) {
        EXPECT_EQ(report.results[0].Reason(), *refusal);
    }
}

// A depth of 0 asks for no particular one: Flac(0) is accepted for a 16-bit source, while Flac(12)
// is refused.
PieceOptions Flac(std::int32_t bits)
{
    PieceOptions options;
    options.format = PieceFormat::Flac;
    options.flacBits = bits;
    return options;
}

// Leaves the format at the default of PieceOptions, and sets depth and float independently so that
// a row can ask for both: 16 with float is refused, 0 with float is written.
PieceOptions Wav(std::int32_t bits, bool asFloat)
{
    PieceOptions options;
    options.wavBits = bits;
    options.wavFloat = asFloat;
    return options;
}

// A sampleRate of 0 leaves the source's rate in force: MP3 from a 96000 Hz source is refused with
// 0 but written with 48000. flacBits can be set for any format, which the row that gives a FLAC
// depth to a WAV piece needs.
PieceOptions Encoded(PieceFormat format, std::int32_t sampleRate = 0, std::int32_t bitrateKbps = 0,
                     std::int32_t flacBits = 0)
{
    PieceOptions options;
    options.format = format;
    options.sampleRate = sampleRate;
    options.bitrateKbps = bitrateKbps;
    options.flacBits = flacBits;
    return options;
}

// Depths, rates, channels and bitrates that a format cannot take are refused before anything is
// written, and the piece's result carries the same words; what it takes is written.
INSTANTIATE_TEST_SUITE_P(
    Depths, PieceFormatOptions,
    ::testing::Values(
        RefusalCase{"SourceDepth16", Format{1, 1, 8000, 16}, Flac(0), false},
        RefusalCase{"Wider24Of16", Format{1, 1, 8000, 16}, Flac(24), false},
        RefusalCase{"Narrower8Of16Dithered", Format{1, 1, 8000, 16}, Flac(8), false},
        RefusalCase{"Narrower16Of24Dithered", Format{1, 2, 8000, 24}, Flac(16), false},
        RefusalCase{"NoSuchDepth", Format{1, 1, 8000, 16}, Flac(12), true},
        RefusalCase{"WavIgnoresBits", Format{1, 1, 8000, 16}, PieceOptions{}, false},
        RefusalCase{"FlacBitsOnWav", Format{1, 1, 8000, 16}, Encoded(PieceFormat::Wav, 0, 0, 16),
                    true},
        RefusalCase{"WavBits12", Format{1, 1, 8000, 16}, Wav(12, false), true},
        RefusalCase{"WavBitsAndFloat", Format{1, 1, 8000, 16}, Wav(16, true), true},
        RefusalCase{"WavFloat", Format{1, 1, 8000, 16}, Wav(0, true), false},
        RefusalCase{"Mp3At8000", Format{1, 2, 8000, 16}, Encoded(PieceFormat::Mp3), false},
        RefusalCase{"Mp3At96000", Format{1, 1, 96000, 16}, Encoded(PieceFormat::Mp3), true},
        RefusalCase{"Mp3ResampledTo48000", Format{1, 1, 96000, 16},
                    Encoded(PieceFormat::Mp3, 48000), false},
        RefusalCase{"Mp3SixChannels", Format{1, 6, 48000, 16}, Encoded(PieceFormat::Mp3), true},
        RefusalCase{"Mp3Bitrate320At22050", Format{1, 1, 22050, 16},
                    Encoded(PieceFormat::Mp3, 0, 320), true},
        RefusalCase{"Mp3Bitrate160At22050", Format{1, 1, 22050, 16},
                    Encoded(PieceFormat::Mp3, 0, 160), false},
        RefusalCase{"OpusAt44100", Format{1, 2, 44100, 16}, Encoded(PieceFormat::Opus), true},
        RefusalCase{"OpusAt12000", Format{1, 2, 12000, 16}, Encoded(PieceFormat::Opus), false},
        RefusalCase{"OggAt44100", Format{1, 2, 44100, 16}, Encoded(PieceFormat::Ogg), false},
        RefusalCase{"RateAboveTheMost", Format{1, 1, 8000, 16}, Encoded(PieceFormat::Wav, 800000),
                    true}),
    testwav::CaseName);

// The rate field is written as the unsigned value of Format's rate: -1 stands for 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Rates, PieceFormatOptions,
    ::testing::Values(RefusalCase{"RateZero", Format{1, 1, 0, 16}, Flac(0), true},
                      RefusalCase{"RateOne", Format{1, 1, 1, 16}, Flac(0), false},
                      RefusalCase{"RateLargestFlacHolds", Format{1, 1, 655350, 16}, Flac(0), false},
                      RefusalCase{"RatePastFlac", Format{1, 1, 655351, 16}, Flac(0), true},
                      RefusalCase{"RateTopBitOnly",
                                  Format{1, 1, std::numeric_limits<std::int32_t>::min(), 16},
                                  Flac(0), true},
                      RefusalCase{"RateAllOnes", Format{1, 1, -1, 16}, Flac(0), true},
                      RefusalCase{"WavAtRateZero", Format{1, 1, 0, 16}, PieceOptions{}, false}),
    testwav::CaseName);

// A bext chunk of a source: description, originator, date, time and a time reference.
Bytes SourceBext(std::uint64_t timeReference)
{
    // 602 bytes are the fixed part of a bext chunk, with no coding history behind it. The zeros
    // end each text that is shorter than its field.
    Bytes contents(602, 0);
    // Nothing here checks the length, so a text must fit the room before the next field. The ten
    // characters of the date fill 320 to 329 exactly, and the time starts at 330.
    const auto put = [&](std::size_t byteOffset, const std::string &text) {
        std::copy(text.begin(), text.end(),
                  contents.begin() + static_cast<std::ptrdiff_t>(byteOffset));
    };
    put(0, "Side A, field recording");
    put(256, "Tondrel test");
    put(288, "REF-1234");
    put(320, "2026-12-15");
    put(330, "10:11:12");
    // The reference is stored with its lowest byte first: 48000 is 0xBB80, so 338 gets 0x80, 339
    // gets 0xBB and the other six bytes stay 0.
    for (std::size_t byteIndex = 0; byteIndex < 8; ++byteIndex)
        contents[338 + byteIndex] = static_cast<std::uint8_t>(timeReference >> (8 * byteIndex));
    // Chosen to differ from the version 1 expected in the piece, so a chunk copied over unchanged
    // would be noticed.
    contents[346] = 2; // version 2 in the source
    return contents;
}

// pieceReference is the sum of sourceReference and startFrame, kept as decimal text because
// ffprobe's output is compared as text.
struct BextCase
{
    std::string name;
    std::uint64_t sourceReference;
    std::int32_t startFrame;
    std::string pieceReference;
};

class BextPieces : public ::testing::TestWithParam<BextCase>
{
};

// Checks the piece twice: through ffprobe, for what another reader makes of the chunk, and byte by
// byte, for the position of each chunk.
TEST_P(BextPieces, CarryTheSourceTimePlusTheirStart)
{
    const BextCase &row = GetParam();
    const Format format{1, 2, 48000, 16};
    const std::int32_t frameCount = 6000;
    const Bytes samples =
        testwav::EncodeSamples(format, wavetest::PatternSamples(format, frameCount, 3));
    testwav::TempDir folder;
    const std::string sourcePath = folder.Write(
        "take.wav",
        wavetest::LayoutWav(format, {}, wavetest::Chunk("bext", SourceBext(row.sourceReference)),
                            samples, static_cast<std::uint32_t>(samples.size())));
    WaveFile source;
    ASSERT_TRUE(source.Load(sourcePath));
    const std::string piecePath = (folder.Path() / "take_01.wav").string();
    // frameCount is also the end of the source, so the piece runs from startFrame to the last
    // frame. The comparison of the sample bytes below relies on that.
    ASSERT_TRUE(WriteRange(source, piecePath, row.startFrame, frameCount));

    std::map<std::string, std::string> tags = ProbedTags(piecePath);
    EXPECT_EQ(tags["time_reference"], row.pieceReference);
    EXPECT_EQ(tags["comment"], "Side A, field recording");
    EXPECT_EQ(tags["encoded_by"], "Tondrel test");
    EXPECT_EQ(tags["date"], "2026-12-15");
    EXPECT_EQ(tags["creation_time"], "10:11:12");

    const Bytes piece = testwav::ReadAll(piecePath);
    // The sum is the full header: 12 bytes up to "WAVE", 610 of bext (8 + 602), 24 of format chunk
    // (8 + 16) and 8 of data tag and size, 654 in all. It must hold before the fixed offsets below
    // are read.
    ASSERT_GE(piece.size(), 12u + 610 + 24 + 8);
    EXPECT_EQ(wavetest::TextAt(piece, 12, 4), "bext");
    // The bext contents start at 20, behind the 12 leading bytes and the chunk's own tag and size;
    // the version is 346 bytes into them.
    EXPECT_EQ(wavetest::U16At(piece, 20 + 346), 1u); // version 1
    EXPECT_EQ(wavetest::TextAt(piece, 622, 4), "fmt ");
    // The sample bytes follow unchanged.
    const std::size_t bytesPerFrame = 4;
    // A frame is 2 channels of 2 bytes, so the Shifted row compares from byte 1500 * 4 = 6000 of
    // the source samples. Comparing up to the end of the piece also rules out bytes after the
    // data.
    EXPECT_EQ(Bytes(piece.begin() + 12 + 610 + 24 + 8, piece.end()),
              Bytes(samples.begin() + static_cast<std::ptrdiff_t>(
                                          static_cast<std::size_t>(row.startFrame) * bytesPerFrame),
                    samples.end()));
}

// 0xFFFFFFFF + 2 is 4294967297, which a sum kept in 32 bits would turn into 1. In the last row the
// high word is already set: 4294967296 + 10 + 5 = 4294967311.
INSTANTIATE_TEST_SUITE_P(
    References, BextPieces,
    ::testing::Values(BextCase{"FromZero", 0, 0, "0"}, BextCase{"Shifted", 48000, 1500, "49500"},
                      // The low word carries into the high word.
                      BextCase{"CarryIntoHighWord", 0xFFFFFFFFull, 2, "4294967297"},
                      BextCase{"HighWordSet", 0x100000000ull + 10, 5, "4294967311"}),
    testwav::CaseName);

// A piece at another rate keeps the bext chunk, its TimeReference counted at its own rate:
// (48000 + 1500) samples at 48 kHz are 24750 at 24 kHz.
TEST(ResampledPieces, KeepTheBextChunkCountedAtTheirRate)
{
    const Format format{1, 2, 48000, 16};
    const std::int32_t frameCount = 6000;
    const Bytes samples =
        testwav::EncodeSamples(format, wavetest::PatternSamples(format, frameCount, 3));
    testwav::TempDir folder;
    const std::string sourcePath = folder.Write(
        "take.wav", wavetest::LayoutWav(format, {}, wavetest::Chunk("bext", SourceBext(48000)),
                                        samples, static_cast<std::uint32_t>(samples.size())));
    WaveFile source;
    ASSERT_TRUE(source.Load(sourcePath));
    const std::string piecePath = (folder.Path() / "take_01.wav").string();
    PieceOptions options;
    options.sampleRate = 24000;
    // The range is given in frames of the source, not of the resampled piece.
    const PiecesReport report = WritePieces(source, {PieceRange(piecePath, 1500, 5500)}, options);
    ASSERT_TRUE(report.results.at(0).Ok()) << report.results[0].Reason();

    std::map<std::string, std::string> tags = ProbedTags(piecePath);
    // The start is added first and the sum is then scaled. An unscaled sum would read 49500, and
    // scaling the start alone would give 48000 + 750 = 48750.
    EXPECT_EQ(tags["time_reference"], "24750");
    EXPECT_EQ(tags["comment"], "Side A, field recording");
    SF_INFO info{};
    SNDFILE *piece = sf_open(piecePath.c_str(), SFM_READ, &info);
    ASSERT_NE(piece, nullptr);
    // sf_open has already filled info, so the file can be closed before the values are checked.
    sf_close(piece);
    EXPECT_EQ(info.samplerate, 24000);
    // 5500 - 1500 = 4000 frames at 48000 Hz last as long as 2000 at 24000 Hz.
    EXPECT_EQ(info.frames, 2000);
}

TEST(PlainPieces, OfASourceWithoutBextHaveTheCanonicalHeader)
{
    const Format format{1, 1, 8000, 16};
    testwav::TempDir folder;
    const std::string sourcePath = folder.Write(
        "take.wav",
        testwav::CanonicalWav(
            format, testwav::EncodeSamples(format, wavetest::PatternSamples(format, 100, 5))));
    WaveFile source;
    ASSERT_TRUE(source.Load(sourcePath));
    const std::string piecePath = (folder.Path() / "take_00.wav").string();
    ASSERT_TRUE(WriteRange(source, piecePath, 10, 60));
    const Bytes piece = testwav::ReadAll(piecePath);
    // Frames 10 to 59 are 50 mono frames of 2 bytes, so 100 bytes follow the 44 of the header.
    EXPECT_EQ(piece.size(), 44u + 100u);
    // Finding the format tag directly behind "WAVE" shows that no chunk was put between them, not
    // even an empty bext.
    EXPECT_EQ(wavetest::TextAt(piece, 8, 8), "WAVEfmt ");
    EXPECT_EQ(wavetest::TextAt(piece, 36, 4), "data");
    EXPECT_EQ(ProbedTags(piecePath).count("time_reference"), 0u);
}

// The stop leaves nothing of the pieces after the failed one, also of a FLAC piece that was
// already being encoded on a thread of its own when its predecessor failed.
TEST(WritePieces, StopsAtAFailureThatWouldRepeat)
{
    const Format format{1, 1, 8000, 16};
    for (const PieceFormat pieceFormat : {PieceFormat::Wav, PieceFormat::Flac}) {
        SCOPED_TRACE(PieceExtension(pieceFormat));
        testwav::TempDir folder;
        // 2000 bytes are 1000 mono frames of 16 bits, so the three ranges, which end at 900, all
        // lie inside the source.
        const std::string sourcePath =
            folder.Write("take.wav", testwav::CanonicalWav(format, Bytes(2000)));
        WaveFile source;
        ASSERT_TRUE(source.Load(sourcePath));
        // This folder is never created, so opening the first piece fails for a reason that has
        // nothing to do with its samples. The other two pieces go to the existing folder and could
        // be written.
        const std::string missing = (folder.Path() / "missing").string();
        const std::string extension = PieceExtension(pieceFormat);
        const std::vector<PieceRange> pieces{
            PieceRange(missing + "/a" + extension, 0, 10),
            PieceRange((folder.Path() / ("b" + extension)).string(), 10, 600),
            PieceRange((folder.Path() / ("c" + extension)).string(), 600, 900)};
        PieceOptions options;
        options.format = pieceFormat;
        options.stopAtRepeatingFailure = true;
        std::vector<std::size_t> tried;
        // The callback records the index of each piece as its turn comes. Only 0 may appear, even
        // when a later FLAC piece is already being encoded.
        const PiecesReport stopped = WritePieces(
            source, pieces, options, [&](std::size_t index) { tried.push_back(index); });
        ASSERT_TRUE(stopped.stoppedAt.has_value());
        EXPECT_EQ(*stopped.stoppedAt, 0u);
        EXPECT_EQ(tried, std::vector<std::size_t>{0});
        EXPECT_EQ(stopped.results[0].Reason(), "No such file or directory");
        // Pieces that were never reached still have a result, and it must not read as a success.
        EXPECT_FALSE(stopped.results[1].Ok());
        EXPECT_FALSE(stopped.results[2].Ok());
        EXPECT_EQ(stopped.writtenCount, 0u);
        EXPECT_EQ(testwav::FolderEntries(folder.Path()), std::vector<std::string>{"take.wav"});

        // Without the stop, each piece is tried.
        options.stopAtRepeatingFailure = false;
        // The same pieces run again with only the stop switched off. The first fails as before,
        // but the two others are now written, which shows that it was the stop that held them
        // back.
        const PiecesReport each = WritePieces(source, pieces, options);
        EXPECT_FALSE(each.stoppedAt.has_value());
        EXPECT_FALSE(each.results[0].Ok());
        EXPECT_TRUE(each.results[1].Ok());
        EXPECT_TRUE(each.results[2].Ok());
        EXPECT_EQ(each.writtenCount, 2u);
    }
}

// cancelBefore counts the pieces allowed to finish, which is also the index where the run stops. A
// value of 4 or more lets all four through.
struct CancelCase
{
    std::string name;
    PieceFormat format;
    std::size_t cancelBefore; // the piece whose turn the run is stopped at
};

class CancelledPieces : public ::testing::TestWithParam<CancelCase>
{
};

TEST_P(CancelledPieces, LeaveThePiecesWrittenBeforeAndNoTemporaryFile)
{
    const CancelCase &row = GetParam();
    const Format format{1, 1, 8000, 16};
    testwav::TempDir folder;
    const std::string sourcePath =
        folder.Write("take.wav", testwav::CanonicalWav(format, Bytes(800)));
    WaveFile source;
    ASSERT_TRUE(source.Load(sourcePath));
    std::vector<PieceRange> pieces;
    std::vector<std::string> names;
    for (std::int32_t index = 0; index < 4; ++index) {
        std::string name = std::to_string(index);
        name.insert(0, 1, 'p');
        name.append(PieceExtension(row.format));
        names.push_back(name);
        pieces.emplace_back((folder.Path() / names.back()).string(), index * 100,
                            index * 100 + 100);
    }
    PieceOptions options;
    options.format = row.format;
    std::size_t asked = 0;
    // Answers yes to the first cancelBefore questions and no from then on. With 2, the calls that
    // see 0 and 1 pass and the third stops the run at index 2. The rows therefore hold only if
    // WritePieces asks once for each piece, in order. The counter is captured by reference and
    // must outlive that call.
    options.keepGoing = [&] { return asked++ < row.cancelBefore; };
    const PiecesReport report = WritePieces(source, pieces, options);

    const bool cancelled = row.cancelBefore < pieces.size();
    EXPECT_EQ(report.cancelledAt.has_value(), cancelled);
    if (cancelled) {
        EXPECT_EQ(*report.cancelledAt, row.cancelBefore);
    }
    // The row with 9 asks for more than there are, so the count is capped at the four pieces.
    const std::size_t written = std::min(row.cancelBefore, pieces.size());
    EXPECT_EQ(report.writtenCount, written);
    std::vector<std::string> expected{"take.wav"};
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        EXPECT_EQ(report.results[index].Ok(), index < written) << index;
        if (index < written)
            expected.push_back(names[index]);
    }
    // The list starts with take.wav, but the piece names begin with "p" and sort before it, so it
    // has to be put in the order the folder listing is compared in.
    std::sort(expected.begin(), expected.end());
    // Only the finished pieces, under their own names: no temporary file is left.
    EXPECT_EQ(testwav::FolderEntries(folder.Path()), expected);
}

// The rows stop before anything is written, in the middle, before the last piece and not at all.
// Two of them use FLAC, where later pieces may already be in work when the answer turns to no.
INSTANTIATE_TEST_SUITE_P(WritePieces, CancelledPieces,
                         ::testing::Values(CancelCase{"WavBeforeTheFirst", PieceFormat::Wav, 0},
                                           CancelCase{"WavAfterTwo", PieceFormat::Wav, 2},
                                           CancelCase{"FlacAfterOne", PieceFormat::Flac, 1},
                                           CancelCase{"FlacAfterThree", PieceFormat::Flac, 3},
                                           CancelCase{"WavNeverCancelled", PieceFormat::Wav, 9}),
                         testwav::CaseName);

// The first bytes of a file and the kind they must be taken for; Unknown stands for a head that
// matches none of the others.
struct KindCase
{
    std::string name;
    Bytes head;
    FileKind kind;
};

class FileKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(FileKinds, AreToldByTheirFirstBytes)
{
    const KindCase &row = GetParam();
    // The Empty row passes a size of 0 and possibly a null pointer, since data() of an empty
    // vector may be null.
    EXPECT_EQ(FileKindOf(row.head.data(), row.head.size()), row.kind);
    testwav::TempDir folder;
    // The same bytes are written to a file whose name has no extension, so the kind can come only
    // from the contents, and both ways of asking must agree.
    EXPECT_EQ(FileKindAt(folder.Write("file", row.head)), row.kind);
    // Each kind except Unknown has a hint, and that includes Empty.
    EXPECT_EQ(FileKindHint(row.kind).empty(), row.kind == FileKind::Unknown);
}

// Takes a std::string and not a char pointer, because many heads contain zero bytes. With the s
// suffix, "OggS\0\x02" keeps all 6 bytes; as a plain C string it would end after 4.
Bytes Text(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Some literals are split because a hex escape takes in every hex digit that follows: "\x10AIFF"
// would swallow the A, and "\x20ftyp" the f. The two parts are joined only after their escapes are
// read, and the suffix covers the whole. The two MP3 frame rows differ in the third byte alone,
// where 0xF0 holds a bit rate index that isn't allowed. A WAV head counts as Unknown here.
INSTANTIATE_TEST_SUITE_P(
    Magic, FileKinds,
    ::testing::Values(KindCase{"Empty", {}, FileKind::Empty},
                      KindCase{"Flac", Text("fLaC\0\0\0\x22"s), FileKind::Flac},
                      KindCase{"Mp3WithId3", Text("ID3\x04\0\0\0\0\0\0"s), FileKind::Mp3},
                      KindCase{"Mp3FrameSync", {0xFF, 0xFB, 0x90, 0x64}, FileKind::Mp3},
                      KindCase{"Mp3BadBitRateIsNot", {0xFF, 0xFB, 0xF0, 0x64}, FileKind::Unknown},
                      KindCase{"Ogg", Text("OggS\0\x02"s), FileKind::Ogg},
                      KindCase{"Aiff",
                               Text("FORM\0\0\0\x10"
                                    "AIFF"s),
                               FileKind::Aiff},
                      KindCase{"Aifc",
                               Text("FORM\0\0\0\x10"
                                    "AIFC"s),
                               FileKind::Aiff},
                      KindCase{"FormOfAnotherKind",
                               Text("FORM\0\0\0\x10"
                                    "ILBM"s),
                               FileKind::Unknown},
                      KindCase{"Caf", Text("caff\0\x01\0\0"s), FileKind::Caf},
                      KindCase{"Au", Text(".snd\0\0\0\x18"s), FileKind::Au},
                      KindCase{"AdtsAac", {0xFF, 0xF1, 0x50, 0x80}, FileKind::Adts},
                      KindCase{"Wma", {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66}, FileKind::Asf},
                      KindCase{"WavPack", Text("wvpk\x20\0\0\0"s), FileKind::WavPack},
                      KindCase{"MonkeysAudio", Text("MAC \x96\x0f"s), FileKind::Ape},
                      KindCase{"M4a",
                               Text("\0\0\0\x20"
                                    "ftypM4A "s),
                               FileKind::Mp4},
                      KindCase{"Wav", Text("RIFF\x24\0\0\0WAVEfmt "s), FileKind::Unknown},
                      KindCase{"OneByte", {0x00}, FileKind::Unknown}),
    testwav::CaseName);

} // namespace
