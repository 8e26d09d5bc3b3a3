#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace varn
{
    class AppContext;

    /** The strip of command buttons above a main window's documents, and the content of the
        floating toolbar palette. Message thread only. */
    class VarnToolbar : public juce::Component
    {
    public:
        explicit VarnToolbar (AppContext& context);
        ~VarnToolbar() override;

        /** Called after an options change rebuilt the buttons, so an owner that sizes the
            toolbar to its ideal width can resize. */
        std::function<void()> onButtonsChanged;

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        AppContext& context;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarnToolbar)
    };
}
