/*
 * Follows a background plug-in scan and shows its progress, with buttons to stop it or to skip a
 * plug-in that holds it up. Everything runs through update(), called once by the constructor and
 * then by a timer four times a second: it asks `source` for the running scan, copies the scan's
 * state under its lock and sets the texts and visibility from it. When that changes the wanted
 * height, it lays the strip out again and tells the owner through onHeightChange, as the strip
 * doesn't resize itself.
 */
#include "controls/plugins/ScanStrip.h"

#include "document/Localization.h"
#include "plugins/PluginScanner.h"

namespace varn
{
    namespace
    {
        constexpr int sideMargin = 12, endMargin = 8, gap = 8;

        /** Whole seconds as "m:ss". */
        juce::String clock (juce::uint32 milliseconds)
        {
            // Part seconds are dropped and the seconds padded to two digits: 125900 ms gives 125
            // s, shown as "2:05".
            const auto seconds = milliseconds / 1000;
            return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
        }
    }

    PluginUI::ScanStrip::ScanStrip (std::function<BackgroundScan*()> scanSource, std::function<void()> stop)
        : waitedFor (&PluginScanner::getPluginBeingWaitedFor),
          source (std::move (scanSource))
    {
        // A minimum scale of 1 keeps the labels from squeezing their text sideways when it's too
        // long for them.
        for (auto* label : { &status, &note })
        {
            label->setFont (juce::Font (13.0f));
            label->setMinimumHorizontalScale (1.0f);
        }

        note.setJustificationType (juce::Justification::topLeft);

        stopButton.setButtonText (tr ("Stop"));
        stopButton.setTooltip (tr ("Stop scanning. The plug-ins found so far stay in the list."));
        stopButton.onClick = std::move (stop);

        skipButton.setButtonText (tr ("Skip"));
        skipButton.setTooltip (tr ("Go on without it. It's tried again in the next scan."));
        skipButton.onClick = [] { PluginScanner::skipPluginBeingWaitedFor(); };

        skipAnyButton.setButtonText (tr ("Skip Any That Wait"));
        skipAnyButton.setTooltip (tr ("Go on without this one, and without any other that keeps the scan waiting "
                                      "(Waves's shells, which are just slow, are still checked)."));
        // The general rule is set before the present plug-in is let go, so that it's in place when
        // the scan moves on to the next one.
        skipAnyButton.onClick = []
        {
            PluginScanner::skipAnyThatWait();
            PluginScanner::skipPluginBeingWaitedFor();
        };

        addAndMakeVisible (status);
        addAndMakeVisible (bar);
        addAndMakeVisible (stopButton);
        // These three start hidden, and update() shows them while a plug-in keeps the scan
        // waiting.
        addChildComponent (note);
        addChildComponent (skipButton);
        addChildComponent (skipAnyButton);

        // Run once by hand, so the strip is right from the start and not only after the first 250
        // ms.
        update();
        startTimer (250);
    }

    PluginUI::ScanStrip::~ScanStrip()
    {
        stopTimer();
    }

    int PluginUI::ScanStrip::getWantedHeight() const
    {
        // Checked first because the note keeps its own visible flag while the strip is hidden, and
        // would otherwise still ask for 132.
        if (! isVisible())
            return 0;

        // Both heights must fit what resized() takes. Of 132, the margins use 16, the top row,
        // space and bar 42, the gap 8 and the buttons 24, which leaves 42 for the note's text.
        return note.isVisible() ? 132 : 64;
    }

    void PluginUI::ScanStrip::update()
    {
        auto* scan = source ? source() : nullptr;
        setVisible (scan != nullptr);

        if (scan != nullptr)
        {
            juce::String name;
            juce::uint32 since = 0;

            {
                // The scan writes these from elsewhere, so they're copied together under its lock,
                // which keeps a name with its own start time. The block ends before any label is
                // touched, so the scan isn't held up by the drawing.
                const std::lock_guard<std::mutex> guard (scan->lock);
                name = scan->currentName;
                shownProgress = scan->progress;
                since = scan->currentSince;
            }

            // Unsigned subtraction stays right when the millisecond counter wraps round to 0: from
            // 4294967000 to 704 gives 1000.
            const auto elapsed = juce::Time::getMillisecondCounter() - since;
            // The time appears from 3000 ms on, starting at "0:03", so files that are checked
            // quickly don't flash a clock. Without a name `elapsed` isn't used.
            status.setText (name.isEmpty()   ? tr ("Scanning for plug-ins...")
                            : elapsed > 2999 ? tr ("Checking {0} ({1})", name, clock (elapsed))
                                             : tr ("Checking {0}", name),
                            juce::dontSendNotification);

            const auto waited = waitedFor ? waitedFor() : juce::String();
            const bool waiting = waited.isNotEmpty();
            note.setVisible (waiting);
            skipButton.setVisible (waiting);
            skipAnyButton.setVisible (waiting);

            if (waiting)
                note.setText (PluginScanner::isSlowShell (waited)
                                  ? tr ("Waves's plug-ins come in shells of hundreds, which take several minutes each to check: "
                                        "let it finish. You can go on using Varn.")
                                  : tr ("It may be waiting for you: a license, authorization or trial window (it can open "
                                        "behind other windows), or a dongle. Or it may hold many plug-ins, and take a while."),
                              juce::dontSendNotification);
        }

        // `laidOutHeight` starts at -1, so the first call always lays the strip out. resized() is
        // called directly because the note can come or go while the bounds are still the same.
        if (const auto wanted = getWantedHeight(); wanted != laidOutHeight)
        {
            laidOutHeight = wanted;
            resized();

            // Still empty during the constructor's own update(), as the owner can set it only
            // afterwards.
            if (onHeightChange)
                onHeightChange();
        }
    }

    void PluginUI::ScanStrip::resized()
    {
        auto area = getLocalBounds().reduced (sideMargin, endMargin);

        auto top = area.removeFromTop (20);
        stopButton.setBounds (top.removeFromRight (70));
        top.removeFromRight (gap);
        status.setBounds (top);

        area.removeFromTop (6);
        bar.setBounds (area.removeFromTop (16));

        if (note.isVisible())
        {
            area.removeFromTop (gap);
            // The buttons take their row from the bottom first, and the note gets whatever is left
            // between them and the bar.
            auto bottom = area.removeFromBottom (24);
            skipAnyButton.setBounds (bottom.removeFromRight (160));
            bottom.removeFromRight (gap);
            skipButton.setBounds (bottom.removeFromRight (80));
            note.setBounds (area);
        }
    }

    void PluginUI::ScanStrip::paint (juce::Graphics& g)
    {
        g.setColour (findColour (juce::ResizableWindow::backgroundColourId).contrasting (0.08f));
        g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    }
}
