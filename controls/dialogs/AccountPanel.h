#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    class AppContext;

    /** Signs in to the maker's account: an e-mail address, then the six-digit code the service
        e-mails to it; the refresh token it gives goes to the context's secure store and nowhere
        else. Also signs out. Each service call runs on a thread of its own; a result that comes
        back after the panel has gone is dropped. Message thread only. */
    class AccountPanel final : public juce::Component
    {
    public:
        enum class Step
        {
            email,
            code,
            signedIn
        };

        explicit AccountPanel (AppContext& context);
        ~AccountPanel() override;

        void resized() override;

        Step getStep() const noexcept                   { return step; }

        /** Opens the panel in a dialog of its own ("Mirewold Account"). */
        static void show (AppContext& context);

        static constexpr juce::uint32 errorColour = 0xffff8a80;

    private:
        void showStep (Step newStep);
        void setStatus (const juce::String& text, bool isError);
        void setBusy (const juce::String& text);
        void showError (const juce::String& error);
        void act();
        void sendCode();
        void signIn();
        void signOut();
        juce::String getServiceRoot() const;

        AppContext& context;
        Step step = Step::email;
        juce::Label intro, status;
        juce::TextEditor field;
        juce::TextButton action;
        juce::String email;

        JUCE_DECLARE_WEAK_REFERENCEABLE (AccountPanel)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountPanel)
    };
}
