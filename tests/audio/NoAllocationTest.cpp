#include "audio/Recorder.h"
#include "audio/Transport.h"
#include "document/SourceKey.h"
#include "platform/OfflineDeviceType.h"
#include "plugins/InsertChain.h"

#include "AudioTestSupport.h"
#include "SanitizerBuild.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

// Counts every allocation and every release of memory made on a thread while it is inside a
// device callback (a free can take a lock or return pages to the system as much as a malloc).
// Ordinary builds interpose malloc and its kin (JUCE's buffers allocate through them, operator
// new and delete do too); the sanitizer builds own malloc themselves and report each call to
// hooks installed here instead.
#if VARN_SANITIZED_BUILD
 #define VARN_ALLOCATIONS_BY_HOOKS 1
#else
 #define VARN_ALLOCATIONS_BY_HOOKS 0
#endif

namespace
{
    thread_local bool insideCallback = false;
    std::atomic<int> callbackAllocations { 0 };
    std::atomic<int> callbackWaits { 0 };
    std::atomic<int> callbacksSeen { 0 };

    inline void count()
    {
        if (insideCallback)
        {
            const int index = callbackAllocations.fetch_add (1, std::memory_order_relaxed);
            // VARN_TRAP_CALLBACK_ALLOCATIONS=k stops at the k-th one (from 0), for a debugger.
            if (const char* trap = std::getenv ("VARN_TRAP_CALLBACK_ALLOCATIONS"); trap != nullptr && std::atoi (trap) == index)
                __builtin_trap();
        }
    }
}

// A lock the device thread has to wait for is counted too: the ordinary builds interpose
// pthread_mutex_lock (std::mutex and JUCE's CriticalSection go through it) and count a lock that
// was held elsewhere when the callback asked for it. The device manager takes an uncontended
// lock of its own around every block, so only waiting counts. The sanitizers own the lock calls.
#if ! VARN_ALLOCATIONS_BY_HOOKS
 #include <dlfcn.h>
 #include <pthread.h>

namespace
{
    using LockFunction = int (*) (pthread_mutex_t*);
    const LockFunction realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (insideCallback)
    {
        if (pthread_mutex_trylock (mutex) == 0)
            return 0;
        callbackWaits.fetch_add (1, std::memory_order_relaxed);
    }
    if (realLock != nullptr)
        return realLock (mutex);
    // Only while the program starts, before realLock is known.
    while (pthread_mutex_trylock (mutex) != 0)
        sched_yield();
    return 0;
}
#endif

