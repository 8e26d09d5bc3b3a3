/*
 * Builds a request for generated sound from the text fields and choosers, passes it to the owner's
 * callback, and lists the finished versions. generate() reads the fields and calls onGenerate;
 * progress and results come in through setGenerating() and setResults(), which change the button,
 * the status text and the rows. Each row's buttons call the owner with that version's index. The
 * number of rows and the status text together decide the preferred height, so a change to either
 * needs a new layout.
 */
#include "views/inspector/GenerateSection.h"

#include "analysis/AISetup.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        constexpr int fillId = 3;

        juce::String promptHint (int placementId)
        {
            return placementId == fillId ? tr ("Optional: describe the background, e.g. \"quiet room tone\"")
                                         : tr ("Describe the sound, e.g. \"a distant explosion with debris falling\"");
        }

        /** One version on a computer without a graphics card to run the model, else three. */
        int defaultVersions()
        {
            // The device is asked for only once the model is known to be installed. Installed with
            // "cpu" gives 1; any other device, or no installed model, gives 3.
            const auto& environment = AISetup::getGenerate();
            return AISetup::isInstalled (environment) && AISetup::getDevice (environment) == "cpu" ? 1 : 3;
        }
    }

    //==============================================================================
    Inspector::GenerateSection::Result::Result (int number)
    {
        styleLabel (*this, true);
        setText (tr ("Version {0}", number), juce::dontSendNotification);
        playButton.setButtonText (tr ("Play"));
        playButton.setTooltip (tr ("Listen to this version"));
        useButton.setButtonText (tr ("Use"));
        useButton.setTooltip (tr ("Use this version"));
        addAndMakeVisible (playButton);
        addAndMakeVisible (useButton);
    }

    void Inspector::GenerateSection::Result::resized()
    {
        // The caption's text stays left of the buttons, which sit at the row's right end.
        auto row = getLocalBounds();
        useButton.setBounds (takeRight (row, std::min (row.getWidth(), 56), 4));
        playButton.setBounds (takeRight (row, 56));
        // The right border is the width the two buttons took from the row, so a long caption ends
        // before Play instead of running under it.
        setBorderSize ({ 1, 0, 1, getWidth() - row.getWidth() });
    }

    //==============================================================================
    Inspector::GenerateSection::GenerateSection (Inspector& o) : Section ("Generate"), owner (o)
    {
        title = tr ("Generate");

        styleEditor (promptField);
        promptField.setSelectAllWhenFocused (false);
        promptField.setMultiLine (true, true);
        // With this off, Return reaches onReturnKey and starts generating, while long text still
        // wraps over several lines.
        promptField.setReturnKeyStartsNewLine (false);
        promptField.setTextToShowWhenEmpty (promptHint (1), labelColour);
        promptField.onReturnKey = [this] { generate(); };
        addAndMakeVisible (promptField);

        styleLabel (avoidLabel, false);
        avoidLabel.setText (tr ("Avoid:"), juce::dontSendNotification);
        addAndMakeVisible (avoidLabel);

        styleEditor (avoidField);
        avoidField.setSelectAllWhenFocused (false);
        avoidField.setTextToShowWhenEmpty (tr ("e.g. voices, music"), labelColour);
        avoidField.setTooltip (tr ("What the generated sound shouldn't have"));
        avoidField.onReturnKey = [this] { generate(); };
        addAndMakeVisible (avoidField);

        placementChooser.addItem (tr ("Replace the selection"), 1);
        placementChooser.addItem (tr ("Layer on a new track"), 2);
        placementChooser.addItem (tr ("Fill (remove a sound)"), fillId);
        placementChooser.setSelectedId (1, juce::dontSendNotification);
        placementChooser.onChange = [this]
        {
            promptField.setTextToShowWhenEmpty (promptHint (placementChooser.getSelectedId()), labelColour);
            // The hint is drawn by the field itself, so an empty field has to be repainted to show
            // the new one.
            promptField.repaint();
        };
        addAndMakeVisible (placementChooser);

        // The item id is the count itself, so getSelectedId() can go into the request as the
        // number of versions.
        for (int n = 1; n <= 3; ++n)
            versionsChooser.addItem (trCount (n, "{0} version", "{0} versions"), n);
        versionsChooser.setSelectedId (defaultVersions(), juce::dontSendNotification);
        addAndMakeVisible (versionsChooser);

        generateButton.setButtonText (tr ("Generate"));
        generateButton.onClick = [this] { generate(); };
        addAndMakeVisible (generateButton);

        styleLabel (creditLabel, false);
        creditLabel.setJustificationType (juce::Justification::centred);
        creditLabel.setFont (juce::Font (10.5f));
        creditLabel.setText (tr ("Powered by Stability AI"), juce::dontSendNotification);
        addAndMakeVisible (creditLabel);

        styleLabel (statusLabel, true);
        statusLabel.setJustificationType (juce::Justification::topLeft);
        // A scale of 1 keeps the label from squeezing its letters to fit, so a long status wraps
        // within its height instead.
        statusLabel.setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (statusLabel);
    }

    //==============================================================================
    Inspector::GenerateRequest Inspector::GenerateSection::prepare (const juce::String& prompt, const juce::String& avoid)
    {
        promptField.setText (prompt, false);
        // An empty avoid leaves the field's earlier text in place, and that text goes into the
        // request: with "voices" in the field and no avoid given, the request still carries
        // "voices".
        if (avoid.isNotEmpty())
            avoidField.setText (avoid, false);
        // ComboBox keeps id 0 for "nothing selected", so the items start at 1 while the request
        // counts placements from 0: Fill, id 3, is sent as 2.
        return { prompt, avoidField.getText().trim(), placementChooser.getSelectedId() - 1, versionsChooser.getSelectedId() };
    }

    void Inspector::GenerateSection::showStatus (const juce::String& text)
    {
        statusLabel.setText (text, juce::dontSendNotification);
        // The label is 34 high with text and 0 without, which moves the rows below it. This lays
        // out only the inside of the section; generate() and setResults() ask the owner for the
        // new height afterwards.
        resized();
    }

    void Inspector::GenerateSection::setGenerating (bool busy, const juce::String& text)
    {
        generateButton.setEnabled (! busy);
        generateButton.setButtonText (busy ? tr ("Generating...") : tr ("Generate"));
        showStatus (text);
        // Starting a new run drops the earlier versions' rows. When a run ends the rows are left
        // alone, and setResults() fills them.
        if (busy)
            setResults (0, text);
    }

    void Inspector::GenerateSection::setResults (int count, const juce::String& text)
    {
        // The count is stored before anything is laid out, because getPreferredHeight() reads it.
        // A negative count is taken as none.
        resultCount = std::max (0, count);
        showStatus (text);
        results.clear();
        for (int i = 0; i < resultCount; ++i)
        {
            auto row = std::make_unique<Result> (i + 1);
            // The index is captured by value and counts from 0, so the row captioned "Version 1"
            // reports 0. The owner's callback is looked up at the click, so it may be set after
            // the rows are made.
            row->playButton.onClick = [this, i]
            {
                if (owner.onAuditionVersion)
                    owner.onAuditionVersion (i);
            };
            row->useButton.onClick = [this, i]
            {
                if (owner.onUseVersion)
                    owner.onUseVersion (i);
            };
            addAndMakeVisible (*row);
            results.push_back (std::move (row));
        }
        // New rows have no bounds yet. Replacing two versions by two others leaves the section's
        // height as it was, and JUCE calls resized() only when a size changes, so the rows are
        // placed here as well.
        resized();
        owner.layoutSections (false);
    }

    void Inspector::GenerateSection::generate()
    {
        const auto prompt = promptField.getText().trim();
        const auto placement = placementChooser.getSelectedId();
        // Only a Fill may go without a description. For the other placements a text of nothing but
        // spaces counts as empty, since it was trimmed above.
        if (prompt.isEmpty() && placement != fillId)
        {
            showStatus (tr ("Type a description of the sound first."));
            owner.layoutSections (false);
            return;
        }
        if (owner.onGenerate)
            owner.onGenerate ({ prompt, avoidField.getText().trim(), placement - 1, versionsChooser.getSelectedId() });
    }

    //==============================================================================
    int Inspector::GenerateSection::getPreferredHeight() const
    {
        // Each version adds its row of 24 and the gap of 2 used in resized(), and a status adds
        // its 34: two versions with a status make 210 + 52 + 34 = 296. Change these numbers
        // together with resized().
        return 210 + 26 * resultCount + (statusLabel.getText().isNotEmpty() ? 34 : 0);
    }

    void Inspector::GenerateSection::resized()
    {
        auto area = juce::Rectangle<int> (10, 30, std::max (getWidth() - 20, 0), std::max (getHeight() - 36, 0));
        const auto width = area.getWidth();

        promptField.setBounds (takeRow (area, 64, 6));

        auto row = takeRow (area, 24, 6);
        avoidLabel.setBounds (takeLeft (row, std::min (width, 48)));
        avoidField.setBounds (row);

        row = takeRow (area, 24, 6);
        versionsChooser.setBounds (takeRight (row, std::min (width, 104), 6));
        placementChooser.setBounds (row);

        generateButton.setBounds (takeRow (area, 24));
        creditLabel.setBounds (takeRow (area, 14, 6));
        statusLabel.setBounds (takeRow (area, statusLabel.getText().isNotEmpty() ? 34 : 0));

        for (auto& result : results)
            result->setBounds (takeRow (area, 24, 2));
    }
}
