#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace varn
{
    namespace Movie
    {
        /** What a document keeps of one sound track of the movie it was opened from. */
        struct TrackInfo
        {
            juce::String language;      // empty when the movie states none or "und"
            bool enabled = false;       // played by default
            int alternateGroup = 0;     // 1-based position of the track group listing it; 0 for none

            bool operator== (const TrackInfo&) const = default;
        };
    }

    //==============================================================================
    /** How a document is saved, and what was read from its file that a save writes back.
        It holds no sample rate and no channel layout: a save takes those from the audio.
        A plain value; the save panel edits a copy and a save never changes the document's own.
    */
    struct FileSettings
    {
        /** One chunk kept verbatim from an opened WAV or AIFF file. */
        struct Chunk
        {
            juce::String id;            // the four-character chunk identifier
            juce::MemoryBlock data;     // without the 8-byte header and any pad byte

            bool operator== (const Chunk&) const = default;
        };

        juce::String format { "WAV file" };    // the save format's name; "Video" for a movie
        int bitDepth = 24;                      // 32 and 64 mean floating point
        /** How the samples were stored where bitDepth alone doesn't say it: "integer" (32-bit
            integers), "mu-law" or "A-law" (at 8 bits); empty for the usual integers and floats.
            Any other text names a kind of samples no writer here makes ("IMA ADPCM"). */
        juce::String encoding;
        int quality = -1;                       // index into the format's qualities; negative: its default
        juce::StringPairArray metadata { true };  // keys ignore case
        std::vector<Chunk> otherChunks;
        juce::String otherChunksFormat;         // "WAVE", "AIFF" or empty
        juce::File movieFile;
        juce::int64 movieLength = 0;            // main-audio frames when the movie was opened
        std::map<int, Movie::TrackInfo> movieTracks;   // by source id
        bool fullMix = false;                   // save a movie's sound as the main audio alone
    };
}
