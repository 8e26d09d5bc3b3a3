#pragma once

#include "processing/AudioProcess.h"

#include <memory>
#include <vector>

namespace varn
{
    /** Every built-in process, known by its four-character id, in menu order: a process's
        index here is the offset of its menu command from the base command id.

        Filled once at start-up and read-only afterwards, so any thread may read it; each
        create call makes an independent instance.
    */
    class ProcessRegistry
    {
    public:
        using Factory = std::function<std::unique_ptr<AudioProcess>()>;

        ProcessRegistry();
        ProcessRegistry (ProcessRegistry&&) noexcept;
        ProcessRegistry& operator= (ProcessRegistry&&) noexcept;

        /** The 27 built-in processes in menu order. */
        static ProcessRegistry createWithBuiltIns();

        //==============================================================================
        /** Appends a process; the factory is called once here for the description. */
        void add (Factory factory);

        /** Appends a process made by default construction. */
        template <typename ProcessType>
        void add() { add ([] { return std::unique_ptr<AudioProcess> (std::make_unique<ProcessType>()); }); }

        //==============================================================================
        /** A new instance of the first process with exactly this id (case counts), or null. */
        std::unique_ptr<AudioProcess> create (const juce::String& id) const;

        /** The index of the first process with this id, or -1. */
        int indexOf (const juce::String& id) const;

        /** The description of the first process with this id, or null. */
        const ProcessInfo* find (const juce::String& id) const;

        /** Every description, in registration (menu) order. */
        const std::vector<ProcessInfo>& getDescriptions() const noexcept { return descriptions; }

        /** A number that names these descriptions: made anew by every add (and for the
            registry a move empties), never given twice in a run. Tables made from the
            descriptions (a script parser's names) are still right while it is the same. */
        juce::uint64 getContentId() const noexcept { return contentId; }

    private:
        std::vector<ProcessInfo> descriptions;
        std::vector<Factory> factories;
        juce::uint64 contentId;

        JUCE_DECLARE_NON_COPYABLE (ProcessRegistry)
    };

    //==============================================================================
    // The groups of built-in processes after the first nine, each registering its rows of the
    // menu in order. Each is defined in the file of its group.
    void addEffectProcesses (ProcessRegistry&);      // EQUA COMP VERB LUFS
    void addClassicProcesses (ProcessRegistry&);     // RAPY HROT MODU AMPF DCLP NRMS BOOM PANR
    void addStretchProcesses (ProcessRegistry&);     // PTDR TICV TICP PHVC
    void addConvolutionProcesses (ProcessRegistry&); // IVRB CNVL
}
