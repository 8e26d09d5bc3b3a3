#include "platform/JackDeviceType.h"

#include "document/Diagnostics.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace varn
{
    namespace
    {
        /** Runs the step on a thread of its own and waits for it at most waitMs; false when it is
            still running then (it goes on, holding what it captured). */
        bool finishesInTime (std::function<void()> step)
        {
            struct Finish
            {
                std::mutex lock;
                std::condition_variable finished;
                bool done = false;
            };
            auto finish = std::make_shared<Finish>();
            std::thread ([step = std::move (step), finish]
            {
                juce::Thread::setCurrentThreadName ("JACK step");
                step();
                {
                    const std::scoped_lock sl (finish->lock);
                    finish->done = true;
                }
                finish->finished.notify_all();
            }).detach();

            std::unique_lock lock (finish->lock);
            return finish->finished.wait_for (lock, std::chrono::milliseconds (JackDeviceType::waitMs),
                                              [&] { return finish->done; });
        }
    }

    //==============================================================================
    class JackDeviceType::Device final : public juce::AudioIODevice
    {
    public:
        explicit Device (std::unique_ptr<juce::AudioIODevice> classLibraryDevice)
            : AudioIODevice (classLibraryDevice->getName(), classLibraryDevice->getTypeName()),
              device (std::move (classLibraryDevice))
        {
        }

        ~Device() override
        {
            close();
            // The class library's device talks to the server once more as it goes.
            if (! lost && ! finishesInTime ([gone = std::move (device)]() mutable { gone.reset(); }))
                Diagnostics::log ("The JACK server did not answer within " + juce::String (waitMs)
                                  + " ms while its device was let go: left to end on its own");
        }

        juce::AudioIODevice& getClassLibraryDevice() const { return *device; }

        juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double sampleRate,
                           int bufferSize) override
        {
            if (lost)
                return TRANS ("The JACK server isn't answering.");
            auto answer = std::make_shared<juce::String>();
            if (finishesInTime ([held = device, answer, inputs, outputs, sampleRate, bufferSize]
                                { *answer = held->open (inputs, outputs, sampleRate, bufferSize); }))
                return *answer;
            lost = true;
            Diagnostics::log ("The JACK server did not answer within " + juce::String (waitMs)
                              + " ms while its device opened: left to open on its own");
            return TRANS ("The JACK server isn't answering.");
        }

        void close() override
        {
            if (lost || ! device->isOpen())
                return;
            device->stop();     // no word with the server: only the callback changes
            if (finishesInTime ([held = device] { held->close(); }))
                return;
            lost = true;
            Diagnostics::log ("The JACK server did not answer within " + juce::String (waitMs)
                              + " ms while its device closed: left to close on its own");
        }

        bool isOpen() override                          { return ! lost && device->isOpen(); }
        void start (juce::AudioIODeviceCallback* callback) override { if (! lost) device->start (callback); }
        void stop() override                            { if (! lost) device->stop(); }
        bool isPlaying() override                       { return ! lost && device->isPlaying(); }
        juce::String getLastError() override            { return device->getLastError(); }

        juce::StringArray getOutputChannelNames() override      { return device->getOutputChannelNames(); }
        juce::StringArray getInputChannelNames() override       { return device->getInputChannelNames(); }
        juce::Array<double> getAvailableSampleRates() override  { return device->getAvailableSampleRates(); }
        juce::Array<int> getAvailableBufferSizes() override     { return device->getAvailableBufferSizes(); }
        int getDefaultBufferSize() override                     { return device->getDefaultBufferSize(); }
        int getCurrentBufferSizeSamples() override              { return device->getCurrentBufferSizeSamples(); }
        double getCurrentSampleRate() override                  { return device->getCurrentSampleRate(); }
        int getCurrentBitDepth() override                       { return device->getCurrentBitDepth(); }
        juce::BigInteger getActiveOutputChannels() const override { return device->getActiveOutputChannels(); }
        juce::BigInteger getActiveInputChannels() const override  { return device->getActiveInputChannels(); }
        int getOutputLatencyInSamples() override                { return device->getOutputLatencyInSamples(); }
        int getInputLatencyInSamples() override                 { return device->getInputLatencyInSamples(); }
        int getXRunCount() const noexcept override              { return device->getXRunCount(); }

    private:
        std::shared_ptr<juce::AudioIODevice> device;
        bool lost = false;      // a step did not finish in time: the device is the late step's

        JUCE_DECLARE_NON_COPYABLE (Device)
    };

    //==============================================================================
    JackDeviceType::JackDeviceType (std::unique_ptr<juce::AudioIODeviceType> classLibraryType)
        : AudioIODeviceType (classLibraryType->getTypeName()), type (std::move (classLibraryType))
    {
        // No names yet: asking an unscanned library type for them trips its assertion, and the
        // device manager scans every type before it lists or opens one.
        type->addListener (this);
    }

    JackDeviceType::~JackDeviceType()
    {
        type->removeListener (this);
        // A thread parked in the library still uses the type: it is left to that thread.
        if (typeBusy->load())
            type.release();
    }

    namespace
    {
        /** Clears the flag when the last holder lets go: the step's thread, late or not. */
        struct BusyStep
        {
            std::shared_ptr<std::atomic<bool>> busy;
            std::unique_ptr<juce::AudioIODevice> device;
            ~BusyStep() { busy->store (false); }
        };
    }

    void JackDeviceType::scanForDevices()
    {
        // The class library's scan connects to the server. While one is still late, the names
        // it found last stand.
        if (typeBusy->load())
            return;
        typeBusy->store (true);
        auto step = std::make_shared<BusyStep>();
        step->busy = typeBusy;
        if (! finishesInTime ([library = type.get(), step] { library->scanForDevices(); }))
        {
            Diagnostics::log ("The JACK server did not answer within " + juce::String (waitMs)
                              + " ms while its devices were listed: left to end on its own");
            return;
        }
        step.reset();
        keepNames();
    }

    void JackDeviceType::keepNames()
    {
        for (const auto input : { false, true })
        {
            names[input] = type->getDeviceNames (input);
            defaultIndex[input] = type->getDefaultDeviceIndex (input);
        }
    }

    juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const { return names[wantInputNames]; }
    int JackDeviceType::getDefaultDeviceIndex (bool forInput) const        { return defaultIndex[forInput]; }
    bool JackDeviceType::hasSeparateInputsAndOutputs() const               { return type->hasSeparateInputsAndOutputs(); }
    void JackDeviceType::audioDeviceListChanged()                          { callDeviceChangeListeners(); }

    int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
    {
        if (auto* ours = dynamic_cast<Device*> (device); ours != nullptr && ! typeBusy->load())
            return type->getIndexOfDevice (&ours->getClassLibraryDevice(), asInput);
        return -1;
    }

    juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
    {
        // The class library's device connects to the server as it is made. While a step is still
        // late, the library is that step's: no second thread is parked beside it.
        if (typeBusy->load())
            return nullptr;
        typeBusy->store (true);
        auto step = std::make_shared<BusyStep>();
        step->busy = typeBusy;
        if (! finishesInTime ([library = type.get(), step, outputDeviceName, inputDeviceName]
                              { step->device.reset (library->createDevice (outputDeviceName, inputDeviceName)); }))
        {
            Diagnostics::log ("The JACK server did not answer within " + juce::String (waitMs)
                              + " ms while its device was made: left to end on its own");
            return nullptr;
        }
        auto device = std::move (step->device);
        step.reset();
        return device != nullptr ? new Device (std::move (device)) : nullptr;
    }
}
