#pragma once

#include "document/EditList.h"
#include "document/Progress.h"
#include "processing/AudioProcess.h"
#include "processing/Convolution.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace varn
{
    /** The wet, dry and tail settings of both convolution processes from their parameters. */
    Convolution::Settings settingsFrom (const juce::NamedValueSet& params, bool normalise);

    /** The two choices of the "tail" parameter: "Add the tail", "Keep the length". */
    const juce::StringArray& getTailChoices();

    //==============================================================================
    /** Convolution reverb ("IVRB") with one of the eight synthetic rooms or an impulse file
        from the user's or the shared impulse folder.

        The impulse files are found when the object is created; its description offers them
        after the rooms, and a render uses the file that this description offered under the
        chosen index, so a folder that changes between the choice and the render cannot
        swap the impulse for another. */
    class ImpulseVerb : public AudioProcess
    {
    public:
        struct ImpulseFile
        {
            juce::File file;
            juce::String name; // path below its folder, without a known extension
        };

        ImpulseVerb();

        const ProcessInfo& getInfo() const override { return info; }
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;

        //==============================================================================
        /** The impulse files of both folders, the user's first, sorted by name. */
        static std::vector<ImpulseFile> findImpulseFiles();

        /** "Varn Impulses" in the program's data folder. */
        static juce::File getUserFolder();

        /** VARN_SHARED_IMPULSES when it is an absolute path, else the system-wide folder. */
        static juce::File getSharedFolder();

        /** A reader for a WAV, AIFF or FLAC file, or null. */
        static std::unique_ptr<juce::AudioFormatReader> openImpulse (const juce::File& file);

    private:
        std::vector<ImpulseFile> files;
        ProcessInfo info;

        juce::AudioBuffer<float> loadImpulse (int space, double sampleRate) const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpulseVerb)
    };

    //==============================================================================
    /** Plays the selection through the audio on the clipboard as its impulse ("CNVL"). */
    class ConvolveWithClipboard : public ImpulseProcess
    {
    public:
        const ProcessInfo& getInfo() const override;
        bool render (const EditList& source, const juce::NamedValueSet& params,
                     WorkspaceWriter& writer, const ProgressCallback& progress) override;
        juce::String getProblem (const EditList& source) const override;
    };
}
