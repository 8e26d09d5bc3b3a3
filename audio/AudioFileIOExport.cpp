/*
 * Saves formats that are encoded by an outside program, ffmpeg or afconvert. Both methods first
 * save the document as a temporary WAV file, then encode it into a sibling beside the target, and
 * swap that into place only once each step before has succeeded. The sibling must be held before
 * it is written or deleted. A false return comes with the reason in error, which is empty when the
 * user cancelled an afconvert run.
 */
#include "audio/AudioFileIO.h"

#include "audio/FileTags.h"
#include "audio/SavingSibling.h"
#include "document/Localization.h"
#include "document/ScratchSpace.h"
#include "platform/ToolProcess.h"

namespace varn
{
    namespace
    {
        /** A temporary file that goes when the save ends, whatever the outcome. */
        struct Temporary
        {
            // The destructor deletes the file, so the methods below can return at any point
            // without cleaning up after themselves.
            explicit Temporary (const char* extension) : file (ScratchSpace::temporaryFile (extension)) {}
            ~Temporary()            { file.deleteFile(); }

            const juce::File file;
        };

        FileSettings intermediateWav (int bitDepth)
        {
            FileSettings wav;
            wav.format = "WAV file";
            wav.bitDepth = bitDepth;
            // A negative quality means that none was chosen, the way saveWithFFmpeg reads it.
            wav.quality = -1;
            return wav;
        }
    }

    // For the target "Rain.mp3" and the extension ".mp3" this gives ".Rain.varn-saving.mp3" in the
    // same folder. The extension has to bring its own dot.
    juce::File AudioFileIO::getEncodingFile (const juce::File& target, const juce::String& extension)
    {
        return target.getSiblingFile ("." + target.getFileNameWithoutExtension() + ".varn-saving" + extension);
    }

    bool AudioFileIO::saveWithFFmpeg (const DocumentState& state, const FileSettings& settings, const SaveFormat& format,
                                      const juce::File& target, const ProgressCallback& progress, juce::String& error)
    {
        jassert (format.ffmpegFormat != nullptr);
        const auto ffmpeg = getFormats()->ffmpeg;

        const Temporary wav (".wav");

        // The intermediate file carries no markers: the encoder would turn its cue points into
        // chapters without names or ends.
        auto audioOnly = state;
        audioOnly.markers = {};

        if (! save (audioOnly, intermediateWav (32), wav.file, progressSlice (progress, 0.0, 0.4), error))
            return false;

        const auto sibling = getEncodingFile (target, format.extension);
        // Lives until the method returns, through encoding, tagging and the swap. If it isn't
        // held, the method leaves before the deletion at its end, so a sibling that belongs to
        // another save stays untouched.
        const SavingSibling held (sibling);
        if (! held.isHeld())
        {
            error = siblingError (held, target);
            return false;
        }
        const auto quality = settings.quality >= 0 ? settings.quality : format.defaultQuality;

        juce::StringPairArray metadata;
        // The encoder is given this one entry. The user's tags go into a copy, since fromInfoItems
        // changes it in place, and are written to the sibling after encoding.
        metadata.set ("encoder", "Varn 8");
        auto tags = settings.metadata;
        FileTags::fromInfoItems (tags);

        // An MP3 keeps the tags, and markers and regions as ID3 chapters with their names and
        // ends, written once the encoder is done. The chapters of other kinds (M4A) are the
        // encoder's to write.
        const Temporary chapters (".txt");
        // True only if the format takes markers, the tag writer doesn't store chapters for this
        // extension, and there is a marker or region. A loop alone makes no chapters.
        const bool encoderChapters = format.writesMarkers && ! FileTags::holdsChapters (format.extension)
                                      && (! state.markers.markers.empty() || ! state.markers.regions.empty());

        if (encoderChapters
             && ! chapters.file.replaceWithText (FFmpeg::chaptersFileText (markersToChapters (state.markers, state.audio.getSampleRate(),
                                                                                               state.audio.getLength()))))
        {
            error = tr ("Varn couldn't write the chapters of the {0} file.", format.name);
            return false;
        }

        // The sibling was made empty beforehand: an encoder that wrote nothing left it so.
        if (ffmpeg.encode (wav.file, sibling, *format.ffmpegFormat, quality, metadata,
                           progressSlice (progress, 0.4, 0.6), error, encoderChapters ? chapters.file : juce::File())
             && (sibling.getSize() > 0 || (error = tr ("Varn couldn't encode the file as {0}.", format.name), false))
             && (! FileTags::handles (sibling)
                  || FileTags::write (sibling, format.extension, tags, state.markers,
                                      state.audio.getSampleRate(), format.writesMarkers)
                  || (error = tr ("Varn couldn't write the tags of the {0} file.", format.name), false))
             && swapIntoPlace (sibling, target, error))
            return true;

        // Reached when a step of the chain above fails, be it encoding, tagging or the swap. Where
        // a step sets no message itself, the comma expression sets one and yields false, which
        // stops the chain before the target is replaced.
        sibling.deleteFile();
        return false;
    }

