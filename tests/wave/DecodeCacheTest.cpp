// Compressed and foreign containers: each format, made by sox or ffmpeg from one test signal,
// decoded into the cache and compared sample for sample with libsndfile's (or ffmpeg's) own
// decode of the source; truncated and damaged files; cancelling; the cache folder's rules; files
// that would have ffmpeg read other files, and a stand-in ffmpeg that hangs or never stops.

#include "wave/decode/DecodeCache.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestWav.h"
#include "wave/read/WaveFile.h"
#include "wave/write/PieceWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testwav::PrintTo;

// Runs a command line of the test's own making (paths from TempDir, no quotes in them).
bool RunQuietly(const std::string &commandLine)
{
    return std::system((commandLine + " >/dev/null 2>&1").c_str()) == 0;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *variableName, const std::string &value)
        : name(variableName)
    {
        if (const char *old = std::getenv(name)) {
            hadValue = true;
            oldValue = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            setenv(name, oldValue.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char *name;
    bool hadValue = false;
    std::string oldValue;
};

// What libsndfile reads from a file: its format and every sample, as float and as int.
struct Decoded
{
    bool opened = false;
    SF_INFO info = {};
    std::vector<int> integers;
    std::vector<float> floats;
};

Decoded ReadWithSndfile(const std::string &path)
{
    Decoded decoded;
    SNDFILE *sound = sf_open(path.c_str(), SFM_READ, &decoded.info);
    if (sound == nullptr)
        return decoded;
    decoded.opened = true;
    std::vector<int> integerBlock(4096 * static_cast<std::size_t>(decoded.info.channels));
    std::vector<float> floatBlock(integerBlock.size());
    sf_count_t got;
    while ((got = sf_readf_int(sound, integerBlock.data(), 4096)) > 0)
        decoded.integers.insert(decoded.integers.end(), integerBlock.begin(),
                                integerBlock.begin() + got * decoded.info.channels);
    sf_seek(sound, 0, SEEK_SET);
    while ((got = sf_readf_float(sound, floatBlock.data(), 4096)) > 0)
        decoded.floats.insert(decoded.floats.end(), floatBlock.begin(),
                              floatBlock.begin() + got * decoded.info.channels);
    sf_close(sound);
    return decoded;
}

std::vector<float> ReadFloats(const std::string &path)
{
    const std::vector<std::uint8_t> bytes = testwav::ReadAll(path);
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// The files in folder, empty when it does not exist.
std::vector<std::string> Entries(const fs::path &folder)
{
    return fs::exists(folder) ? testwav::FolderEntries(folder) : std::vector<std::string>{};
}

// One test signal for all formats: 2.5 s of stereo at 44.1 kHz, a sweep on the left and pink
// noise on the right, 24-bit.
class DecodeFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new testwav::TempDir();
        source = (folder->Path() / "signal.wav").string();
        madeSource = RunQuietly("sox -n -r 44100 -c 2 -b 24 " + source +
                                " synth 2.5 sine 200-3000 pinknoise gain -6");
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    void SetUp() override
    {
        if (!madeSource)
            GTEST_SKIP() << "sox could not make the test signal";
        cacheHome = folder->Path() / ("cache-" + std::to_string(++cacheCount));
        cacheEnvironment =
            std::make_unique<ScopedEnvironment>("XDG_CACHE_HOME", cacheHome.string());
    }

    fs::path CacheFolderPath() const { return cacheHome / "tondrel"; }

    // Makes name in the folder from the test signal with the command (its {in} and {out} filled
    // in); false when the tool failed.
    static bool Make(const std::string &commandPattern, const std::string &name, std::string &path)
    {
        path = (folder->Path() / name).string();
        std::string commandLine = commandPattern;
        commandLine.replace(commandLine.find("{in}"), 4, source);
        commandLine.replace(commandLine.find("{out}"), 5, path);
        return fs::exists(path) || RunQuietly(commandLine);
    }

    static testwav::TempDir *folder;
    static std::string source;
    static bool madeSource;
    static int cacheCount;
    fs::path cacheHome;
    std::unique_ptr<ScopedEnvironment> cacheEnvironment;
};

testwav::TempDir *DecodeFixture::folder = nullptr;
std::string DecodeFixture::source;
bool DecodeFixture::madeSource = false;
int DecodeFixture::cacheCount = 0;

struct FormatCase
{
    const char *name;
    const char *fileName;
    const char *command; // makes {out} from {in}
    int cacheSubformat;  // the cache's sample format as libsndfile names it
    bool throughFfmpeg;  // decoded by the ffmpeg program, compared with its own decode
};

const FormatCase FormatCases[] = {
    {"Flac16", "s16.flac", "sox {in} -b 16 {out}", SF_FORMAT_PCM_16, false},
    {"Flac24", "s24.flac", "sox {in} -b 24 {out}", SF_FORMAT_PCM_24, false},
    {"Mp3Cbr", "cbr.mp3", "ffmpeg -y -i {in} -c:a libmp3lame -b:a 128k {out}", SF_FORMAT_FLOAT,
     false},
    {"Mp3Vbr", "vbr.mp3", "ffmpeg -y -i {in} -c:a libmp3lame -q:a 4 {out}", SF_FORMAT_FLOAT, false},
    {"Vorbis", "v.ogg", "ffmpeg -y -i {in} -c:a libvorbis -q:a 4 {out}", SF_FORMAT_FLOAT, false},
    {"Opus", "o.opus", "ffmpeg -y -i {in} -c:a libopus -b:a 96k {out}", SF_FORMAT_FLOAT, false},
    {"Aiff16", "s16.aiff", "sox {in} -b 16 {out}", SF_FORMAT_PCM_16, false},
    {"Aiff24", "s24.aiff", "sox {in} -b 24 {out}", SF_FORMAT_PCM_24, false},
    {"AifcFloat", "f32.aifc", "ffmpeg -y -i {in} -c:a pcm_f32be {out}", SF_FORMAT_FLOAT, false},
    {"Caf16", "s16.caf", "sox {in} -b 16 {out}", SF_FORMAT_PCM_16, false},
    {"M4aAac", "aac.m4a", "ffmpeg -y -i {in} -c:a aac -b:a 128k {out}", SF_FORMAT_FLOAT, true},
    {"AdtsAac", "adts.aac", "ffmpeg -y -i {in} -c:a aac -b:a 128k {out}", SF_FORMAT_FLOAT, true},
    {"Wma", "w.wma", "ffmpeg -y -i {in} -c:a wmav2 -b:a 128k {out}", SF_FORMAT_FLOAT, true},
    {"WavPack", "w.wv", "ffmpeg -y -i {in} -c:a wavpack {out}", SF_FORMAT_FLOAT, true},
    // libsndfile refuses IMA ADPCM in CAF; ffmpeg reads it in its place.
    {"CafImaAdpcm", "ima.caf", "ffmpeg -y -i {in} -c:a adpcm_ima_qt {out}", SF_FORMAT_FLOAT, true},
};

class DecodeFormatTest : public DecodeFixture, public ::testing::WithParamInterface<FormatCase>
{
};

// The cache holds exactly what libsndfile (or ffmpeg) decodes from the source, at the depth
// chosen for it, and libsndfile reads the cache as the WAV it claims to be.
TEST_P(DecodeFormatTest, CacheMatchesAnIndependentDecode)
{
    const FormatCase &row = GetParam();
    if (FindProgram("ffmpeg").empty() && std::string(row.command).rfind("ffmpeg", 0) == 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    std::string path;
    ASSERT_TRUE(Make(row.command, row.fileName, path)) << row.command;

    const DecodeResult result = DecodeToCache(path);
    ASSERT_EQ(result.status, DecodeStatus::Decoded) << result.message;
    EXPECT_EQ(result.message, "");
    const Decoded cache = ReadWithSndfile(result.cachePath);
    ASSERT_TRUE(cache.opened) << sf_strerror(nullptr);
    EXPECT_EQ(cache.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
    EXPECT_EQ(cache.info.format & SF_FORMAT_SUBMASK, row.cacheSubformat);
    EXPECT_EQ(cache.info.channels, 2);
    // Opus decodes at 48 kHz whatever the rate it was made from.
    EXPECT_EQ(cache.info.samplerate, std::string(row.name) == "Opus" ? 48000 : 44100);

    if (row.throughFfmpeg) {
        const std::string reference = (folder->Path() / (std::string(row.name) + ".f32")).string();
        ASSERT_TRUE(RunQuietly("ffmpeg -y -i " + path + " -f f32le " + reference));
        const std::vector<float> expected = ReadFloats(reference);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(cache.floats, expected);
    } else {
        const Decoded original = ReadWithSndfile(path);
        ASSERT_TRUE(original.opened);
        ASSERT_FALSE(original.floats.empty());
        if (row.cacheSubformat == SF_FORMAT_FLOAT)
            EXPECT_EQ(cache.floats, original.floats);
        else
            EXPECT_EQ(cache.integers, original.integers);
    }
    fs::remove(result.cachePath);
}

// WaveFile loads caches as it loads any WAV: an integer cache's every sample byte equal to
// libsndfile's decode of the source, a float cache's samples those of the cache file, the
// source's path kept, and the cache gone with the next load.
TEST_P(DecodeFormatTest, WaveFileLoadsTheDecodedSamples)
{
    const FormatCase &row = GetParam();
    if (FindProgram("ffmpeg").empty() && std::string(row.command).rfind("ffmpeg", 0) == 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    std::string path;
    ASSERT_TRUE(Make(row.command, row.fileName, path)) << row.command;

    WaveFile file;
    const LoadResult result = file.Load(path);
    ASSERT_TRUE(result.Ok()) << result.Reason();
    EXPECT_EQ(file.LoadedPath(), path);
    const std::string cachePath = file.CachePath();
    ASSERT_FALSE(cachePath.empty());
    struct stat status;
    ASSERT_EQ(stat(cachePath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const SampleView samples = file.Samples();
    if (row.cacheSubformat == SF_FORMAT_FLOAT) {
        // A float cache: the samples mapped are those libsndfile reads from the cache file,
        // which CacheMatchesAnIndependentDecode compares with the source.
        EXPECT_TRUE(samples.isFloat);
        ASSERT_EQ(samples.bitsPerSample, 32);
        const Decoded cache = ReadWithSndfile(cachePath);
        ASSERT_EQ(file.GetFrameCount() * cache.info.channels,
                  static_cast<std::int32_t>(cache.floats.size()));
        std::vector<float> loadedFloats(cache.floats.size());
        std::memcpy(loadedFloats.data(), samples.sampleBytes, loadedFloats.size() * 4);
        EXPECT_EQ(loadedFloats, cache.floats);
        EXPECT_TRUE(file.Load(source).Ok());
        EXPECT_FALSE(fs::exists(cachePath));
        return;
    }
    const Decoded original = ReadWithSndfile(path);
    ASSERT_EQ(file.GetFrameCount() * 2, static_cast<std::int32_t>(original.integers.size()));
    const int bytesPerSample = samples.bitsPerSample / 8;
    std::vector<int> loaded(original.integers.size());
    for (std::size_t sampleIndex = 0; sampleIndex < loaded.size(); ++sampleIndex) {
        std::uint32_t value = 0;
        for (int byteIndex = 0; byteIndex < bytesPerSample; ++byteIndex)
            value |=
                std::uint32_t{
                    samples.sampleBytes[sampleIndex * static_cast<std::size_t>(bytesPerSample) +
                                        static_cast<std::size_t>(byteIndex)]}
                << (32 - 8 * (bytesPerSample - byteIndex));
        loaded[sampleIndex] = static_cast<int>(value);
    }
    EXPECT_EQ(loaded, original.integers);

    // The next file loaded takes the cache file's place; the object's end removes the next one.
    EXPECT_TRUE(file.Load(source).Ok());
    EXPECT_FALSE(fs::exists(cachePath));
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormatTest, ::testing::ValuesIn(FormatCases),
                         testwav::CaseName);

// A damaged compressed file: made whole, then cut or overwritten at a fraction of its bytes.
struct DamageCase
{
    const char *name;
    const char *fileName;
    const char *command;
    double keptFraction; // the bytes kept, or where the damage starts
    bool overwrite;      // garbage written over 4 KiB from there, rather than cutting the file
    // Whether the cut can be noticed: an Ogg stream's length is read from its last page, so
    // a cut one looks whole and loads without a message.
    bool noticed;
};

const DamageCase DamageCases[] = {
    {"FlacCutInHalf", "cut.flac", "sox {in} -b 16 {out}", 0.5, false, true},
    {"FlacCutNearStart", "cutstart.flac", "sox {in} -b 16 {out}", 0.1, false, true},
    {"Mp3CutInHalf", "cut.mp3", "ffmpeg -y -i {in} -c:a libmp3lame -b:a 128k {out}", 0.5, false,
     true},
    {"VorbisCutInHalf", "cut.ogg", "ffmpeg -y -i {in} -c:a libvorbis {out}", 0.5, false, false},
    {"FlacGarbageInside", "bad.flac", "sox {in} -b 16 {out}", 0.5, true, true},
};

class DecodeDamageTest : public DecodeFixture, public ::testing::WithParamInterface<DamageCase>
{
};

// What can be decoded is decoded and loaded, in agreement with the whole file's decode up to
// where it stopped; the message says where that was, of how long.
TEST_P(DecodeDamageTest, LoadsWhatCanBeDecodedAndSaysWhereItStopped)
{
    const DamageCase &row = GetParam();
    std::string wholePath;
    ASSERT_TRUE(Make(row.command, std::string("whole-") + row.fileName, wholePath));
    std::vector<std::uint8_t> bytes = testwav::ReadAll(wholePath);
    const auto damageAt =
        static_cast<std::size_t>(static_cast<double>(bytes.size()) * row.keptFraction);
    if (row.overwrite) {
        for (std::size_t index = damageAt; index < damageAt + 4096 && index < bytes.size(); ++index)
            bytes[index] = static_cast<std::uint8_t>(index * 7919u >> 3);
    } else {
        bytes.resize(damageAt);
    }
    const std::string path = folder->Write(row.fileName, bytes);

    const DecodeResult result = DecodeToCache(path);
    ASSERT_EQ(result.status, DecodeStatus::Decoded) << result.message;
    if (row.noticed) {
        EXPECT_EQ(result.message.rfind("decoded ", 0), 0u) << result.message;
        EXPECT_NE(result.message.find(" of 0:02: "), std::string::npos) << result.message;
    } else {
        EXPECT_EQ(result.message, "");
    }

    const Decoded whole = ReadWithSndfile(wholePath);
    const Decoded cache = ReadWithSndfile(result.cachePath);
    ASSERT_TRUE(cache.opened);
    ASSERT_FALSE(cache.floats.empty());
    ASSERT_LT(cache.floats.size(), whole.floats.size());
    if (!row.overwrite) {
        // A cut file decodes as the whole one does, up to the cut.
        const bool isFloat = (cache.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        const std::size_t compared = cache.floats.size() * 9 / 10;
        if (isFloat) {
            EXPECT_TRUE(std::equal(cache.floats.begin(),
                                   cache.floats.begin() + static_cast<long>(compared),
                                   whole.floats.begin()));
        } else {
            EXPECT_TRUE(std::equal(cache.integers.begin(),
                                   cache.integers.begin() + static_cast<long>(compared),
                                   whole.integers.begin()));
        }
    }
    fs::remove(result.cachePath);
}

INSTANTIATE_TEST_SUITE_P(Damaged, DecodeDamageTest, ::testing::ValuesIn(DamageCases),
                         testwav::CaseName);

// A FLAC stream over a million frames is decoded in parts at once, each part seeking to its
// start: the cache must still be the stream, sample for sample, whole or damaged anywhere.
struct LongFlacCase
{
    const char *name;
    int bits;
    double damageAt; // fraction of the bytes where the file is cut or overwritten; 0: whole
    bool overwrite;
};

const LongFlacCase LongFlacCases[] = {
    {"Whole16", 16, 0, false},
    {"Whole24", 24, 0, false},
    {"CutInTheLastPart", 16, 0.8, false},
    {"CutInTheFirstPart", 16, 0.3, false},
    {"GarbageInTheLastPart", 16, 0.7, true},
    {"GarbageInTheFirstPart", 24, 0.2, true},
};

class LongFlacTest : public DecodeFixture, public ::testing::WithParamInterface<LongFlacCase>
{
};

TEST_P(LongFlacTest, CacheIsTheStreamDecodedInOneGo)
{
    const LongFlacCase &row = GetParam();
    // 30 s: 1,323,000 frames.
    const std::string wholePath =
        (folder->Path() / ("long" + std::to_string(row.bits) + ".flac")).string();
    ASSERT_TRUE(fs::exists(wholePath) ||
                RunQuietly("sox -n -r 44100 -c 2 -b " + std::to_string(row.bits) + " " + wholePath +
                           " synth 30 sine 100-5000 pinknoise gain -6"));
    std::string path = wholePath;
    if (row.damageAt > 0) {
        std::vector<std::uint8_t> bytes = testwav::ReadAll(wholePath);
        const auto at = static_cast<std::size_t>(static_cast<double>(bytes.size()) * row.damageAt);
        if (row.overwrite) {
            for (std::size_t index = at; index < at + 4096; ++index)
                bytes[index] = static_cast<std::uint8_t>(index * 7919u >> 3);
        } else {
            bytes.resize(at);
        }
        path = folder->Write(std::string(row.name) + ".flac", bytes);
    }

    std::vector<std::int64_t> reported;
    const DecodeResult result = DecodeToCache(path, [&](std::int64_t framesDone, std::int64_t) {
        reported.push_back(framesDone);
        return true;
    });
    ASSERT_EQ(result.status, DecodeStatus::Decoded) << result.message;
    const Decoded cache = ReadWithSndfile(result.cachePath);
    const Decoded straight = ReadWithSndfile(path);
    ASSERT_TRUE(cache.opened);
    ASSERT_TRUE(straight.opened);
    EXPECT_EQ(cache.info.format & SF_FORMAT_SUBMASK,
              row.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    // libsndfile reading the damaged file from its start stops where the cache stops.
    EXPECT_EQ(cache.integers.size(), straight.integers.size());
    EXPECT_TRUE(cache.integers == straight.integers);
    if (row.damageAt == 0) {
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(cache.info.frames, 1323000);
    } else {
        EXPECT_LT(cache.info.frames, 1323000);
        EXPECT_EQ(result.message.rfind("decoded ", 0), 0u) << result.message;
        EXPECT_NE(result.message.find(" of 0:30: "), std::string::npos) << result.message;
    }
    // Progress counts up, over all the parts; its last report is what the cache holds (less
    // than the parts decoded when the damage cut the stream short in an earlier part).
    ASSERT_GT(reported.size(), 1u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end() - 1));
    EXPECT_EQ(reported.back(), cache.info.frames);
    fs::remove(result.cachePath);
}

INSTANTIATE_TEST_SUITE_P(Parts, LongFlacTest, ::testing::ValuesIn(LongFlacCases),
                         testwav::CaseName);

// 64 bytes damaged in a FLAC stream decoded in a set number of parts (10 s, so short that the
// parts must be asked for): wherever the damage lies, in the first, a middle or the last part,
// the stream ends where libsndfile's decode from the start ends, sample for sample, and the
// result says where it stopped. A part that meets the damage must not end the parts before it,
// nor may the parts after it fill the stream behind it.
struct DamagedPartsCase
{
    const char *name;
    int partCount;
    double damageAt; // fraction of the bytes where the 64 damaged bytes start
};

const DamagedPartsCase DamagedPartsCases[] = {
    {"HalfwayOfTwo", 2, 0.5},      {"InTheFirstOfThree", 3, 0.1}, {"InTheMiddleOfThree", 3, 0.5},
    {"InTheSecondOfFour", 4, 0.3}, {"AtTheThirdOfFour", 4, 0.5},  {"InTheThirdOfFour", 4, 0.6},
    {"InTheLastOfFour", 4, 0.9},
};

class DamagedPartsTest : public DecodeFixture,
                         public ::testing::WithParamInterface<DamagedPartsCase>
{
};

TEST_P(DamagedPartsTest, EndsWhereADecodeFromTheStartEnds)
{
    const DamagedPartsCase &row = GetParam();
    constexpr std::int64_t WholeFrames = 441000; // 10 s at 44.1 kHz
    const std::string wholePath = (folder->Path() / "ten.flac").string();
    ASSERT_TRUE(fs::exists(wholePath) || RunQuietly("sox -n -r 44100 -c 2 -b 16 " + wholePath +
                                                    " synth 10 sine 100-5000 pinknoise gain -6"));
    std::vector<std::uint8_t> bytes = testwav::ReadAll(wholePath);
    const auto damageAt =
        static_cast<std::size_t>(static_cast<double>(bytes.size()) * row.damageAt);
    for (std::size_t index = damageAt; index < damageAt + 64; ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 7919u >> 3);
    const std::string path = folder->Write(std::string(row.name) + ".flac", bytes);

    const DecodeResult result =
        DecodeToCache(path, {}, {}, DecodeParts{.partCount = row.partCount, .minFrames = 1});
    ASSERT_EQ(result.status, DecodeStatus::Decoded) << result.message;
    EXPECT_EQ(result.partCount, row.partCount);
    const Decoded cache = ReadWithSndfile(result.cachePath);
    const Decoded straight = ReadWithSndfile(path);
    ASSERT_TRUE(cache.opened);
    ASSERT_TRUE(straight.opened);
    ASSERT_LT(straight.integers.size(), static_cast<std::size_t>(WholeFrames * 2))
        << "the damage did not stop libsndfile's decode";
    EXPECT_EQ(cache.info.frames * 2, static_cast<sf_count_t>(straight.integers.size()));
    EXPECT_TRUE(cache.integers == straight.integers);
    EXPECT_EQ(result.message.rfind("decoded ", 0), 0u) << result.message;
    EXPECT_NE(result.message.find(" of 0:10: "), std::string::npos) << result.message;

    // A load gives the frames and the warning (in whatever parts this machine decodes it).
    WaveFile wave;
    const LoadResult loaded = wave.Load(path);
    ASSERT_TRUE(loaded.Ok()) << loaded.Reason();
    EXPECT_EQ(wave.GetFrameCount(), cache.info.frames);
    EXPECT_EQ(loaded->decodeWarning.rfind("decoded ", 0), 0u) << loaded->decodeWarning;
    fs::remove(result.cachePath);
}

INSTANTIATE_TEST_SUITE_P(Parts, DamagedPartsTest, ::testing::ValuesIn(DamagedPartsCases),
                         testwav::CaseName);

// Cancelled at any point of a decode in parts, nothing is left in the cache folder.
TEST_F(DecodeFixture, CancellingALongDecodeLeavesNothing)
{
    const std::string path = (folder->Path() / "long-cancel.flac").string();
    ASSERT_TRUE(RunQuietly("sox -n -r 44100 -c 2 -b 16 " + path +
                           " synth 30 sine 100-5000 pinknoise gain -6"));
    for (const int cancelAtCall : {1, 20, 60}) {
        SCOPED_TRACE("cancelled at progress call " + std::to_string(cancelAtCall));
        int calls = 0;
        const DecodeResult result =
            DecodeToCache(path, [&](std::int64_t, std::int64_t) { return ++calls < cancelAtCall; });
        EXPECT_EQ(result.status, DecodeStatus::Cancelled);
        EXPECT_EQ(calls, cancelAtCall);
        EXPECT_TRUE(Entries(CacheFolderPath()).empty());
    }
}

// Cancelling during the decode, in libsndfile or in the ffmpeg program, keeps the file loaded
// before (itself decoded, with its cache file) and leaves no new cache file.
struct CancelCase
{
    const char *name;
    const char *fileName;
    const char *command;
    std::int64_t declaredFrames; // what progress is told as the total
};

const CancelCase CancelCases[] = {
    {"Flac", "cancel.flac", "sox {in} -b 16 {out}", 110250},
    {"Vorbis", "cancel.ogg", "ffmpeg -y -i {in} -c:a libvorbis {out}", 110250},
    {"M4aThroughFfmpeg", "cancel.m4a", "ffmpeg -y -i {in} -c:a aac {out}", 0},
};

class DecodeCancelTest : public DecodeFixture, public ::testing::WithParamInterface<CancelCase>
{
};

TEST_P(DecodeCancelTest, KeepsThePreviousFileAndLeavesNothing)
{
    const CancelCase &row = GetParam();
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    std::string previousPath;
    std::string path;
    ASSERT_TRUE(Make("sox {in} -b 24 {out}", "previous.flac", previousPath));
    ASSERT_TRUE(Make(row.command, row.fileName, path));
    WaveFile file;
    ASSERT_TRUE(file.Load(previousPath).Ok());
    const std::string previousCache = file.CachePath();
    const std::int64_t frameCount = file.GetFrameCount();
    const std::int32_t middleSample = file.SampleAt(frameCount / 2);
    int calls = 0;
    const LoadResult result =
        file.Load(path, [&](std::int64_t framesDone, std::int64_t framesTotal) {
            ++calls;
            // A decode through ffmpeg also asks while it waits for ffmpeg's first output.
            if (row.declaredFrames > 0) {
                EXPECT_GT(framesDone, 0);
            }
            EXPECT_EQ(framesTotal, row.declaredFrames);
            return false;
        });
    EXPECT_TRUE(result.Failed(FailureKind::Cancelled));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(file.LoadedPath(), previousPath);
    EXPECT_EQ(file.CachePath(), previousCache);
    EXPECT_EQ(file.GetFrameCount(), frameCount);
    EXPECT_EQ(file.SampleAt(frameCount / 2), middleSample);
    EXPECT_EQ(Entries(CacheFolderPath()),
              std::vector<std::string>{fs::path(previousCache).filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Cancel, DecodeCancelTest, ::testing::ValuesIn(CancelCases),
                         testwav::CaseName);

// A cache that cannot be written whole (here a file size limit; a full disk alike) refuses the
// load with the system's reason and leaves no part of the file.
TEST_F(DecodeFixture, AWriteThatFailsPartWayLeavesNothing)
{
    std::string flacPath;
    ASSERT_TRUE(Make("sox {in} -b 16 {out}", "limit.flac", flacPath));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit limit = oldLimit;
    limit.rlim_cur = 100000; // a quarter of the decoded file
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WaveFile file;
    const LoadResult result = file.Load(flacPath);
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    // The source is sound: the failure is the cache file's.
    EXPECT_TRUE(result.Failed(FailureKind::System));
    EXPECT_EQ(result.Reason(), "The decoded copy could not be written to " +
                                   CacheFolderPath().string() + ": File too large");
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
}

// A decoded source is the input: pieces may not be written over it (by any of its names), and
// they hold the cache's samples unchanged. The cache goes with the object.
TEST_F(DecodeFixture, PiecesKeepTheSourceAndTheDecodedSamples)
{
    std::string flacPath;
    ASSERT_TRUE(Make("sox {in} -b 16 {out}", "pieces.flac", flacPath));
    const std::string linkPath = (folder->Path() / "pieces-link.flac").string();
    fs::remove(linkPath);
    fs::create_symlink(flacPath, linkPath);
    const std::vector<std::uint8_t> sourceBytes = testwav::ReadAll(flacPath);
    std::string cachePath;
    {
        WaveFile file;
        ASSERT_TRUE(file.Load(flacPath).Ok());
        cachePath = file.CachePath();
        EXPECT_FALSE(WriteRange(file, flacPath, 0, 100).Ok());
        EXPECT_FALSE(WriteRange(file, linkPath, 0, 100).Ok());
        EXPECT_EQ(testwav::ReadAll(flacPath), sourceBytes);

        const std::string piecePath = (folder->Path() / "piece.wav").string();
        ASSERT_TRUE(WriteRange(file, piecePath, 1000, 21000).Ok());
        const Decoded piece = ReadWithSndfile(piecePath);
        const Decoded original = ReadWithSndfile(flacPath);
        ASSERT_EQ(piece.integers.size(), 40000u);
        EXPECT_TRUE(std::equal(piece.integers.begin(), piece.integers.end(),
                               original.integers.begin() + 2000));
        EXPECT_TRUE(fs::exists(cachePath));
    }
    EXPECT_FALSE(fs::exists(cachePath));
}

// Progress reaches the declared total, counting up.
TEST_F(DecodeFixture, ProgressCountsUpToTheTotal)
{
    std::string flacPath;
    ASSERT_TRUE(Make("sox {in} -b 16 {out}", "progress.flac", flacPath));
    std::vector<std::int64_t> reported;
    const DecodeResult result = DecodeToCache(flacPath, [&](std::int64_t framesDone, std::int64_t) {
        reported.push_back(framesDone);
        return true;
    });
    ASSERT_EQ(result.status, DecodeStatus::Decoded);
    ASSERT_GT(reported.size(), 1u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 110250);
    fs::remove(result.cachePath);
}

// The cache folder: a folder that cannot be made, or that is not safely ours, refuses the
// decode with a message and leaves nothing.
struct FolderCase
{
    const char *name;
    const char *variable;    // XDG_CACHE_HOME or TMPDIR
    const char *prepare;     // what is put at {base} before the decode
    const char *expectedEnd; // how the message ends
};

const FolderCase FolderCases[] = {
    {"CacheHomeUnderAFile", "XDG_CACHE_HOME", "touch {base}", "Not a directory"},
    {"OurFolderIsALink", "XDG_CACHE_HOME",
     "mkdir -p {base} {base}-elsewhere && ln -s {base}-elsewhere {base}/tondrel", "it is a link"},
    {"OurFolderIsAFile", "XDG_CACHE_HOME", "mkdir -p {base} && touch {base}/tondrel",
     "it is not a folder"},
    {"SharedFolderOpenToOthers", "TMPDIR",
     "mkdir -p {base}/tondrel-$(id -u) && chmod 755 {base}/tondrel-$(id -u)",
     "other users can open it"},
};

class CacheFolderTest : public DecodeFixture, public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P(CacheFolderTest, RefusesWithAMessageAndLeavesNothing)
{
    const FolderCase &row = GetParam();
    std::string flacPath;
    ASSERT_TRUE(Make("sox {in} -b 16 {out}", "folder.flac", flacPath));
    const fs::path base = folder->Path() / (std::string("base-") + row.name);
    std::string prepare = row.prepare;
    for (std::size_t at; (at = prepare.find("{base}")) != std::string::npos;)
        prepare.replace(at, 6, base.string());
    ASSERT_TRUE(RunQuietly(prepare)) << prepare;
    // A cache home under a file cannot be made; the others are made beside the file.
    const std::string variableValue = std::string(row.variable) == "XDG_CACHE_HOME" &&
                                              std::string(row.name) == "CacheHomeUnderAFile"
                                          ? (base / "cache").string()
                                          : base.string();
    ScopedEnvironment environment(row.variable, variableValue);
    std::unique_ptr<ScopedEnvironment> noCacheHome;
    if (std::string(row.variable) == "TMPDIR")
        noCacheHome = std::make_unique<ScopedEnvironment>("XDG_CACHE_HOME", "");

    WaveFile file;
    const LoadResult result = file.Load(flacPath);
    // The file is sound: the refusal is the folder's.
    EXPECT_TRUE(result.Failed(FailureKind::System));
    EXPECT_EQ(result.Reason().rfind("The cache folder ", 0), 0u) << result.Reason();
    const std::string end = row.expectedEnd;
    EXPECT_EQ(result.Reason().substr(result.Reason().size() -
                                     std::min(end.size(), result.Reason().size())),
              end)
        << result.Reason();
    // Nothing of ours was written anywhere under the base.
    for (const auto &entry :
         fs::recursive_directory_iterator(fs::is_directory(base) ? base : base.parent_path(),
                                          fs::directory_options::skip_permission_denied)) {
        EXPECT_EQ(entry.path().filename().string().rfind("decode-", 0), std::string::npos)
            << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, CacheFolderTest, ::testing::ValuesIn(FolderCases),
                         testwav::CaseName);

// Stale cache files of ended processes go; those of running processes and other files stay.
TEST_F(DecodeFixture, RemovesOnlyTheStaleFilesOfEndedProcesses)
{
    std::string message;
    const std::string cacheFolder = CacheFolder(message);
    ASSERT_FALSE(cacheFolder.empty()) << message;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string ended = "decode-" + std::to_string(child) + "-0.wav";
    const std::string ours = "decode-" + std::to_string(getpid()) + "-999.wav";
    const std::string parent = "decode-" + std::to_string(getppid()) + "-1.wav";
    for (const std::string &name : {ended, ours, parent, std::string("notes.wav"),
                                    "decode-" + std::to_string(child) + "-0.txt"})
        std::ofstream(cacheFolder + "/" + name) << "x";

    EXPECT_EQ(RemoveStaleCacheFiles(), 1);
    const std::vector<std::string> left = Entries(cacheFolder);
    EXPECT_EQ(std::count(left.begin(), left.end(), ended), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), ours), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), parent), 1);
    EXPECT_EQ(left.size(), 4u);
}

// Without ffmpeg on the path, a format only it reads is refused with the program to install;
// formats libsndfile reads still load.
TEST_F(DecodeFixture, WithoutFfmpegSaysWhatToInstall)
{
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed to make the M4A file";
    std::string m4aPath;
    std::string flacPath;
    ASSERT_TRUE(Make("ffmpeg -y -i {in} -c:a aac {out}", "noffmpeg.m4a", m4aPath));
    ASSERT_TRUE(Make("sox {in} -b 16 {out}", "noffmpeg.flac", flacPath));
    const fs::path emptyPath = folder->Path() / "no-programs";
    fs::create_directories(emptyPath);
    ScopedEnvironment path("PATH", emptyPath.string());

    WaveFile file;
    const LoadResult refused = file.Load(m4aPath);
    EXPECT_TRUE(refused.Failed(FailureKind::Refused));
    EXPECT_NE(refused.Reason().find("install ffmpeg"), std::string::npos) << refused.Reason();
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
    EXPECT_TRUE(file.Load(flacPath).Ok());
}

// Files whose first bytes are an MP3's (an ID3 tag) but whose contents are something else that
// ffmpeg reads: a playlist or a script naming other files, which ffmpeg's probe would take the
// file for and follow. ffmpeg may read only the audio containers routed to it, so each is refused
// with the format its probe chose, no audio of the files named is loaded, and nothing is left in
// the cache. The decode may wait 5 s for ffmpeg, so one that would hang on the FIFO cannot.
struct HostileCase
{
    const char *name;
    const char *demuxer; // what ffmpeg's probe takes the file for
    // The text behind the tag: head, line lineCount times, tail. The files are named as ffmpeg
    // follows them: beside the file (its concat script refuses absolute paths in safe mode).
    const char *head;
    const char *line;
    int lineCount;
    const char *tail;
};

const HostileCase HostileCases[] = {
    {"HlsPlaylistNamingAnMp3", "hls", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n",
     "#EXTINF:1,\ntone.mp3\n", 1, "#EXT-X-ENDLIST\n"},
    {"HlsPlaylistNamingAWav", "hls", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n", "#EXTINF:1,\ntone.wav\n",
     1, "#EXT-X-ENDLIST\n"},
    {"ConcatScriptNamingAWav2000Times", "concat", "ffconcat version 1.0\n", "file 'tone.wav'\n",
     2000, ""},
    {"ConcatScriptNamingAFifo", "concat", "ffconcat version 1.0\n", "file 'fifo'\n", 1, ""},
};

class HostileFileTest : public DecodeFixture, public ::testing::WithParamInterface<HostileCase>
{
};

TEST_P(HostileFileTest, IsRefusedWithoutReadingTheFilesItNames)
{
    const HostileCase &row = GetParam();
    if (FindProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The files named: 0.1 s of a tone at 8 kHz, as WAV and as MP3, and a FIFO no one writes.
    const fs::path named = folder->Path() / (std::string("named-") + row.name);
    fs::create_directories(named);
    testwav::Format toneFormat;
    toneFormat.channels = 1;
    toneFormat.sampleRate = 8000;
    std::vector<std::int32_t> tone(800);
    for (std::size_t frame = 0; frame < tone.size(); ++frame)
        tone[frame] = frame % 16 < 8 ? 8000 : -8000;
    const std::string wavPath = (named / "tone.wav").string();
    const std::string mp3Path = (named / "tone.mp3").string();
    const std::string fifoPath = (named / "fifo").string();
    const std::vector<std::uint8_t> wavBytes =
        testwav::CanonicalWav(toneFormat, testwav::EncodeSamples(toneFormat, tone));
    std::ofstream(wavPath, std::ios::binary)
        .write(reinterpret_cast<const char *>(wavBytes.data()),
               static_cast<std::streamsize>(wavBytes.size()));
    ASSERT_TRUE(RunQuietly("ffmpeg -y -i " + wavPath + " -c:a libmp3lame " + mp3Path));
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);

    // An ID3v2.4 tag header of no frames.
    std::string text("ID3\x04\0\0\0\0\0\0", 10);
    text += row.head;
    for (int lineIndex = 0; lineIndex < row.lineCount; ++lineIndex)
        text += row.line;
    text += row.tail;
    const std::string path = (named / "hostile.mp3").string();
    std::ofstream(path, std::ios::binary) << text;

    const DecodeResult result = DecodeToCache(path, {}, {.stallTimeout = std::chrono::seconds(5)});
    EXPECT_EQ(result.status, DecodeStatus::Failed);
    EXPECT_EQ(result.message, "ffmpeg: the file is read as " + std::string(row.demuxer) +
                                  ", which is not an audio container read through ffmpeg: "
                                  "playlists and scripts that name other files are refused");
    EXPECT_TRUE(result.cachePath.empty());
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileFileTest, ::testing::ValuesIn(HostileCases),
                         testwav::CaseName);

// A stand-in for ffmpeg, first and alone on the path for the life of the object: a shell script
// that writes its process id beside itself and then does as body says. The input is a file of
// 64 bytes with an M4A's first bytes, which goes to ffmpeg straight away. The bodies below end by
// themselves within 20 s, so that a decode that fails to stop them fails its test, not hangs.
class StandInFfmpeg
{
public:
    StandInFfmpeg(const fs::path &parent, const std::string &name, const std::string &body)
        : folder(parent / ("stand-in-" + name))
        , pidPath(folder / "pid")
        , inputPath((folder / "input.m4a").string())
    {
        fs::create_directories(folder);
        std::ofstream(folder / "ffmpeg")
            << "#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > " << pidPath.string() << "\n"
            << body << "\n";
        fs::permissions(folder / "ffmpeg", fs::perms::owner_all);
        std::string input("\0\0\0\x18"
                          "ftypM4A ",
                          12);
        input.resize(64, '\0');
        std::ofstream(inputPath, std::ios::binary) << input;
        path = std::make_unique<ScopedEnvironment>("PATH", folder.string());
    }

    const std::string &Input() const { return inputPath; }

    // The stand-in's process id, once it has started; 0 when it has not within 10 s.
    pid_t Pid() const
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            long pid = 0;
            if (std::ifstream(pidPath) >> pid && pid > 0)
                return static_cast<pid_t>(pid);
            usleep(10000);
        }
        return 0;
    }

private:
    fs::path folder;
    fs::path pidPath;
    std::string inputPath;
    std::unique_ptr<ScopedEnvironment> path;
};

// A process that is gone: no longer running, and reaped (a zombie would still answer kill 0).
bool Gone(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH;
}

// An ffmpeg that never ends its output or never gives any is stopped with a message, killed and
// reaped, and leaves no cache file; its refusals under the whitelists come back in our words.
struct StandInCase
{
    const char *name;
    const char *body;
    const char *messageStart;
    const char *messageEnd; // "" when messageStart is the whole message
};

const StandInCase StandInCases[] = {
    {"NeverWrites", "exec sleep 20",
     "ffmpeg: no decoded audio came for 1 s, so the decode was stopped (the file may wait on a "
     "pipe or a device)",
     ""},
    // Error text is no progress.
    {"OnlyComplains", "for i in $(seq 200); do echo 'error while decoding' >&2; sleep 0.1; done",
     "ffmpeg: no decoded audio came for 1 s, so the decode was stopped (the file may wait on a "
     "pipe or a device)",
     ""},
    // A WAV stream of 32-bit float mono at 8 kHz, 16 MiB of samples behind its header.
    {"WritesWithoutEnd",
     "printf 'RIFF\\377\\377\\377\\377WAVEfmt \\020\\000\\000\\000\\003\\000\\001\\000\\100\\037"
     "\\000\\000\\000\\175\\000\\000\\004\\000\\040\\000data\\377\\377\\377\\377'\n"
     "exec head -c 16777216 /dev/zero",
     "ffmpeg: the decode was stopped at ",
     " bytes of audio from a file of 64 bytes: no real recording decodes to more than 8192 times "
     "its size"},
    // As ffmpeg says it when an input asks for a protocol off the list.
    {"RefusesAProtocol",
     "echo \"[file @ 0x55d0c0a1] Protocol 'http' not on whitelist 'file'!\" >&2\nexit 1",
     "ffmpeg: the file asks for a resource through http, which is refused: only the file itself "
     "is read",
     ""},
};

class StandInTest : public DecodeFixture, public ::testing::WithParamInterface<StandInCase>
{
};

TEST_P(StandInTest, StopsKillsAndSaysWhy)
{
    const StandInCase &row = GetParam();
    StandInFfmpeg standIn(folder->Path(), row.name, row.body);
    const DecodeResult result =
        DecodeToCache(standIn.Input(), {}, {.stallTimeout = std::chrono::seconds(1)});
    EXPECT_EQ(result.status, DecodeStatus::Failed);
    const std::string start = row.messageStart;
    const std::string end = row.messageEnd;
    if (end.empty()) {
        EXPECT_EQ(result.message, start);
    } else {
        EXPECT_EQ(result.message.rfind(start, 0), 0u) << result.message;
        EXPECT_TRUE(result.message.size() > start.size() + end.size() &&
                    result.message.compare(result.message.size() - end.size(), end.size(), end) ==
                        0)
            << result.message;
    }
    EXPECT_TRUE(Gone(standIn.Pid()));
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
}

INSTANTIATE_TEST_SUITE_P(StandIns, StandInTest, ::testing::ValuesIn(StandInCases),
                         testwav::CaseName);

// A Cancel while ffmpeg gives nothing ends the decode as cancelled, long before the stall
// timeout would call it a failure; the child is killed and reaped.
TEST_F(DecodeFixture, CancelEndsADecodeThatWaitsOnFfmpeg)
{
    StandInFfmpeg standIn(folder->Path(), "silent", "exec sleep 20");
    int asked = 0;
    const DecodeResult result =
        DecodeToCache(standIn.Input(), [&asked](std::int64_t, std::int64_t) { return ++asked < 3; },
                      {.stallTimeout = std::chrono::seconds(15)});
    EXPECT_EQ(result.status, DecodeStatus::Cancelled) << result.message;
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(Gone(standIn.Pid()));
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
}

// KillDecodeChildren, as a signal handler calls it, ends a decode that waits on ffmpeg: the
// child is killed and reaped at once (long before the stall timeout) and the decode fails with
// the signal named.
TEST_F(DecodeFixture, KillDecodeChildrenEndsARunningDecode)
{
    StandInFfmpeg standIn(folder->Path(), "killed", "exec sleep 20");
    std::future<DecodeResult> decode =
        std::async(std::launch::async, [&standIn] { return DecodeToCache(standIn.Input()); });
    const pid_t pid = standIn.Pid();
    ASSERT_GT(pid, 0);
    // The decode enters its child just after starting it: kill until the decode has ended.
    for (int attempt = 0; attempt < 200; ++attempt) {
        KillDecodeChildren();
        if (decode.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready)
            break;
    }
    ASSERT_EQ(decode.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const DecodeResult result = decode.get();
    EXPECT_EQ(result.status, DecodeStatus::Failed);
    EXPECT_EQ(result.message, "ffmpeg: the file could not be decoded (ffmpeg ended on signal 9)");
    EXPECT_TRUE(Gone(pid));
    EXPECT_TRUE(Entries(CacheFolderPath()).empty());
}

// Containers are told by their first bytes, whatever the name says.
struct MagicCase
{
    const char *name;
    std::vector<std::uint8_t> bytes;
    ContainerKind expected;
};

std::vector<std::uint8_t> Bytes(const std::string &text)
{
    return {text.begin(), text.end()};
}

const MagicCase MagicCases[] = {
    {"RiffWave", Bytes(std::string("RIFF\x24\0\0\0WAVE", 12)), ContainerKind::Wave},
    {"Rf64", Bytes(std::string("RF64\xff\xff\xff\xffWAVE", 12)), ContainerKind::Wave},
    {"Text", Bytes("hello world!"), ContainerKind::Wave},
    {"TooShort", Bytes("fLa"), ContainerKind::Wave},
    {"Empty", {}, ContainerKind::Wave},
    {"Flac", Bytes("fLaC\0\0\0\x22"), ContainerKind::Sndfile},
    {"Ogg", Bytes("OggS"), ContainerKind::Sndfile},
    {"Aiff", Bytes(std::string("FORM\0\0\0\0AIFF", 12)), ContainerKind::Sndfile},
    {"Aifc", Bytes(std::string("FORM\0\0\0\0AIFC", 12)), ContainerKind::Sndfile},
    {"FormOfAnotherKind", Bytes(std::string("FORM\0\0\0\0ILBM", 12)), ContainerKind::Wave},
    {"Caf", Bytes("caff\0\x01\0\0"), ContainerKind::Sndfile},
    {"Mp3WithTag", Bytes("ID3\x04"), ContainerKind::Sndfile},
    {"Mp3Frame", {0xFF, 0xFB, 0x90, 0x64}, ContainerKind::Sndfile},
    {"AdtsAac", {0xFF, 0xF1, 0x50, 0x80}, ContainerKind::External},
    {"M4a",
     Bytes(std::string("\0\0\0\x20"
                       "ftypM4A ",
                       12)),
     ContainerKind::External},
    {"WavPack", Bytes("wvpk"), ContainerKind::External},
    {"MonkeysAudio", Bytes("MAC "), ContainerKind::External},
    {"Au", Bytes(".snd"), ContainerKind::Sndfile},
    {"MpegSyncOfAReservedVersion", {0xFF, 0xEB, 0x90, 0x64}, ContainerKind::Wave},
};

class RecogniseTest : public ::testing::TestWithParam<MagicCase>
{
};

TEST_P(RecogniseTest, TellsTheContainerByItsFirstBytes)
{
    const MagicCase &row = GetParam();
    EXPECT_EQ(RecogniseContainer(row.bytes.data(), row.bytes.size()), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Magic, RecogniseTest, ::testing::ValuesIn(MagicCases), testwav::CaseName);

} // namespace