#if VARN_ALLOCATIONS_BY_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
        [] (const volatile void*, size_t) { count(); },
        [] (const volatile void* p) { if (p != nullptr) count(); });
}
#else
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) { count(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { count(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) { count(); return __libc_realloc (p, size); }
    void free (void* p) { if (p != nullptr) count(); __libc_free (p); }
    void* memalign (size_t alignment, size_t size) { count(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { count(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        count();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

namespace varn
{
    namespace
    {
        // An offline device at 48 kHz, 256-frame blocks, two inputs and two outputs, whose
        // callbacks mark their thread for the counter.
        OfflineDevice* openCountedDevice (juce::AudioDeviceManager& manager)
        {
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
            if (manager.setAudioDeviceSetup (setup, true).isNotEmpty())
                return nullptr;
            return dynamic_cast<OfflineDevice*> (manager.getCurrentAudioDevice());
        }
    }

    TEST (DeviceCallback, TheCounterSeesAllocationsAndFrees)
    {
        callbackAllocations = 0;
        insideCallback = true;
        auto* p = new std::vector<int> (100);
        juce::HeapBlock<float> block (64);
        asm volatile ("" : : "g" (block.get()) : "memory"); // clang drops an allocation nothing uses
        insideCallback = false;
        EXPECT_EQ (callbackAllocations.exchange (0), 3);

        insideCallback = true;
        delete p;       // the vector's storage and the vector
        std::free (nullptr);
        insideCallback = false;
        EXPECT_EQ (callbackAllocations.exchange (0), 2);
    }

    // The trap on the device thread itself: a callback that allocates, frees or waits for a
    // lock held elsewhere is seen.
    TEST (DeviceCallback, TheTrapSeesAnAllocationAndAWaitOnTheDeviceThread)
    {
        if (VARN_ALLOCATIONS_BY_HOOKS)
            GTEST_SKIP() << "the sanitizers own the lock calls";
        struct Faulty final : juce::AudioIODeviceCallback
        {
            std::atomic<int> fault { 0 };   // 0 none, 1 allocate, 2 lock
            std::mutex lock;
            std::atomic<int> faults { 0 };

            void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int frames,
                                                   const juce::AudioIODeviceCallbackContext&) override
            {
                for (int c = 0; c < numOutputs; ++c)
                    juce::FloatVectorOperations::clear (outputs[c], frames);
                if (fault == 1)
                {
                    auto* block = new float[64];
                    asm volatile ("" : : "g" (block) : "memory");
                    delete[] block;
                    ++faults;
                }
                else if (fault == 2)
                {
                    const std::lock_guard<std::mutex> held (lock);
                    ++faults;
                }
            }
            void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
            void audioDeviceStopped() override {}
        } faulty;

        juce::AudioDeviceManager manager;
        auto* device = openCountedDevice (manager);
        ASSERT_NE (device, nullptr);
        manager.addAudioCallback (&faulty);
        ASSERT_TRUE (device->waitForSamples (device->getSamplesProcessed() + 1024, 5000));
        callbackAllocations = 0;
        callbackWaits = 0;
        ASSERT_TRUE (device->waitForSamples (device->getSamplesProcessed() + 2048, 5000));
        EXPECT_EQ (callbackAllocations.load(), 0);
        EXPECT_EQ (callbackWaits.load(), 0);

        faulty.fault = 1;
        ASSERT_TRUE (test::runMessagesUntil ([&] { return faulty.faults > 0; }, 5000));
        faulty.fault = 0;
        EXPECT_GE (callbackAllocations.exchange (0), 2);   // the new and the delete

        {
            // Held here while the callback asks for it.
            const std::lock_guard<std::mutex> held (faulty.lock);
            faulty.fault = 2;
            juce::Thread::sleep (50);      // a block or more: the callback is waiting now
        }
        ASSERT_TRUE (test::runMessagesUntil ([&] { return faulty.faults > 1; }, 5000));
        faulty.fault = 0;
        EXPECT_GE (callbackWaits.load(), 1);
        manager.removeAudioCallback (&faulty);
        manager.closeAudioDevice();
    }

    TEST (DeviceCallback, AllocatesNothingWhilePlayingScrubbingAndRecording)
    {
        juce::AudioDeviceManager manager;
        auto* device = openCountedDevice (manager);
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
        // JUCE's device manager sizes a buffer of its own in its first blocks (once); count from
        // the blocks after it.
        ASSERT_TRUE (device->waitForSamples (device->getSamplesProcessed() + 1024, 5000));
        callbackAllocations = 0;
        callbackWaits = 0;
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
        EXPECT_EQ (callbackWaits.load(), 0);
        manager.closeAudioDevice();
    }

    // The message thread plays from place after place, each play with a chain of its own,
    // seeks, and reads the clock as fast as it can between: the device thread goes on without
    // waiting for a lock the message thread holds (the class library's transport source took
    // one in every block and at every position read and swap).
    TEST (DeviceCallback, NeverWaitsWhileTheMessageThreadPlaysSeeksAndReadsTheClock)
    {
        if (VARN_ALLOCATIONS_BY_HOOKS)
            GTEST_SKIP() << "the sanitizers own the lock calls";
        juce::AudioDeviceManager manager;
        auto* device = openCountedDevice (manager);
        ASSERT_NE (device, nullptr);
        Document first (test::listOf (test::positionAudio (2, 96000), 48000), {}, {});
        Document second (test::listOf (test::positionAudio (2, 96000), 48000), {}, {});
        first.setInserts (std::make_shared<InsertChain>(), false);
        second.setInserts (std::make_shared<InsertChain>(), false);
        Transport transport (manager, nullptr);
        ASSERT_TRUE (device->waitForSamples (device->getSamplesProcessed() + 1024, 5000));
        callbackAllocations = 0;
        callbackWaits = 0;
        const int blocksBefore = callbacksSeen.load();

        juce::Random random (86);
        juce::int64 positions = 0;
        for (int i = 0; i < 16; ++i)
        {
            auto& doc = i % 2 == 0 ? first : second;
            transport.play (doc, { 0, 96000 }, true, random.nextInt (90000), 0);
            transport.moveLoop (doc, { 0, 96000 - random.nextInt (2000) });
            const auto until = device->getSamplesProcessed() + 1024;
            while (device->getSamplesProcessed() < until)
                positions += transport.getPosition() > 0 ? 1 : 0;
        }
        transport.stop();

        EXPECT_GT (positions, 0);
        EXPECT_GT (callbacksSeen.load() - blocksBefore, 60);
        EXPECT_EQ (callbackWaits.load(), 0);
        EXPECT_EQ (callbackAllocations.load(), 0);
        manager.closeAudioDevice();
    }

    TEST (DeviceCallback, AllocatesNothingWithFortyInsertChannels)
    {
        juce::AudioDeviceManager manager;
        auto* device = openCountedDevice (manager);
        ASSERT_NE (device, nullptr);
        Document doc (test::listOf (test::positionAudio (40, 48000), 48000), {}, {});
        Transport transport (manager, nullptr);
        ASSERT_TRUE (device->waitForSamples (device->getSamplesProcessed() + 1024, 5000));
        callbackAllocations = 0; // the device manager's own first-block buffer
        callbackWaits = 0;
        transport.play (doc, { 0, 48000 }, true, 0, {});
        // With 32 or more insert channels the first block of a play builds their view (JUCE's
        // buffers keep pointer lists of up to 31 channels inside); every block after that is free.
        ASSERT_TRUE (device->waitForSamples (device->getSamplesProcessed() + 1024, 5000));
        EXPECT_LE (callbackAllocations.exchange (0), 1);
        const auto base = device->getSamplesProcessed();
        ASSERT_TRUE (device->waitForSamples (base + 9600, 5000));
        EXPECT_EQ (transport.getInsertChannels(), 40);
        EXPECT_GT (callbacksSeen.load(), 30);
        EXPECT_EQ (callbackAllocations.load(), 0);
        EXPECT_EQ (callbackWaits.load(), 0);
        transport.stop();
        manager.closeAudioDevice();
    }
}
