/*
 * Supplies fixed process values and a status text, and reports on audio files as plain text.
 * probeFolder opens the regular files of a folder through AudioFileIO and collects a line for
 * each, and writeReport puts a text on disk through a temporary file. Failures come back as text,
 * in the report line or in the error argument.
 */
#include "ui/shell/DebugScenes.h"

#include "audio/AudioFileIO.h"
#include "document/Document.h"
#include "processing/ProcessInfo.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn::DebugScenes
{
    juce::NamedValueSet processParameters (const ProcessInfo& info)
    {
        auto values = info.getDefaultParams();
        if (info.id == "EQUA")
        {
            values.set ("lowCut", 40.0);
            values.set ("lowShelfGain", 3.0);
            values.set ("mid1Freq", 300.0);
            values.set ("mid1Gain", -4.0);
            values.set ("mid2Gain", 2.5);
            values.set ("mid2Q", 2.0);
            values.set ("highShelfGain", 2.0);
        }
        return values;
    }

    juce::String progressStatus (int step)
    {
        // Whole-number division makes the four parts: step 49 gives 2009 / 2048 = 0 and so "Step
        // 1", step 50 gives 2050 / 2048 = 1 and so "Step 2", and step 199 gives 3 and so "Step 4".
        return "Step " + juce::String (step * 41 / 2048 + 1) + " of 4";
    }

    namespace
    {
        juce::String describeRate (double rate)
        {
            // A whole rate is written without decimals: 44100.0 becomes "44100".
            return rate == std::floor (rate) ? juce::String ((juce::int64) rate) : juce::String (rate);
        }

        juce::String probeFile (const juce::File& file, AudioFileIO& io, ScratchSpace& scratch)
        {
            struct stat info {};
            // Checked before opening, since opening a FIFO can wait for a writer. stat follows
            // links, so a link to a regular file passes.
            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                return "FAILED: not a regular file";

            juce::String error;
            const auto document = io.open (file, scratch, nullptr, error);
            // A line break inside the error would split the file's single report line, so each one
            // becomes a space.
            if (document == nullptr)
                return "FAILED: " + error.replaceCharacters ("\r\n", "  ");

            const auto state = document->getState();
            const auto& audio = state->audio;
            juce::StringArray names;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                names.add (state->getChannelName (c));
            const double seconds = audio.getSampleRate() > 0 ? (double) audio.getLength() / audio.getSampleRate() : 0.0;
            return juce::String (audio.getNumChannels()) + " ch, " + describeRate (audio.getSampleRate()) + " Hz, "
                   + juce::String (seconds, 1) + " s, [" + names.joinIntoString (" ") + "]";
        }
    }

    juce::String probeFolder (const juce::File& folder, AudioFileIO& io, ScratchSpace& scratch)
    {
        juce::String report;
        if (folder == juce::File() || ! folder.isDirectory())
            return report;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes))
            report << file.getFileName() << "\t" << probeFile (file, io, scratch) << "\n";
        return report;
    }

    bool writeReport (const juce::String& path, const juce::String& report, juce::String& error)
    {
        // "~" counts as absolute for juce::File; here only a real absolute path does.
        if (! path.startsWithChar ('/'))
        {
            error = "the report path is not absolute";
            return false;
        }

        const juce::File target (path);
        struct stat info {};
        // lstat looks at the link itself, not at its target. When it fails, as for a path that
        // doesn't exist yet, the check is passed over.
        if (::lstat (target.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        {
            error = "the report path is a link, folder or special file";
            return false;
        }
        if (! target.getParentDirectory().isDirectory())
        {
            error = "the report's folder does not exist";
            return false;
        }

        // A name of our own, made anew (mkstemp opens it exclusively), so no planted link is followed.
        auto pattern = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName();
        // mkstemp writes the name it chose over the six X's, so it needs a writable copy, and the
        // later calls use the changed name. Being in the target's folder lets rename replace the
        // target directly.
        std::string temporary (pattern.toRawUTF8());
        const int fd = ::mkstemp (temporary.data());
        if (fd < 0)
        {
            error = "the report cannot be created: " + juce::String (std::strerror (errno));
            return false;
        }

        ::fchmod (fd, 0644);
        const auto text = report.replace ("\n", "\r\n").toStdString();
        size_t written = 0;
        // write may take only a part of the text, so the loop goes on from where it stopped, and
        // tries again after an interrupting signal. Any other failure leaves the count short,
        // which the test below catches.
        while (written < text.size())
        {
            const auto n = ::write (fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += (size_t) n;
        }
        const bool closed = ::close (fd) == 0;
        // The file is closed first because close can still report a write error. The rename runs
        // only if the close worked and all bytes are out, so a partial report never replaces an
        // existing one.
        if (! closed || written != text.size() || ::rename (temporary.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        {
            error = "the report cannot be written: " + juce::String (std::strerror (errno));
            ::unlink (temporary.c_str());
            return false;
        }
        return true;
    }
}
