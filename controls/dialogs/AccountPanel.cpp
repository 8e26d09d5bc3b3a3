/*
 * Drives a three-step sign-in form in which one text field and one button change their meaning
 * with `step`: ask for an address, ask for the code, or offer to sign out. A press goes through
 * act() to the method for the current step, which disables the controls, copies what it needs and
 * makes its service call on another thread. The answer comes back on the message thread and ends
 * in showStep() or showError(), both of which enable the controls again. The sign-in itself lives
 * in the AppContext, so a panel opened later starts from what is stored there.
 */
#include "controls/dialogs/AccountPanel.h"

#include "app/Account.h"
#include "app/AppContext.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "controls/dialogs/LaunchFitted.h"

namespace varn
{
    namespace
    {
        /** Runs the call on a thread of its own and hands its result to `then` on the message
            thread, unless the panel has gone meanwhile. */
        template <typename Result>
        void inBackground (AccountPanel& panel, std::function<Result()> call, std::function<void (AccountPanel&, const Result&)> then)
        {
            // The weak reference is made here, on the message thread, and read again only inside
            // callAsync, on the same thread. The worker thread carries it along without looking at
            // the panel, so `call` must hold copies of what it needs rather than reach into the
            // panel.
            juce::Thread::launch ([weak = juce::WeakReference<AccountPanel> (&panel), call = std::move (call), then = std::move (then)]
            {
                auto result = call();
                juce::MessageManager::callAsync ([weak, result = std::move (result), then]
                {
                    if (auto* p = weak.get())
                        then (*p, result);
                });
            });
        }
    }

    AccountPanel::AccountPanel (AppContext& c) : context (c)
    {
        intro.setText (tr ("Your Mirewold account lets the assistant use Claude and keeps your usage summaries. "
                           "Sign in with your e-mail address: Mirewold e-mails you a code to type here."),
                       juce::dontSendNotification);
        intro.setFont (juce::Font (13.0f));
        intro.setJustificationType (juce::Justification::topLeft);
        intro.setMinimumHorizontalScale (1.0f);
        status.setFont (juce::Font (13.0f));
        status.setJustificationType (juce::Justification::topLeft);
        status.setMinimumHorizontalScale (1.0f);
        field.setFont (juce::Font (14.0f));
        field.setIndents (6, 5);
        // Return goes round the button, so it has to check for itself that no call is under way.
        field.onReturnKey = [this] { if (action.isEnabled()) act(); };
        // The field keeps Escape from the dialog otherwise.
        field.onEscapeKey = [this]
        {
            if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        };
        action.onClick = [this] { act(); };
        for (auto* child : std::initializer_list<juce::Component*> { &intro, &status, &field, &action })
            addAndMakeVisible (child);
        setSize (440, 170);
        // A stored sign-in opens the panel at its last step; otherwise it starts by asking for the
        // address.
        showStep (context.getAccountSignIn().isNotEmpty() ? Step::signedIn : Step::email);
    }

    AccountPanel::~AccountPanel() = default;

    void AccountPanel::show (AppContext& context)
    {
        launchDialog (std::make_unique<AccountPanel> (context), tr ("Mirewold Account"));
    }

    void AccountPanel::resized()
    {
        auto area = getLocalBounds().reduced (16);
        // At the set size of 440 by 170 the margins leave 408 by 138: the intro takes 48, the row
        // 28 and the two gaps 16, so the status text gets the last 46. The field is 408 - 110 - 8
        // = 290 wide.
        intro.setBounds (area.removeFromTop (48));
        area.removeFromTop (8);
        auto row = area.removeFromTop (28);
        action.setBounds (row.removeFromRight (110));
        row.removeFromRight (8);
        field.setBounds (row);
        area.removeFromTop (8);
        status.setBounds (area);
    }

    juce::String AccountPanel::getServiceRoot() const
    {
        return context.getSettings().getValue ("accountServiceUrl");
    }

