#pragma once

#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "audio/Transport.h"
#include "document/Workspace.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/LaunchFitted.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    inline std::shared_ptr<MemoryWorkspace> memory (int channels, juce::int64 length, double rate,
                                                    const std::function<float (int, int)>& value)
    {
        juce::AudioBuffer<float> buffer (channels, (int) length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < (int) length; ++i)
                buffer.setSample (c, i, value (c, i));
        return std::make_shared<MemoryWorkspace> (std::move (buffer), rate);
    }

    /** A document of memory audio with its peaks; by default a ramp repeating every 100 samples. */
    inline std::unique_ptr<Document> makeDocument (int channels, juce::int64 length, double rate,
                                                   const std::function<float (int, int)>& value = {})
    {
        auto workspace = memory (channels, length, rate, value ? value : [] (int, int i) { return (float) (i % 100) / 100.0f; });
        workspace->buildPeaks ({});
        return std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList());
    }

    inline juce::AudioBuffer<float> samplesOf (const EditList& audio)
    {
        juce::AudioBuffer<float> buffer (audio.getNumChannels(), (int) audio.getLength());
        audio.read (buffer, 0, 0, (int) audio.getLength());
        return buffer;
    }

    /** The same channels, length and samples. */
    inline bool sameSamples (const EditList& a, const EditList& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getLength() != b.getLength())
            return false;
        const auto x = samplesOf (a), y = samplesOf (b);
        for (int c = 0; c < x.getNumChannels(); ++c)
            for (int i = 0; i < x.getNumSamples(); ++i)
                if (x.getSample (c, i) != y.getSample (c, i))
                    return false;
        return true;
    }

    /** An editor on the offline device, with blending off so that edits are sample-exact. */
    struct EditorFixture
    {
        ContextFixture fixture;
        AppContext& context;
        std::unique_ptr<DocumentEditor> editor;

        EditorFixture()
            : context ((fixture.writeSettings ("audioDeviceState", ContextFixture::offlineDeviceState()), fixture.make()))
        {
            auto options = context.options;
            options.blend.enabled = false;
            context.setOptions (options);
        }

        ~EditorFixture()
        {
            closeAlerts();
            if (context.transport != nullptr)
                context.transport->stop();
            editor.reset();
        }

        DocumentEditor& open (std::unique_ptr<Document> document)
        {
            editor = std::make_unique<DocumentEditor> (context, std::move (document));
            return *editor;
        }

        Document& doc() { return editor->getDocument(); }

        /** The file opened as a document in place, as the program opens it; null (and a failure) if it does not open. */
        std::unique_ptr<Document> openFile (const juce::File& file)
        {
            juce::String error;
            auto document = context.audioFileIO.open (file, context.scratch, {}, error);
            EXPECT_NE (document, nullptr) << error;
            return document;
        }

        /** The alert that shows up within 5 s, or null. */
        static juce::AlertWindow* findAlert()
        {
            juce::AlertWindow* alert = nullptr;
            runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, 5000);
            return alert;
        }

        /** Closes the alerts and the launched dialogs (the AI Tools window, for one). */
        static void closeAlerts()
        {
            while (auto* alert = getFrontAlert())
            {
                alert->exitModalState (0);
                runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 2000);
            }
            closeFittedDialogs();
        }
    };
}
