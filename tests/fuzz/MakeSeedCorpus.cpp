// Writes the fuzz target's seed corpus into the folder named on the command line: one input per
// kind of file the loader must refuse or take, each behind a control block (FuzzInput.h).
// Every seed stays below 4096 bytes, the longest input the fuzzer is run with.

#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/HostileWav.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using hostile::WavLayout;
using testwav::Format;

// One input before it is packed: main joins the settings and the file bytes into a single buffer
// through JoinFuzzInput.
struct Seed
{
    // Becomes the file name in the corpus folder, so it must differ from seed to seed; a second
    // seed of the same name would replace the first, as main opens with trunc.
    std::string name;
    Bytes fileBytes;
    hostile::ExerciseSettings settings;
};

// Settings under which the burst files give segments at every rate from 1000 up.
hostile::ExerciseSettings Lively()
{
    hostile::ExerciseSettings settings;
    // Held fixed while the files vary, so that a seed made with these differs from its neighbours
    // in the file bytes alone.
    settings.params = DetectionParams{100, 2000, 1000, 3};
    // Frames 5 to 60 fit even the shortest burst made below, which has 60 frames, so the range as
    // given is refused only where a header declares fewer frames.
    settings.rangeStartFrame = 5;
    settings.rangeEndFrame = 60;
    settings.canvasWidthPixels = 48;
    settings.canvasHeightPixels = 20;
    return settings;
}

// The layout comes back unserialised so that a caller can spoil single header fields before
// LayoutWav turns it into bytes; fields set here are the format and the samples, the rest keep
// their defaults.
WavLayout Burst(const Format &format, std::int32_t frameCount)
{
    WavLayout layout;
    layout.format = format;
    layout.sampleBytes = hostile::BurstSampleBytes(format, frameCount);
    return layout;
}

// Overwrites in place, so every later offset and the length stay as they were. The vector is a
// copy, which leaves the caller's bytes intact. Nothing checks the bounds: offset plus the text's
// length must not exceed the size.
Bytes WithBytes(Bytes bytes, std::size_t offset, const std::string &text)
{
    for (std::size_t index = 0; index < text.size(); ++index)
        bytes[offset + index] = static_cast<std::uint8_t>(text[index]);
    return bytes;
}

