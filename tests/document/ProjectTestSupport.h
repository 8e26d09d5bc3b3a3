/*
 * Builds ramp audio at 48 kHz in an audio file or in scratch space, joins segments into edit
 * lists, and compares two documents field by field. The comparisons nest: project contents check
 * their document state, the state checks its own audio and that of its tracks and blocks, and
 * these all come down to one comparison of edit lists. The loaded value goes first and the saved
 * one second. A mismatch in a count ends the helper that found it, while other mismatches are
 * recorded and the comparison goes on, so one run can report several.
 */
#pragma once

// Documents with audio in files, scratch and memory for the project tests, and the checks
// that a loaded project equals what was saved.

#include "document/FileWorkspace.h"
#include "document/Project.h"
#include "document/ScratchSpace.h"
#include "DocumentFixtures.h"
#include "../TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** A 32-bit float WAV of ramp audio (every sample tells its frame), opened in place. */
    inline std::shared_ptr<const Workspace> makeFileSource (const juce::File& file, int channels, int length,
                                                           juce::AudioFormatManager& formats, juce::int64 firstFrame = 0)
    {
        // The file has to be written before it is opened below. The checks are EXPECT and not
        // ASSERT because GoogleTest's ASSERT macros return without a value, which a function that
        // returns a pointer can't do.
        EXPECT_TRUE (writeAudioFile (file, makeRamp (channels, length, firstFrame), 48000.0, 32));
        auto workspace = FileWorkspace::open (file, formats);
        EXPECT_NE (workspace, nullptr);
        return workspace;
    }

    // One write puts the whole ramp at frame 0, and finish() then hands back the workspace to read
    // it from. firstFrame shifts the ramp: with 1000, frame 0 holds the sample of ramp frame 1000,
    // so two sources can be told apart by their samples.
    inline std::shared_ptr<const Workspace> makeScratchSource (ScratchSpace& scratch, int channels, int length,
                                                              juce::int64 firstFrame)
    {
        auto writer = scratch.createWriter (channels, 48000.0);
        EXPECT_NE (writer, nullptr);
        writer->write (makeRamp (channels, length, firstFrame), 0, length);
        return writer->finish();
    }

    // Segments are appended in the order given, and that order decides where each one lies in the
    // list. The rate is the same 48000 that the two sources above use.
    inline EditList listOf (int channels, std::initializer_list<Segment> segments)
    {
        EditList list (channels, 48000.0);

        for (const auto& segment : segments)
            list.append (segment);

        return list;
    }

    /** Same shape (channels, rate, segment offsets, lengths and silences) and same samples. */
    inline void expectSameAudio (const EditList& loaded, const EditList& saved)
    {
        // The ASSERTs guard the loop below, which indexes both lists with one counter. They return
        // from this helper only, so a caller such as expectSameState goes on with its next check.
        ASSERT_EQ (loaded.getNumChannels(), saved.getNumChannels());
        EXPECT_EQ (loaded.getSampleRate(), saved.getSampleRate());
        ASSERT_EQ (loaded.getNumSegments(), saved.getNumSegments());

        for (int i = 0; i < saved.getNumSegments(); ++i)
        {
            const auto& a = loaded.getSegments()[(size_t) i];
            const auto& b = saved.getSegments()[(size_t) i];
            EXPECT_EQ (a.isSilence(), b.isSilence()) << "segment " << i;
            EXPECT_EQ (a.length, b.length) << "segment " << i;

            // The offset of a silent segment is not compared, so two lists whose silences differ
            // only there count as equal.
            if (! b.isSilence())
            {
                EXPECT_EQ (a.offset, b.offset) << "segment " << i;
            }
        }

        // The two lists may read from different workspaces, so equal offsets alone don't prove
        // equal sound. The allowed difference is exactly 0: a round trip that rounded the float
        // samples to 16 bits would fail here.
        EXPECT_EQ (maxDifference (readAll (loaded), readAll (saved)), 0.0f);
    }

    // Tracks and blocks are paired by index, so the same tracks in another order count as a
    // mismatch.
    inline void expectSameState (const DocumentState& loaded, const DocumentState& saved)
    {
        expectSameAudio (loaded.audio, saved.audio);
        ASSERT_EQ (loaded.tracks.size(), saved.tracks.size());

        for (size_t t = 0; t < saved.tracks.size(); ++t)
        {
            const auto& a = loaded.tracks[t];
            const auto& b = saved.tracks[t];
            EXPECT_EQ (a.id, b.id);
            EXPECT_EQ (a.name, b.name);
            expectSameAudio (a.audio, b.audio);
            // Different block counts end the whole state comparison, so later tracks and the
            // fields after the loop are then not reported.
            ASSERT_EQ (a.blocks.size(), b.blocks.size());

            for (size_t k = 0; k < b.blocks.size(); ++k)
            {
                EXPECT_EQ (a.blocks[k].at, b.blocks[k].at);
                EXPECT_EQ (a.blocks[k].start, b.blocks[k].start);
                EXPECT_EQ (a.blocks[k].end, b.blocks[k].end);
                expectSameAudio (a.blocks[k].audio, b.blocks[k].audio);
            }
        }

        EXPECT_EQ (loaded.nextTrackId, saved.nextTrackId);
        EXPECT_EQ (loaded.markers, saved.markers);
        EXPECT_EQ (loaded.annotations, saved.annotations);
        EXPECT_EQ (loaded.automation, saved.automation);
        EXPECT_EQ (loaded.channelNames, saved.channelNames);
        EXPECT_EQ (loaded.transcriptsRemoved, saved.transcriptsRemoved);
        EXPECT_EQ (loaded.tempo, saved.tempo);
        EXPECT_EQ (loaded.beatsPerBar, saved.beatsPerBar);
        EXPECT_EQ (loaded.firstBeat, saved.firstBeat);
        EXPECT_EQ (loaded.key, saved.key);
        EXPECT_EQ (loaded.crossfadeLink, saved.crossfadeLink);
        EXPECT_EQ (loaded.linearCrossfades, saved.linearCrossfades);
    }

    // An ASSERT that ends the state check only leaves that helper, so the mix, selection and file
    // settings are still compared after it.
    inline void expectSameContents (const Project::Contents& loaded, const Project::Contents& saved)
    {
        expectSameState (loaded.state, saved.state);
        EXPECT_EQ (loaded.mix, saved.mix);
        EXPECT_EQ (loaded.audioFile, saved.audioFile);
        EXPECT_EQ (loaded.selection, saved.selection);
        EXPECT_EQ (loaded.shownAutomation, saved.shownAutomation);
        // juce::var compares objects by identity, so two equal trees loaded separately would
        // differ. Their JSON text compares the contents instead; the order of the properties
        // counts too.
        EXPECT_EQ (juce::JSON::toString (loaded.inserts, true), juce::JSON::toString (saved.inserts, true));

        const auto& a = loaded.fileSettings;
        const auto& b = saved.fileSettings;
        EXPECT_EQ (a.format, b.format);
        EXPECT_EQ (a.bitDepth, b.bitDepth);
        EXPECT_EQ (a.quality, b.quality);
        EXPECT_EQ (a.metadata, b.metadata);
        EXPECT_EQ (a.otherChunks, b.otherChunks);
        EXPECT_EQ (a.otherChunksFormat, b.otherChunksFormat);
    }
}
