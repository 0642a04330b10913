#pragma once

// MP3 pieces of an MP3 source made without decoding: the source's MPEG audio frames (layer III of
// MPEG-1, 2 or 2.5) are copied as they are behind a Xing or Info frame of the piece's own, whose
// LAME part tells a gapless decoder (ffmpeg, mpg123, libsndfile) how many samples to drop at
// either end. No Qt; nothing thrown; every length read from the file is checked against the
// bytes held.

#include "wave/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One audio frame of the source.
struct Mp3Frame
{
    std::size_t byteOffset = 0; // from the start of the file
    std::size_t byteCount = 0;  // header, side information and main data
    // Bytes of the frame past its header, CRC and side information: its part of the main data
    // stream (the bit reservoir).
    std::size_t mainDataBytes = 0;
    // How far before this frame's own main data its main data begins, in bytes of the main
    // data stream (side information's main_data_begin).
    std::size_t mainDataBegin = 0;
    std::uint8_t bitrateIndex = 0;
};

// The frames of an MP3 stream and what its tag frame says.
struct Mp3Stream
{
    std::vector<Mp3Frame> frames; // the audio frames, without the Xing/Info/VBRI tag frame
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t samplesPerFrame = 0; // 1152 for MPEG-1, 576 for MPEG-2 and 2.5
    bool mpeg1 = false;
    // The first audio frame's header, a model for the pieces' tag frames.
    std::uint8_t header[4] = {};
    // From the LAME part of the tag frame, when there is one: samples the encoder put before
    // the first sample (encoderDelay) and after the last (encoderPadding). Without it both are
    // 0 and nothing is dropped, as ffmpeg and libsndfile decode such a file: the encoder's
    // lead-in (usually 576 + 529 samples) then stays part of the decoded stream.
    bool hasLameTag = false;
    std::int32_t encoderDelay = 0;
    std::int32_t encoderPadding = 0;
    // The LAME part's bytes that describe the encoding (version string, method, lowpass, flags),
    // carried over to the pieces; empty without a LAME part.
    std::vector<std::uint8_t> lameEncoding;

    // The samples a gapless decoder gives: every frame's samples less the delay and padding.
    std::int64_t DecodedFrameCount() const;
};

// The samples a decoder puts before the encoder's first sample (the synthesis filter bank's
// delay), which a gapless decoder drops together with the encoder's delay.
inline constexpr std::int32_t Mp3DecoderDelay = 529;

// Reads the frames of the MP3 file held in bytes: an ID3v2 tag (or several) skipped, the
// first frame found where two frames of the same kind follow each other (or the one frame ends
// the file), bytes that are no frame between frames skipped up to the next such frame, and a
// frame cut off by the end of the file left out. An ID3v1 or APE tag at the end is no frame.
// Frames of another MPEG version, rate or channel count than the first are skipped as damage.
// Fails with "not an MPEG layer III stream" (no frame found), or "free-format MP3 frames are
// not copied" when the only frames are free-format ones (bitrate index 0: their length is not
// in their header).
Result<Mp3Stream> ParseMp3Stream(const std::uint8_t *bytes, std::size_t byteCount);

// The bytes of a piece that gives the samples startSample..endSample - 1 of the stream's
// gapless decode, in the order to write them: the first run holds an ID3v2.4 tag (TIT2 title,
// TRCK trackNumber when above 0) and the piece's Xing (VBR source) or Info (CBR) frame; the
// others point into bytes, the source's frames copied as they are. The frames begin far
// enough before startSample that every sample of the range decodes as in the source: the
// frames whose main data the first wanted frame's predecessors borrow through the bit
// reservoir, and those whose overlap and filter bank state the first wanted frame continues
// (one frame for MPEG-1, two for MPEG-2 and 2.5). The tag frame's encoder delay (12 bits)
// holds at most 4095 samples; where the frames before would need more, the earliest are left
// out. A range that starts within the decoder's delay of a stream without LAME tag starts at
// Mp3DecoderDelay instead. Fails with "the sample range lies outside the MP3 stream" or "an
// empty piece cannot be copied from MP3 frames".
struct Mp3Piece
{
    std::vector<std::uint8_t> head; // ID3v2 tag and tag frame
    struct Run
    {
        std::size_t byteOffset = 0;
        std::size_t byteCount = 0;
    };
    std::vector<Run> frameRuns; // stretches of the source's bytes
};
Result<Mp3Piece> MakeMp3Piece(const Mp3Stream &stream, const std::uint8_t *bytes,
                              std::int64_t startSample, std::int64_t endSample,
                              const std::string &title, std::int32_t trackNumber);