    // Takes the same path as saveWithFFmpeg, but runs the tool itself, so starting it, watching
    // for a cancel and collecting its errors all happen here.
    bool AudioFileIO::saveWithAfconvert (const DocumentState& state, const FileSettings& settings, const SaveFormat& format,
                                         const juce::File& target, const ProgressCallback& progress, juce::String& error)
    {
        // ALAC stores integer samples and gets a 24-bit WAV file; AAC gets a 32-bit one.
        const bool lossless = format.afconvertFormat == "alac";
        const auto afconvert = getFormats()->afconvert;

        const Temporary wav (".wav");

        if (! save (state, intermediateWav (lossless ? 24 : 32), wav.file, progressSlice (progress, 0.0, 0.5), error))
            return false;

        const auto sibling = getEncodingFile (target, format.extension);
        const SavingSibling held (sibling);
        if (! held.isHeld())
        {
            error = siblingError (held, target);
            return false;
        }

        juce::StringArray command { afconvert.getFullPathName(), "-f", "m4af", "-d", lossless ? "alac" : "aac" };

        if (! lossless)
        {
            // The setting is an index into the format's qualities. One that is negative or past
            // the end falls back to the default, so the lookup below stays in range.
            const auto quality = juce::isPositiveAndBelow (settings.quality, format.qualities.size())
                                   ? settings.quality : format.defaultQuality;
            // The option takes bits a second, while the entries begin with kilobits: one starting
            // with 192 becomes 192000.
            command.addArray ({ "-b", juce::String (format.qualities[quality].getIntValue() * 1000) });
        }

        command.addArray ({ wav.file.getFullPathName(), sibling.getFullPathName() });

        // For failures after the sibling is held. The returns above don't use it, because the
        // sibling isn't this save's to delete there.
        auto fail = [&]
        {
            sibling.deleteFile();
            return false;
        };

        ToolProcess process;

        if (! process.start (command, ToolProcess::Capture::errorsOnly))
        {
            error = tr ("Varn couldn't run afconvert, which encodes {0}.", format.name);
            return fail();
        }

        // afconvert reports no progress of its own. Its errors are drained while it runs, so a
        // full pipe cannot stall it.
        juce::MemoryOutputStream errors;
        char chunk[4096];

        for (;;)
        {
            // False means the user cancelled. The process is killed before the sibling is deleted,
            // so it can't go on writing, and the empty error marks this as no failure. The value
            // is fixed for want of a real one.
            if (! reportProgress (progress, 0.75))
            {
                process.kill();
                error = {};
                return fail();
            }

            // Waits a short time for output, so a cancel is noticed soon. A negative result ends
            // the loop only once the process has gone; while it still runs, the sleep below keeps
            // the loop from spinning.
            const auto got = process.read (chunk, (int) sizeof (chunk), 50);

            if (got > 0)
                errors.write (chunk, (size_t) got);
            else if (got < 0 && ! process.isRunning())
                break;
            else if (got < 0)
                juce::Thread::sleep (50);
        }

        // An exit code of 0 isn't enough: the sibling may exist already without any data, so its
        // size is checked too.
        if (process.getExitCode() != 0 || sibling.getSize() == 0)
        {
            error = tr ("Varn couldn't encode the file as {0}: {1}", format.name, errors.toUTF8().trim());
            return fail();
        }

        // If the swap fails, fail removes the encoded sibling, while the message is the one
        // swapIntoPlace left.
        return swapIntoPlace (sibling, target, error) || fail();
    }
}
