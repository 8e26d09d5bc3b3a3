#include "audio/Recorder.h"
#include "audio/Transport.h"
#include "document/SourceKey.h"
#include "platform/OfflineDeviceType.h"
#include "plugins/InsertChain.h"

#include "AudioTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

// Counts every allocation made on a thread while it is inside a device callback.
namespace
{
    thread_local bool insideCallback = false;
    std::atomic<int> callbackAllocations { 0 };
    std::atomic<int> callbacksSeen { 0 };

    void* counted (std::size_t size)
    {
        if (insideCallback)
            callbackAllocations.fetch_add (1);
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return counted (size); }
void* operator new[] (std::size_t size) { return counted (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return counted (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return counted (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace varn
{
    TEST (DeviceCallback, TheCounterSeesAllocations)
    {
        insideCallback = true;
        auto* p = new std::vector<int> (100);
        insideCallback = false;
        delete p;
        EXPECT_EQ (callbackAllocations.exchange (0), 2);
    }

    TEST (DeviceCallback, AllocatesNothingWhilePlayingScrubbingAndRecording)
    {
        juce::AudioDeviceManager manager;
        auto type = std::make_unique<OfflineDeviceType> (2, 2);
        type->setCallbackObserver ([] (bool before)
        {
            insideCallback = before;
            callbacksSeen += before ? 1 : 0;
        });
        manager.addAudioDeviceType (std::move (type));
        manager.setCurrentAudioDeviceType (OfflineDeviceType::typeName, true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = setup.inputDeviceName = OfflineDeviceType::typeName;
        setup.sampleRate = 48000;
        setup.bufferSize = 256;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
        setup.inputChannels.setRange (0, 2, true);
        setup.outputChannels.setRange (0, 2, true);
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        auto* device = dynamic_cast<OfflineDevice*> (manager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);

        // A document with tracks, envelopes, a routed group and its own insert chain.
        auto state = test::stateOf (test::positionAudio (2, 96000));
        for (int id = 1; id <= 3; ++id)
        {
            Track t;
            t.id = id;
            t.audio = test::listOf (test::constantAudio (id == 2 ? 1 : 2, 96000, 0.01f * (float) id), 48000);
            state->tracks.push_back (t);
        }
        auto& volume = state->automation.bySource[1].volume;
        volume.points.push_back ({ 0, -6.0f });
        volume.points.push_back ({ 90000, -20.0f });
        Document doc (*state);
        TrackControls panned;
        panned.pan = 0.3f;
        doc.mixer->set (2, panned);

        InsertChain shared;
        Transport transport (manager, &shared);
        test::TempFolder temp;
        ScratchSpace scratch (temp.file ("scratch"));
        Recorder recorder (scratch);
        manager.addAudioCallback (&recorder);
        transport.setSignalSource (2);

        transport.play (doc, { 0, 96000 }, true, 0, 1000);
        const auto base = device->getSamplesProcessed();
        ASSERT_TRUE (device->waitForSamples (base + 9600, 5000));
        juce::String error;
        ASSERT_TRUE (recorder.start (error)) << error;
        ASSERT_TRUE (device->waitForSamples (base + 19200, 5000));
        doc.perform ("Edit", *state, {}); // a new snapshot while playing
        ASSERT_TRUE (device->waitForSamples (base + 28800, 5000));
        transport.setSpeed (1.0, 0.0);
        transport.startScrub (doc, 4000, 50);
        ASSERT_TRUE (device->waitForSamples (base + 38400, 5000));
        transport.scrubTo (9000);
        ASSERT_TRUE (device->waitForSamples (base + 48000, 5000));
        transport.stopScrub();
        ASSERT_NE (recorder.stop(), nullptr);
        manager.removeAudioCallback (&recorder);

        EXPECT_GT (callbacksSeen.load(), 150);
        EXPECT_EQ (callbackAllocations.load(), 0);
        manager.closeAudioDevice();
    }
}
