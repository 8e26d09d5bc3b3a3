#include "audio/AudioFileIO.h"

#include "audio/AiffFormat.h"
#include "audio/FileTags.h"
#include "audio/SampleEncoding.h"
#include "audio/SavingSibling.h"
#include "audio/WavFormat.h"

#include "document/FileSync.h"
#include "document/Localization.h"
#include "document/Speakers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace varn
{
    namespace
    {
        constexpr int saveChunkFrames = 65536;

        /** Hands a writer our stream without giving it away, and remembers whether any of the
            writer's writes failed, so that failures while it finishes the file on destruction
            still reach the caller. */
        class WatchedStream final : public juce::OutputStream
        {
        public:
            WatchedStream (juce::OutputStream& targetToUse, bool& failedFlag) : target (targetToUse), failed (failedFlag) {}

            void flush() override                           { target.flush(); }
            bool setPosition (juce::int64 p) override       { return note (target.setPosition (p)); }
            juce::int64 getPosition() override              { return target.getPosition(); }
            bool write (const void* data, size_t n) override { return note (target.write (data, n)); }
            bool writeRepeatedByte (juce::uint8 byte, size_t n) override { return note (target.writeRepeatedByte (byte, n)); }

        private:
            bool note (bool ok) { if (! ok) failed = true; return ok; }

            juce::OutputStream& target;
            bool& failed;
        };

        /** Float samples to a writer's integers: scaled by 2^(bits-1), rounded half to even,
            held within the bit depth and shifted to the top of 32 bits; no dither. */
        void toIntegers (const float* in, int* out, int numSamples, int bits)
        {
            const double scale = std::ldexp (1.0, bits - 1), lo = -scale, hi = scale - 1.0;
            const auto step = (juce::int64) 1 << (32 - bits);
            int i = 0;

           #if defined (__SSE2__)
            // Four at a time, the same steps: the conversion rounds as lrint does (the current
            // rounding mode, half to even by default), and the shift is the multiplication by
            // step (the product fits 32 bits, since the value was held within the bit depth).
            // lrint itself is a library call per sample, which was most of the save's time.
            const auto scales = _mm_set1_pd (scale), lows = _mm_set1_pd (lo), highs = _mm_set1_pd (hi);
            const auto shift = _mm_cvtsi32_si128 (32 - bits);
            auto held = [&] (__m128d v)
            {
                v = _mm_mul_pd (v, scales);
                const auto number = _mm_cmpord_pd (v, v); // NaN gives 0
                return _mm_cvtpd_epi32 (_mm_and_pd (_mm_max_pd (_mm_min_pd (v, highs), lows), number));
            };
            for (; i + 4 <= numSamples; i += 4)
            {
                const auto f = _mm_loadu_ps (in + i);
                const auto low = held (_mm_cvtps_pd (f)), high = held (_mm_cvtps_pd (_mm_movehl_ps (f, f)));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), _mm_sll_epi32 (_mm_unpacklo_epi64 (low, high), shift));
            }
           #endif

            for (; i < numSamples; ++i)
            {
                double v = (double) in[i] * scale;
                v = v != v ? 0.0 : (v < lo ? lo : (v > hi ? hi : v));
                out[i] = (int) (std::lrint (v) * step);
            }
        }

        bool renameFile (const juce::File& from, const juce::File& to)
        {
            return ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
        }

        bool writeSize (juce::OutputStream& out, juce::uint32 size, bool bigEndian)
        {
            return bigEndian ? out.writeIntBigEndian ((int) size) : out.writeInt ((int) size);
        }
    }

    juce::StringArray AudioFileIO::tagsLostIn (const FileSettings& settings, const SaveFormat& format)
    {
        auto lost = FileTags::lostIn (settings.metadata, format.extension);

        if (const auto samples = samplesLostIn (settings, format); samples.isNotEmpty())
            lost.add (samples);

        return lost;
    }

    juce::String AudioFileIO::samplesLostIn (const FileSettings& settings, const SaveFormat& format)
    {
        if (settings.encoding.isEmpty() || SampleEncoding::keptIn (format.extension, settings.bitDepth, settings.encoding))
            return {};

        return tr ("{0} samples (saved as {1}-bit)", settings.encoding, settings.bitDepth);
    }

    juce::String AudioFileIO::siblingError (const SavingSibling& held, const juce::File& target)
    {
        return held.isBusy() ? tr ("Varn couldn't save \"{0}\": another copy of Varn is saving it right now.", target.getFileName())
                             : tr ("Varn couldn't create \"{0}\". Check that you have permission to write there.", target.getFullPathName());
    }

    juce::File AudioFileIO::getSavingFile (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + ".varn-saving");
    }

    bool AudioFileIO::save (const DocumentState& state, const FileSettings& settings, const juce::File& target,
                            const ProgressCallback& progress, juce::String& error)
    {
        if (const auto folder = target.getParentDirectory(); ! folder.isDirectory())
        {
            error = tr ("Varn couldn't save \"{0}\": the folder \"{1}\" doesn't exist.",
                        target.getFileName(), folder.getFullPathName());
            return false;
        }

        if (settings.format == "Video" && settings.movieFile != juce::File())
            return saveMovie (state, settings, target, progress, error);

        // The snapshot keeps the format alive should the FFmpeg program change meanwhile.
        const auto snapshot = getFormats();
        const auto* format = findSaveFormat (*snapshot, settings.format);

        if (format == nullptr)
        {
            error = tr ("Varn can't save files in the format \"{0}\".", settings.format);
            return false;
        }

        if (format->ffmpegFormat != nullptr)
            return saveWithFFmpeg (state, settings, *format, target, progress, error);

        if (format->afconvertFormat.isNotEmpty())
            return saveWithAfconvert (state, settings, *format, target, progress, error);

        auto* nativeFormat = findFormatForFileExtension (format->extension);

        if (nativeFormat == nullptr)
        {
            error = tr ("Varn can't save files in the format \"{0}\".", settings.format);
            return false;
        }

        const auto& audio = state.audio;
        const int channels = audio.getNumChannels();
        const auto length = audio.getLength();
        const bool aiff = nativeFormat->getFormatName() == "AIFF file";

        auto metadata = settings.metadata;
        removeMarkerMetadata (metadata);
        metadata.remove ("MetaDataSource");

        // Tags from another kind of file become the INFO items a WAV holds, and INFO items the
        // tags of the formats that keep tags.
        auto tags = settings.metadata;
        FileTags::fromInfoItems (tags);

        // A WAV's INFO items go into a list of our own, appended after the audio: the class
        // library's writer knows only some ids, and takes an INFO source for a recording code.
        FileSettings::Chunk infoList;

        if (nativeFormat->getFormatName() == "WAV file")
        {
            FileTags::toInfoItems (metadata);
            infoList = infoListChunk (metadata);

            const auto keys = metadata.getAllKeys();

            for (const auto& key : keys)
                if (FileTags::isInfoItem (key))
                    metadata.remove (juce::StringRef (key));
        }

        if (format->writesMarkers)
            markersToMetadata (state.markers, metadata, format->writesRegions, aiff, cueNotesOf (settings.metadata, state.markers));

        if (state.tempo > 0.0)
        {
            metadata.set ("acid tempo", juce::String (state.tempo, 3));
            metadata.set ("acid numerator", juce::String (state.beatsPerBar));
            metadata.set ("acid denominator", "4");
        }
        else
        {
            metadata.remove ("acid tempo");
        }

        const auto temporary = getSavingFile (target);
        const SavingSibling held (temporary);

        if (! held.isHeld())
        {
            error = siblingError (held, target);
            return false;
        }

        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);

        if (! stream->openedOk())
        {
            stream.reset();
            temporary.deleteFile();
            error = tr ("Varn couldn't create \"{0}\". Check that you have permission to write there.", target.getFullPathName());
            return false;
        }

        const bool qualityFormat = format->bitDepths.empty() && ! format->qualities.isEmpty();
        const int bits = qualityFormat ? 32 : settings.bitDepth;
        const int quality = qualityFormat ? (settings.quality < 0 ? format->defaultQuality : settings.quality) : 0;

        bool streamFailed = false;
        auto watched = std::make_unique<WatchedStream> (*stream, streamFailed);
        std::unique_ptr<juce::AudioFormatWriter> writer;

        // The file's own samples where the writer makes them: 32-bit integers, 64-bit floats,
        // μ-law and A-law; the others (ADPCM) were named before the save.
        const auto encoding = SampleEncoding::keptIn (format->extension, bits, settings.encoding) ? settings.encoding : juce::String();
        auto* wav = dynamic_cast<WavFormat*> (nativeFormat);
        auto* aiffFormat = dynamic_cast<AiffFormat*> (nativeFormat);
        const bool ownSamples = encoding.isNotEmpty() || bits == 64;

        auto createWriter = [&] (const juce::AudioChannelSet* layout) -> juce::AudioFormatWriter*
        {
            const auto rate = audio.getSampleRate();

            if (ownSamples && wav != nullptr)
                return wav->createWriterFor (watched.get(), rate, layout != nullptr ? *layout : juce::AudioChannelSet::canonicalChannelSet (channels),
                                             bits, encoding, metadata);

            if (ownSamples && aiffFormat != nullptr)
                return aiffFormat->createWriterFor (watched.get(), rate, (unsigned int) channels, bits, encoding, metadata);

            return layout != nullptr ? nativeFormat->createWriterFor (watched.get(), rate, *layout, bits, metadata, quality)
                                     : nativeFormat->createWriterFor (watched.get(), rate, (unsigned int) channels, bits, metadata, quality);
        };

        if (wav != nullptr && channels > 2)
        {
            const int mask = Speakers::wavChannelMask (Speakers::fromNames (state.channelNames, channels));

            if (mask != 0)
            {
                juce::AudioChannelSet layout;

                for (int k = 0; k <= 17; ++k)
                    if ((mask & (1 << k)) != 0)
                        layout.addChannel ((juce::AudioChannelSet::ChannelType) (k + 1));

                writer.reset (createWriter (&layout));
            }
        }

        if (writer == nullptr && channels > 0)
            writer.reset (createWriter (nullptr));

        if (writer == nullptr)
        {
            watched.reset();
            stream.reset();
            temporary.deleteFile();
            error = tr ("Varn couldn't write a {0}-bit {1} with {2} channels.", settings.bitDepth,
                        nativeFormat->getFormatName(), channels);
            return false;
        }

        watched.release();   // the writer owns it now

        auto fail = [&] (const juce::String& message)
        {
            writer.reset();
            stream.reset();
            temporary.deleteFile();
            error = message;
            return false;
        };

        const auto diskError = tr ("A disk error occurred while saving. The disk may be full.");
        const bool floating = writer->isFloatingPoint();
        const int writerBits = juce::jlimit (8, 32, (int) writer->getBitsPerSample());
        juce::AudioBuffer<float> buffer (channels, (int) juce::jmin ((juce::int64) saveChunkFrames, juce::jmax ((juce::int64) 1, length)));
        std::vector<std::vector<int>> integers (floating ? 0 : (size_t) channels,
                                                std::vector<int> ((size_t) buffer.getNumSamples()));
        std::vector<const int*> pointers ((size_t) channels + 1, nullptr);

        for (juce::int64 start = 0; start < length; start += saveChunkFrames)
        {
            const int n = (int) juce::jmin ((juce::int64) saveChunkFrames, length - start);
            audio.read (buffer, 0, start, n);
            bool ok;

            if (floating)
            {
                ok = writer->writeFromAudioSampleBuffer (buffer, 0, n);
            }
            else
            {
                for (int c = 0; c < channels; ++c)
                {
                    toIntegers (buffer.getReadPointer (c), integers[(size_t) c].data(), n, writerBits);
                    pointers[(size_t) c] = integers[(size_t) c].data();
                }

                ok = writer->write (pointers.data(), n);
            }

            if (! ok || streamFailed)
                return fail (diskError);

            if (! reportProgress (progress, (double) start / (double) length))
                return fail ({});
        }

        writer.reset();
        stream->flush();
        const bool written = ! streamFailed && stream->getStatus().wasOk();
        stream.reset();

        if (! written)
            return fail (diskError);

        // Kept chunks go back only into the kind of file they came from. An AIFF file holds
        // some tags as text chunks of its own, from whatever file they came.
        const auto container = nativeFormat->getFormatName() == "WAV file" ? juce::String ("WAVE") : aiff ? juce::String ("AIFF") : juce::String();
        auto appended = settings.otherChunksFormat == container ? settings.otherChunks : std::vector<FileSettings::Chunk>();

        if (aiff)
            FileTags::toAiffTexts (tags, appended);

        if (infoList.id.isNotEmpty())
            appended.push_back (std::move (infoList));

        if (! appendChunks (temporary, appended, container)
             || (nativeFormat->getFormatName() == "WAV file" && ! writeBroadcastFields (temporary, metadata)))
            return fail (diskError);

        // FLAC, Ogg and Opus keep their tags and the markers in Xiph comments, added once the
        // audio is written.
        if (FileTags::handles (format->extension)
             && ! FileTags::write (temporary, format->extension, tags, state.markers, audio.getSampleRate(),
                                   format->writesMarkers))
            return fail (diskError);

        if (! syncFile (temporary, target))
            return fail (diskError);

        if (! swapIntoPlace (temporary, target, error))
        {
            temporary.deleteFile();
            return false;
        }

        return true;
    }

    bool AudioFileIO::swapIntoPlace (const juce::File& written, const juce::File& target, juce::String& error)
    {
        std::vector<std::shared_ptr<FileWorkspace>> readers;

        {
            const juce::ScopedLock sl (lock);

            for (const auto& weak : trackedWorkspaces)
                if (auto workspace = weak.lock())
                    if (workspace->getFile() == target)
                        readers.push_back (std::move (workspace));
        }

        if (readers.empty())
        {
            if (! renameFile (written, target) && ! written.replaceFileIn (target))
            {
                error = tr ("Varn couldn't replace \"{0}\". Check that it isn't locked or read-only.", target.getFullPathName());
                return false;
            }

            syncFolder (target.getParentDirectory());
            return true;
        }

        // An open file outlives renames on this system: the workspaces go on reading the old
        // audio throughout, and are pointed at its new name once the swap is done.
        const auto aside = target.getSiblingFile ("." + target.getFileName() + ".varn-original-"
                                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

        // A second name for the old file first, so that the target name never stands empty:
        // a crash at any moment leaves the old or the new file there, complete. Where the
        // file system has no hard links the old file is moved aside instead.
        const bool linked = ::link (target.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;

        if (! linked && ! renameFile (target, aside))
        {
            error = tr ("Varn couldn't move \"{0}\" aside to save over it. Another program may be using it.", target.getFileName());
            return false;
        }

        if (! renameFile (written, target))
        {
            if (linked)
                aside.deleteFile();
            else
                renameFile (aside, target);

            error = tr ("Varn couldn't replace \"{0}\".", target.getFullPathName());
            return false;
        }

        syncFolder (target.getParentDirectory());

        // The first reopened workspace deletes the old file when it goes.
        bool first = true;

        for (auto& workspace : readers)
        {
            if (workspace->reopenFile (aside, first))
                first = false;
        }

        if (first)
            aside.deleteFile();   // nobody could take it: the old audio stays mapped regardless

        return true;
    }

    bool AudioFileIO::appendChunks (const juce::File& file, const std::vector<FileSettings::Chunk>& chunks,
                                    const juce::String& container)
    {
        if (chunks.empty())
            return true;

        bool sixtyFour = false;
        {
            juce::FileInputStream in (file);

            if (! in.openedOk() || containerOf (in) != container)
                return true;

            // An RF64 file keeps its size in its ds64 chunk, which the class library's writer
            // puts first.
            char magic[4] = {}, ds64[4] = {};
            sixtyFour = in.setPosition (0) && in.read (magic, 4) == 4 && std::memcmp (magic, "RF64", 4) == 0
                         && in.setPosition (12) && in.read (ds64, 4) == 4 && std::memcmp (ds64, "ds64", 4) == 0;
        }

        const bool bigEndian = container == "AIFF";
        juce::FileOutputStream out (file, 16384);

        if (! out.openedOk())
            return false;

        auto length = out.getPosition();
        juce::int64 added = (length & 1);

        for (const auto& chunk : chunks)
            added += 8 + (juce::int64) chunk.data.getSize() + (juce::int64) (chunk.data.getSize() & 1);

        if (! sixtyFour && length + added > 4294967295LL)
            return true;

        if ((length & 1) != 0)
            out.writeByte (0);

        for (const auto& chunk : chunks)
        {
            out.write (chunk.id.toRawUTF8(), 4);
            writeSize (out, (juce::uint32) chunk.data.getSize(), bigEndian);
            out.write (chunk.data.getData(), chunk.data.getSize());

            if ((chunk.data.getSize() & 1) != 0)
                out.writeByte (0);
        }

        length = out.getPosition();

        if (sixtyFour)
        {
            if (! out.setPosition (20))
                return false;

            out.writeInt64 (length - 8);
        }
        else
        {
            if (! out.setPosition (4))
                return false;

            writeSize (out, (juce::uint32) (length - 8), bigEndian);
        }

        out.flush();
        return out.getStatus().wasOk();
    }
}
