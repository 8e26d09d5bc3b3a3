#pragma once

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "ui/shell/VarnApplication.h"
#include "document/Document.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "controls/dialogs/Alerts.h"

#include "DisplaySupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn::test
{
    /** The application brought up in-process, in folders of its own on the offline device,
        and taken down again at the end. */
    class ShellFixture
    {
    public:
        ShellFixture()
        {
            prepareDisplay();
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            fixture.writeSettings ("audioDeviceState", ContextFixture::offlineDeviceState());
            fixture.writeSettings ("scanNewPlugInFolders", "0");
            fixture.writeSettings ("showAISetupAtLaunch", "0");
        }

        ~ShellFixture()
        {
            while (auto* alert = getFrontAlert())
                dismiss (alert);
            if (app != nullptr)
            {
                app->shutdown();
                app.reset();
            }
            juce::JUCEApplicationBase::createInstance = nullptr;
        }

        VarnApplication& start (const juce::String& commandLine = {})
        {
            app = std::make_unique<VarnApplication>();
            app->initialise (commandLine);
            return *app;
        }

        AppContext& context() { return *app->getContext(); }

        /** A file of noise of a given length, channel count and rate. */
        juce::File writeAudio (const juce::String& name, int numChannels = 2, double sampleRate = 44100.0,
                               int numSamples = 4410)
        {
            const auto file = fixture.folder.file (name);
            file.deleteFile();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) numChannels, 16, {}, 0));
            juce::AudioBuffer<float> buffer (numChannels, numSamples);
            juce::Random random (1);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
            writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
            return file;
        }

        /** Runs messages until no file is loading any more. */
        bool waitForLoads (int timeoutMs = 10000)
        {
            return runMessagesUntil ([this] { return app->getFilesBeingOpened().isEmpty(); }, timeoutMs);
        }

        void settle (int ms = 50) { runMessagesUntil ([] { return false; }, ms); }

        /** The alert that shows next, or null after the time-out. */
        juce::AlertWindow* waitForAlert (int timeoutMs = 5000)
        {
            juce::AlertWindow* alert = nullptr;
            runMessagesUntil ([&] { return (alert = getFrontAlert()) != nullptr; }, timeoutMs);
            return alert;
        }

        /** Answers an alert with its last button and waits until it has gone. */
        void dismiss (juce::AlertWindow* alert)
        {
            alert->exitModalState (0);
            runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 3000);
        }

        /** Clicks the alert's button with that text and waits until the alert has gone. */
        void press (juce::AlertWindow* alert, const juce::String& text)
        {
            for (auto* child : alert->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                {
                    button->triggerClick();
                    runMessagesUntil ([alert] { return getFrontAlert() != alert; }, 3000);
                    return;
                }
            ADD_FAILURE() << "no button " << text;
        }

        ContextFixture fixture;
        std::unique_ptr<VarnApplication> app;
    };
}
