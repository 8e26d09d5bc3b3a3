/*
 * Serves scan requests inside the worker process. A request arrives on the link's thread and is
 * searched there if the format allows it; otherwise it is queued and searched on the message
 * thread. Either way one reply goes back, holding the descriptions found or a reason for finding
 * none. One mutex keeps the two threads from scanning at the same time. The process ends itself on
 * a quit message or when the link is lost, and the functions at the end create the worker from the
 * command line and destroy it.
 */
#include "plugins/PluginScanner.h"
#include "plugins/PluginNames.h"

#include <deque>
#include <mutex>

namespace varn
{
    namespace
    {
        /** The worker's end of the link. Requests arrive on the link's thread; a format that
            must be searched on the message thread has its requests queued for it. One scan
            runs at a time. */
        class ScannerWorker final : public juce::ChildProcessWorker,
                                    private juce::AsyncUpdater
        {
        public:
            ScannerWorker() { formats.addDefaultFormats(); }
            // An update still pending must not reach an object that is being destroyed.
            ~ScannerWorker() override { cancelPendingUpdate(); }

            void handleMessageFromCoordinator (const juce::MemoryBlock& block) override
            {
                if (block.isEmpty())
                    return;
                // Reads up to the first zero byte: a control word, or the format's name in a scan
                // request.
                const auto first = juce::MemoryInputStream (block, false).readString();
                if (first == PluginScanner::quitMessage)
                    juce::Process::terminate();
                if (first == PluginScanner::comeForwardMessage)
                {
                    // A licence or trial window the plug-in opened should be seen.
                    juce::MessageManager::callAsync ([] { juce::Process::makeForegroundProcess(); });
                    return;
                }

                // Held through the whole search, not just for the queue, so that a search on the
                // message thread can't overlap this one.
                const std::lock_guard<std::mutex> l (mutex);
                auto scan = doScan (block);
                if (! scan.found.isEmpty())
                    sendResults (scan.found, {});
                else if (scan.format == nullptr || scan.ran)
                    sendResults (scan.found, explain (block));
                else
                {
                    pending.push_back (block);
                    triggerAsyncUpdate();
                }
            }

            void handleConnectionLost() override
            {
                // Nothing is left to serve once the program that started us is gone.
                juce::Process::terminate();
            }

        private:
            // A format with `ran` false means the file still has to be searched on the message
            // thread. No format means the request named one this worker doesn't have.
            struct Scan
            {
                juce::AudioPluginFormat* format = nullptr;
                bool ran = false;
                juce::OwnedArray<juce::PluginDescription> found;
            };

            void handleAsyncUpdate() override
            {
                // Several triggers can be merged into a single call, so the queue is emptied here.
                // The lock is taken anew for each request. On this thread doScan searches whenever
                // the format is known, so a request never needs queueing again.
                for (;;)
                {
                    const std::lock_guard<std::mutex> l (mutex);
                    if (pending.empty())
                        return;
                    const auto block = pending.front();
                    auto scan = doScan (block);
                    sendResults (scan.found, scan.found.isEmpty() ? explain (block) : juce::String());
                    pending.pop_front();
                }
            }

            // Fills `file` even when no format matches. The returned pointer belongs to `formats`.
            juce::AudioPluginFormat* findFormat (const juce::MemoryBlock& block, juce::String& file)
            {
                juce::MemoryInputStream in (block, false);
                const auto name = in.readString();
                file = in.readString();
                for (auto* format : formats.getFormats())
                    if (format->getName() == name)
                        return format;
                return nullptr;
            }

            /** Searches the file where the format allows it: on the message thread, or on any
                thread for a format that needs the message thread free while it creates. */
            Scan doScan (const juce::MemoryBlock& block)
            {
                Scan scan;
                juce::String file;
                scan.format = findFormat (block, file);
                if (scan.format == nullptr)
                    return scan;
                // The format is asked about its threading needs with the file alone, as nothing
                // else is known before the search.
                juce::PluginDescription description;
                description.fileOrIdentifier = file;
                scan.ran = juce::MessageManager::getInstance()->isThisTheMessageThread()
                        || scan.format->requiresUnblockedMessageThreadDuringCreation (description);
                if (scan.ran)
                    scan.format->findAllTypesForFile (scan.found, file);
                // Done before replying, so the program receives descriptions that have already
                // been through the repair.
                for (auto* found : scan.found)
                    *found = PluginNames::repaired (*found);
                return scan;
            }

            juce::String explain (const juce::MemoryBlock& block)
            {
                // The request is read again to get the format's name and the file; an unknown
                // format gives "none".
                juce::String file;
                if (auto* format = findFormat (block, file))
                    return PluginScanner::explainNoPlugins (format->getName(), file);
                return "none";
            }

            void sendResults (const juce::OwnedArray<juce::PluginDescription>& found, const juce::String& reason)
            {
                juce::XmlElement list ("LIST");
                // The XML list takes ownership of each element.
                for (auto* description : found)
                    list.addChildElement (description->createXml().release());
                if (found.isEmpty() && reason.isNotEmpty())
                    list.setAttribute ("reason", reason);
                const auto text = list.toString();
                // The text goes without a terminating zero; the receiver takes its length from the
                // block's size.
                sendMessageToCoordinator (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
            }

            // Guards `pending` and also makes sure that one search runs at a time.
            std::mutex mutex;
            std::deque<juce::MemoryBlock> pending;
            juce::AudioPluginFormatManager formats;
        };

        // Holds the process's only worker. It is empty until a connection succeeds and again after
        // shutdownWorker.
        std::unique_ptr<ScannerWorker>& workerOwner()
        {
            static std::unique_ptr<ScannerWorker> worker;
            return worker;
        }
    }

    bool PluginScanner::runAsWorkerIfRequested (const juce::String& commandLine)
    {
        // JUCE's own test, made before the formats exist: LV2's loads every bundle it finds.
        if (! commandLine.trim().startsWith ("--" + juce::String (workerId) + ":"))
            return false;
        auto worker = std::make_unique<ScannerWorker>();
        // If connecting fails, the local worker is destroyed and the caller is told that this
        // isn't a worker process. Ownership is handed over only after success.
        if (! worker->initialiseFromCommandLine (commandLine, workerId, 0))
            return false;
        workerOwner() = std::move (worker);
        return true;
    }

    void PluginScanner::shutdownWorker()
    {
        // Does nothing when there is no worker, so an ordinary process may call it too.
        workerOwner().reset();
    }
}