    void AccountPanel::showStep (Step newStep)
    {
        // The step is stored first because act() reads it to decide what the next press does.
        // Enabling both controls here ends the busy state that the successful calls leave behind.
        step = newStep;
        field.setEnabled (true);
        action.setEnabled (true);
        switch (step)
        {
            case Step::email:
                setStatus ({}, false);
                field.setVisible (true);
                field.setTextToShowWhenEmpty (tr ("E-mail address"), juce::Colours::grey);
                // The address is kept in `email`, so coming back to this step offers the one used
                // before. It is empty in a panel that opened already signed in.
                field.setText (email, false);
                action.setButtonText (tr ("Send Code"));
                break;
            case Step::code:
                setStatus (tr ("Type the 6-digit code we sent to {0}.", email), false);
                field.setVisible (true);
                field.setTextToShowWhenEmpty (tr ("Code"), juce::Colours::grey);
                field.clear();
                action.setButtonText (tr ("Sign In"));
                break;
            case Step::signedIn:
                setStatus (tr ("Signed in as {0}", context.getAccountEmail()), false);
                field.setVisible (false);
                // The field is only hidden, so the typed code is cleared out of it too.
                field.clear();
                action.setButtonText (tr ("Sign Out"));
                break;
        }
        resized();
        // In the constructor the panel is not on screen yet, and a component that isn't showing
        // can't take the keyboard.
        if (field.isVisible() && field.isShowing())
            field.grabKeyboardFocus();
    }

    // An error puts its own colour on the label; other text removes it again, so the label falls
    // back to its look and feel's colour.
    void AccountPanel::setStatus (const juce::String& text, bool isError)
    {
        status.setText (text, juce::dontSendNotification);
        if (isError)
            status.setColour (juce::Label::textColourId, juce::Colour (errorColour));
        else
            status.removeColour (juce::Label::textColourId);
        status.repaint();
    }

    void AccountPanel::setBusy (const juce::String& text)
    {
        // With both controls off, no second call can be started until showStep() or showError()
        // turns them on again. Each path out of a busy state must therefore reach one of the two.
        field.setEnabled (false);
        action.setEnabled (false);
        setStatus (text, false);
    }

    void AccountPanel::showError (const juce::String& error)
    {
        field.setEnabled (true);
        action.setEnabled (true);
        setStatus (error, true);
        // Disabled while busy, the field lost the keyboard: it gets it back, its text selected
        // to be typed over.
        if (field.isVisible() && field.isShowing())
        {
            field.grabKeyboardFocus();
            field.selectAll();
        }
    }

    void AccountPanel::act()
    {
        switch (step)
        {
            case Step::email: sendCode(); break;
            case Step::code: signIn(); break;
            case Step::signedIn: signOut(); break;
        }
    }

    void AccountPanel::sendCode()
    {
        // The address is remembered because the field holds the code by the time signIn() needs to
        // send both.
        email = field.getText().trim();
        setBusy (tr ("Sending a code..."));
        // The captures are evaluated here, before the thread starts, so the worker reads only its
        // own copies. An empty string as the result means the code was sent; other text is the
        // error to show.
        inBackground<juce::String> (*this, [root = getServiceRoot(), address = email] { return Account::sendCode (root, address); },
                                    [] (AccountPanel& panel, const juce::String& error)
        {
            if (error.isEmpty())
                panel.showStep (Step::code);
            else
                panel.showError (error);
        });
    }

    void AccountPanel::signIn()
    {
        setBusy (tr ("Signing in..."));
        inBackground<Account::SignIn> (*this, [root = getServiceRoot(), address = email, code = field.getText().trim()]
        {
            auto result = Account::verify (root, address, code, juce::SystemStats::getComputerName());
            // A reply without a sign-in would look like success and leave the user signed out.
            if (result.error.isEmpty() && result.refreshToken.isEmpty())
                result.error = tr ("Mirewold's answer held no sign-in. Try again.");
            return result;
        },
        [] (AccountPanel& panel, const Account::SignIn& result)
        {
            if (result.error.isNotEmpty())
            {
                panel.showError (result.error);
                return;
            }
            // If the answer names no address, the one typed is stored. This has to come before
            // showStep(), whose signed-in text reads the address back from the context.
            panel.context.setAccountSignIn (result.refreshToken, result.email.isNotEmpty() ? result.email : panel.email);
            Diagnostics::log ("Signed in to a Mirewold account.");
            panel.showStep (Step::signedIn);
        });
    }

    void AccountPanel::signOut()
    {
        setBusy (tr ("Signing out..."));
        // The token is copied before the context forgets it, as the service needs it to end the
        // sign-in. The thread gets copies only and reports nothing back, so the panel may close at
        // once.
        const auto token = context.getAccountSignIn();
        context.setAccountSignIn ({}, {});
        // The service is told, but the sign-in is gone here whatever it answers.
        if (token.isNotEmpty())
            juce::Thread::launch ([root = getServiceRoot(), token] { Account::signOut (root, token); });
        showStep (Step::email);
    }
}
