/*
 * Sounds clicked chords through the audio device. play leaves the output channel in an atomic,
 * hands the notes to the piano and wakes the audio; the device callback then clears the outputs,
 * renders the piano into one pair and scales it by the transport's gain.
 */
#include "app/ChordAudition.h"

#include "audio/Transport.h"
#include "platform/AudioActivity.h"

namespace varn
{
    AppContext::ChordAudition::ChordAudition (AppContext& c) : context (c)
    {
        // A rate to start with; audioDeviceAboutToStart prepares the piano again at the device's
        // own.
        piano.prepare (48000.0);
    }

    void AppContext::ChordAudition::play (const std::vector<int>& notes)
    {
        // Without a transport the last channel stays in use, at first 0.
        if (context.transport != nullptr)
            outputChannel = context.transport->getOutputLayout().main;
        piano.play (notes);
        AudioActivity::wake();
    }

    void AppContext::ChordAudition::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                                      float* const* outputs, int numOutputs, int numSamples,
                                                                      const juce::AudioIODeviceCallbackContext&)
    {
        if (numOutputs <= 0)
            return;
        // Cleared before the early returns below, so outputs the piano does not fill are silent
        // instead of holding stale samples.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        if (outputs[0] == nullptr)
            return;

        // Keeps the pair inside the device: with 4 outputs a stored 6 becomes 2, giving outputs 2
        // and 3. With a single output it is 0 and there is no right side.
        const int first = juce::jlimit (0, std::max (numOutputs - 2, 0), outputChannel.load());
        float* left = outputs[first];
        float* right = first + 1 < numOutputs ? outputs[first + 1] : nullptr;
        if (left == nullptr)
            return;

        piano.render (left, right, numSamples);

        if (context.transport != nullptr)
        {
            const float level = context.transport->getGain();
            juce::FloatVectorOperations::multiply (left, level, numSamples);
            if (right != nullptr)
                juce::FloatVectorOperations::multiply (right, level, numSamples);
        }
    }

    void AppContext::ChordAudition::audioDeviceAboutToStart (juce::AudioIODevice* device)
    {
        if (device != nullptr)
            piano.prepare (device->getCurrentSampleRate());
    }
}