std::vector<Seed> Seeds()
{
    const hostile::ExerciseSettings lively = Lively();
    const Format mono8{1, 1, 8000, 8};
    const Format stereo16{1, 2, 8000, 16};
    const Format stereo24{1, 2, 8000, 24};
    // 200 frames of 4 bytes. The slices and patches below rely on its layout: format chunk at 12
    // to 36, "data" tag at 36, size field at 40, samples from 44.
    const Bytes canonical = hostile::LayoutWav(Burst(stereo16, 200));

    std::vector<Seed> seeds;
    const auto add = [&](std::string name, Bytes bytes, hostile::ExerciseSettings settings) {
        seeds.push_back({std::move(name), std::move(bytes), settings});
    };

    // Refusals, in the loader's order.
    add("refused-empty", {}, lively);
    add("refused-rifx", WithBytes(canonical, 0, "RIFX"), lively);
    // Offset 12 holds the format chunk's tag, so the first chunk is now an unknown one while its
    // size and contents are unchanged.
    add("refused-junk-chunk-first", WithBytes(canonical, 12, "JUNK"), lively);
    add("refused-wave-only", Bytes(canonical.begin(), canonical.begin() + 12), lively);
    // 30 bytes end inside the format chunk, which runs to 36.
    add("refused-short-header", Bytes(canonical.begin(), canonical.begin() + 30), lively);
    for (const std::uint16_t tag : {std::uint16_t{3}, std::uint16_t{6}, std::uint16_t{0xFFFE}}) {
        WavLayout layout = Burst(stereo16, 100);
        // Changed after Burst, so the samples are still those of 16-bit integer PCM and only the
        // header's tag is at odds. Tag 3 (float) is refused here at 16 bits; the float seeds below
        // use it with 32 and 64.
        layout.format.formatTag = tag;
        add("refused-format-tag-" + std::to_string(tag), hostile::LayoutWav(layout), lively);
    }
    for (const std::uint16_t bits : {std::uint16_t{0}, std::uint16_t{12}, std::uint16_t{40}}) {
        WavLayout layout = Burst(Format{1, 1, 8000, bits}, 100);
        add("refused-bits-" + std::to_string(bits), hostile::LayoutWav(layout), lively);
    }
    {
        WavLayout layout = Burst(stereo16, 100);
        layout.format.channels = 0;
        add("refused-zero-channels", hostile::LayoutWav(layout), lively);
    }
    add("refused-data-in-capitals", WithBytes(canonical, 36, "DATA"), lively);
    // 40 bytes keep the "data" tag at 36 to 40 but nothing of the size field that should follow.
    add("refused-header-only-no-data", Bytes(canonical.begin(), canonical.begin() + 40), lively);
    // A "data" tag whose size field reaches past the end of the file.
    add("refused-data-tag-in-last-six-bytes", Bytes(canonical.begin(), canonical.begin() + 42),
        lively);

    // Every depth, and odd channel counts.
    add("depth-8-mono", hostile::LayoutWav(Burst(mono8, 400)), lively);
    add("depth-16-stereo", canonical, lively);
    add("depth-24-stereo", hostile::LayoutWav(Burst(stereo24, 200)), lively);
    // A frame is 9 bytes here, which is no power of two, so frame offsets do not line up with
    // words or pages.
    add("depth-24-three-channels", hostile::LayoutWav(Burst(Format{1, 3, 8000, 24}, 120)), lively);
    add("depth-16-five-channels", hostile::LayoutWav(Burst(Format{1, 5, 8000, 16}, 100)), lively);
    add("depth-8-seven-channels", hostile::LayoutWav(Burst(Format{1, 7, 8000, 8}, 150)), lively);
    add("format-tag-0", hostile::LayoutWav(Burst(Format{0, 1, 8000, 16}, 300)), lively);
    // 32-bit integers, and floats whose bytes are the burst's: random-looking values, NaNs and
    // values far beyond full scale among them.
    add("depth-32-stereo", hostile::LayoutWav(Burst(Format{1, 2, 8000, 32}, 100)), lively);
    add("float-32-stereo", hostile::LayoutWav(Burst(Format{3, 2, 8000, 32}, 100)), lively);
    add("float-64-three-channels", hostile::LayoutWav(Burst(Format{3, 3, 8000, 64}, 60)), lively);

    // RF64 and Wave64 made from the canonical file: its format chunk and samples behind a ds64
    // chunk (data size in ds64, the data chunk's field 0xFFFFFFFF), or in GUID chunks.
    {
        const Bytes formatChunk(canonical.begin() + 12, canonical.begin() + 36);
        const Bytes samples(canonical.begin() + 44, canonical.end());
        // Least significant byte first, as these formats store integers: 800 becomes 20 03 00 00
        // in hex.
        const auto appendU32 = [](Bytes &bytes, std::uint32_t value) {
            for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * byteIndex)));
        };
        Bytes rf64 = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A',
                      'V', 'E', 'd', 's', '6',  '4',  28,   0,    0,   0};
        // Seven 32-bit fields fill the 28 bytes declared above: RIFF size, data size and sample
        // count as 64-bit values, low half first, then the table length. Only the data size is
        // set; its low half is the third field.
        for (const std::uint32_t field :
             {0u, 0u, static_cast<std::uint32_t>(samples.size()), 0u, 0u, 0u, 0u})
            appendU32(rf64, field);
        rf64.insert(rf64.end(), formatChunk.begin(), formatChunk.end());
        rf64.insert(rf64.end(), {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF});
        rf64.insert(rf64.end(), samples.begin(), samples.end());
        add("rf64", rf64, lively);
        // Offset 12 is the ds64 tag, so the all-ones size in the data chunk is left with no chunk
        // to supply the real one.
        add("rf64-ds64-missing", WithBytes(rf64, 12, "JUNK"), lively);

        const Bytes guidTail = {0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1,
                                0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};
        // A chunk is a 16-byte GUID (four letters and the shared tail), a 64-bit size and the
        // contents. The size counts its own 24-byte header, unlike a RIFF chunk's.
        const auto wave64Chunk = [&](const char *letters, const Bytes &contents) {
            Bytes chunk(letters, letters + 4);
            chunk.insert(chunk.end(), guidTail.begin(), guidTail.end());
            appendU32(chunk, static_cast<std::uint32_t>(24 + contents.size()));
            appendU32(chunk, 0);
            chunk.insert(chunk.end(), contents.begin(), contents.end());
            // Chunks start on 8-byte boundaries, and the padding is not counted in the size: the
            // junk chunk declares 24 + 13 = 37 bytes but takes 40, so a reader that skips without
            // rounding up misses the format chunk.
            chunk.resize((chunk.size() + 7) / 8 * 8, 0);
            return chunk;
        };
        Bytes wave64 = {'r',  'i',  'f',  'f',  0x2e, 0x91, 0xcf, 0x11,
                        0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
        appendU32(wave64, 0);
        appendU32(wave64, 0);
        wave64.insert(wave64.end(), {'w', 'a', 'v', 'e'});
        wave64.insert(wave64.end(), guidTail.begin(), guidTail.end());
        // The format contents drop the 8 bytes of RIFF tag and size, since the GUID header takes
        // their place.
        for (const Bytes &chunk :
             {wave64Chunk("junk", Bytes(13, 0xAA)),
              wave64Chunk("fmt ", Bytes(formatChunk.begin() + 8, formatChunk.end())),
              wave64Chunk("data", samples)})
            wave64.insert(wave64.end(), chunk.begin(), chunk.end());
        add("w64", wave64, lively);
    }

    // Chunk layouts.
    {
        WavLayout layout = Burst(mono8, 300);
        layout.formatChunkBytes = 18;
        add("format-chunk-18-bytes", hostile::LayoutWav(layout), lively);
    }
    {
        WavLayout layout = Burst(stereo16, 150);
        layout.extraChunkTag = "LIST";
        testwav::AppendText(layout.extraChunkBytes, "INFOISFT");
        testwav::AppendU32(layout.extraChunkBytes, 14);
        testwav::AppendText(layout.extraChunkBytes, "Lavf58.76.100");
        layout.extraChunkBytes.insert(layout.extraChunkBytes.end(), 2, 0);
        add("list-chunk-before-data", hostile::LayoutWav(layout), lively);
    }
    {
        // The "data" inside the LIST text is taken for the data chunk.
        WavLayout layout = Burst(stereo16, 150);
        layout.extraChunkTag = "LIST";
        testwav::AppendText(layout.extraChunkBytes, "INFOICMT");
        testwav::AppendU32(layout.extraChunkBytes, 16);
        // Read as a size field, the four characters after "data" (a space and "fol") give
        // 0x6C6F6620, far more than the file holds.
        testwav::AppendText(layout.extraChunkBytes, "raw data follows");
        add("data-inside-list-chunk", hostile::LayoutWav(layout), lively);
    }

    // Declared data sizes.
    for (const auto &[name, declared] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"declared-size-beyond-file", 0x7FFFFFFFu},
             {"declared-size-negative", 0xFFFFFFFFu},
             {"declared-size-smaller", 100u},
             {"declared-size-partial-frame", 10u},
             {"declared-size-zero", 0u}}) {
        // In mono 8-bit every byte is a frame, so a declared 10 is 10 whole frames; in the 4-byte
        // stereo frames below it is 2 frames and 2 bytes over. That is why each size is tried on
        // both.
        WavLayout layout = Burst(mono8, 400);
        layout.declaredDataBytes = declared;
        add(name, hostile::LayoutWav(layout), lively);
        WavLayout stereo = Burst(stereo16, 150);
        stereo.declaredDataBytes = declared;
        add(name + "-stereo16", hostile::LayoutWav(stereo), lively);
    }

    // Sample rates the step and the view's columns are derived from.
    for (const std::int32_t rate :
         {0, 1, 999, 1000, 44100, std::numeric_limits<std::int32_t>::max(), -1,
          std::numeric_limits<std::int32_t>::min()}) {
        add("rate-" + std::to_string(rate), hostile::LayoutWav(Burst(Format{1, 1, rate, 8}, 800)),
            lively);
    }

    // Settings at their edges, on the canonical file.
    {
        hostile::ExerciseSettings settings = lively;
        settings.params = DetectionParams{0, 0, 0, 0};
        // Both bounds lie within the 200 frames, so their order alone makes the range one to
        // refuse.
        settings.rangeStartFrame = 50;
        settings.rangeEndFrame = 10;
        add("settings-all-zero-reversed-range", canonical, settings);
    }
    {
        hostile::ExerciseSettings settings = lively;
        settings.params = DetectionParams{std::numeric_limits<std::int32_t>::max(), -1,
                                          std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()};
        // Out of bounds at both ends: before the first frame and past the last.
        settings.rangeStartFrame = -1;
        settings.rangeEndFrame = std::numeric_limits<std::int32_t>::max();
        settings.scale = 16;
        settings.scroll = 1024;
        add("settings-extremes", canonical, settings);
    }
    {
        hostile::ExerciseSettings settings = lively;
        settings.scale = -5;
        settings.scroll = 5000;
        settings.canvasWidthPixels = 255;
        settings.canvasHeightPixels = 0;
        add("settings-view-out-of-range", canonical, settings);
    }
    {
        // Starts from the struct's defaults, not from lively, so the detection parameters are the
        // ones DetectionParams sets itself.
        hostile::ExerciseSettings settings;
        settings.canvasWidthPixels = 0;
        settings.canvasHeightPixels = 63;
        add("settings-window-defaults-no-width", canonical, settings);
    }
    return seeds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: tondrel_make_seed_corpus FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const Seed &seed : Seeds()) {
        const Bytes input = hostile::JoinFuzzInput(seed.settings, seed.fileBytes);
        // The limit covers the control block as well as the file. Seeds already written stay in
        // the folder when a later one fails.
        if (input.size() > 4096) {
            std::cerr << seed.name << ": " << input.size() << " bytes, more than 4096\n";
            return 1;
        }
        std::ofstream stream(folder / (seed.name + ".seed"), std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char *>(input.data()),
                     static_cast<std::streamsize>(input.size()));
        // Flushing brings buffered write errors to light before the seed counts as written; a
        // failed open also ends up here, since the stream is already in a failed state.
        if (!stream.flush()) {
            std::cerr << seed.name << ": cannot write\n";
            return 1;
        }
    }
    return 0;
}
