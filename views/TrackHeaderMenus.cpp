/*
 * Builds the automation and output popup menus of a track header, and draws the small button that
 * carries an output's text and icon. Each menu is assembled from the document as it stands on
 * opening and is shown asynchronously, so its actions run later: they hold copies of the values
 * they need and a SafePointer that is tested before use. The actions then either change the
 * document or its mixer, or call callbacks on the owner, which may be unset. Selection and output
 * layout stay as they were when the menu was built, while a fade reads the volume envelope afresh.
 */
#include "views/TrackHeaders.h"

#include "app/look/Icons.h"
#include "document/Localization.h"
#include "document/SourceKey.h"
#include "document/Speakers.h"
#include "document/TrackMixer.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginNames.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace varn
{
    namespace
    {
        // Put before a menu entry whose plug-in setting already has an envelope, and before a slot
        // that holds such a setting.
        const juce::String bullet = juce::String::fromUTF8 ("\xe2\x80\xa2 ");

        /** The chain's plug-ins, when the document plays through the program's own chain. */
        const InsertChain* chainOf (Document& document)
        {
            // The pointer is non-owning and can be null. The menu code uses it only while building
            // entries and never captures it in an action.
            return InsertChain::existingOf (document).get();
        }
    }

    //==============================================================================
    TrackHeaders::OutputButton::OutputButton()
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // Returns early when nothing changed, to avoid needless icon lookups and repaints. The icon
    // test lets the first call through even if the text and colour happen to equal the initial
    // values.
    void TrackHeaders::OutputButton::setOutput (const juce::String& newText, juce::Colour newColour)
    {
        if (newText == text && newColour == colour && icon != nullptr)
            return;
        text = newText;
        colour = newColour;
        // The icon is fetched for a particular colour, so it has to be replaced whenever the
        // colour changes.
        icon = Icons::get ("Change Gain", colour);
        repaint();
    }

    void TrackHeaders::OutputButton::mouseDown (const juce::MouseEvent&)
    {
        if (onClick)
            onClick();
    }

    // Lays out icon, gap and text from the left, taking each from the room that remains so that no
    // width goes negative. At 100 pixels wide, room starts at 94 and left at 3; after the icon
    // they are 82 and 15, so the text starts at 20 and is 77 wide.
    void TrackHeaders::OutputButton::paint (juce::Graphics& g)
    {
        const auto b = getLocalBounds();
        if (isMouseOver())
        {
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillRoundedRectangle (b.toFloat(), 3.0f);
        }

        auto room = std::max (b.getWidth() - 6, 0);
        auto left = b.getX() + 3;
        if (icon != nullptr)
        {
            const auto size = std::min (room, 12);
            // Always a 12-pixel square, shifted left by half of what the icon lacks, so that
            // shrinking it about its centre keeps the icon's left edge at left. With size 8 the
            // square spans 1 to 13 and the icon 3 to 11.
            const juce::Rectangle<float> square ((float) left - (float) (12 - size) / 2.0f,
                                                 (float) b.getY() + (float) (b.getHeight() - 12) / 2.0f, 12.0f, 12.0f);
            icon->drawWithin (g, square.withSizeKeepingCentre ((float) size, (float) size), juce::RectanglePlacement::centred, 1.0f);
            room -= size;
            left += size;
        }

        g.setColour (colour);
        g.setFont (juce::Font (11.0f));
        const auto gap = std::min (room, 5);
        g.drawText (text, left + gap, b.getY(), room - gap, b.getHeight(), juce::Justification::centredLeft, true);
    }

    //==============================================================================
    juce::PopupMenu TrackHeaders::Header::makeAutomationMenu()
    {
        const auto key = getKey();
        const auto shown = document.getShownAutomation (key);
        const auto selection = document.getSelection();
        const auto state = document.getState();
        const bool panVisible = hasPan();
        const juce::Component::SafePointer<Header> self (this);

        // Makes the action for one entry; it does not change anything itself. An empty param hides
        // the automation, and the owner's callback is then told false.
        auto show = [self, key] (std::optional<AutomationParam> param)
        {
            return [self, key, param]
            {
                if (self == nullptr)
                    return;
                self->document.setShownAutomation (key, param);
                if (self->owner.onShowAutomationOnOpen)
                    self->owner.onShowAutomationOnOpen (param.has_value());
            };
        };

        juce::PopupMenu menu;
        // An empty optional equals no param, so nothing is ticked while automation is hidden.
        menu.addItem (juce::PopupMenu::Item (tr ("Show Volume")).setTicked (shown == volumeParam).setAction (show (volumeParam)));
        if (panVisible)
            menu.addItem (juce::PopupMenu::Item (tr ("Show Pan")).setTicked (shown == panParam).setAction (show (panParam)));

        // Plug-in settings are offered only in the one lane the state names for them, so other
        // headers have no such submenu.
        if (key == getPluginAutomationLane (*state))
        {
            juce::PopupMenu plugins;
            if (const auto* chain = chainOf (document))
                for (int slot = 0; slot < InsertChain::numSlots; ++slot)
                {
                    const auto* plugin = chain->getPlugin (slot);
                    if (plugin == nullptr)
                        continue;
                    juce::PopupMenu slotMenu;
                    bool anyEnvelope = false;
                    const auto& parameters = plugin->getParameters();
                    for (int index = 0; index < parameters.size(); ++index)
                    {
                        if (! parameters[index]->isAutomatable())
                            continue;
                        // The index counts all the plug-in's parameters, including those skipped
                        // above, so it must not be replaced by the position in the menu.
                        const auto param = insertParam (slot, index);
                        // Looked up under the main audio key rather than this header's key,
                        // although choosing the entry sets what is shown for this header.
                        const bool has = state->automation.find (SourceKey::mainAudio, param) != nullptr;
                        anyEnvelope = anyEnvelope || has;
                        slotMenu.addItem (juce::PopupMenu::Item ((has ? bullet : juce::String()) + parameters[index]->getName (64))
                                              .setTicked (shown == param)
                                              .setAction (show (param)));
                    }
                    // Slots are numbered from one for the user: slot 0 reads as Insert 1. Empty
                    // slots are skipped without renumbering the rest.
                    plugins.addSubMenu ((anyEnvelope ? bullet : juce::String())
                                            + tr ("Insert {0}: {1}", slot + 1, PluginNames::of (*plugin)),
                                        slotMenu, true);
                }
            menu.addSubMenu (tr ("Show Plug-In Setting"), plugins, plugins.getNumItems() > 0);
        }

        menu.addItem (juce::PopupMenu::Item (tr ("Hide Automation")).setEnabled (shown.has_value()).setAction (show (std::nullopt)));
        menu.addSeparator();

        // Builds the action for a fade over the selection captured with the menu; the flag picks
        // the direction and the name of the edit.
        auto fade = [self, key, selection] (bool fadeIn)
        {
            return [self, key, selection, fadeIn]
            {
                if (self == nullptr)
                    return;
                auto& doc = self->document;
                // The state is taken again here, so the fade builds on the current envelope rather
                // than on the one present when the menu opened.
                const auto now = doc.getState();
                const auto* found = now->automation.find (key, volumeParam);
                // Works on a copy, or on an empty envelope if the track has none; the document
                // sees the result only through setEnvelope.
                auto envelope = found != nullptr ? *found : Envelope();
                // Without a distance from the owner, 20 ms is used: 960 samples at 48 kHz.
                const auto snap = self->owner.getFadeSnapDistance
                                      ? self->owner.getFadeSnapDistance()
                                      : (juce::int64) (0.02 * now->audio.getSampleRate());
                addFade (envelope, selection, fadeIn, now->audio.getLength(), snap);
                doc.setEnvelope (key, volumeParam, envelope, fadeIn ? tr ("Fade In (Automation)") : tr ("Fade Out (Automation)"));
                // Switches the header to volume so that the new fade is visible even if another
                // setting, or none, was shown.
                doc.setShownAutomation (key, volumeParam);
            };
        };
        menu.addItem (juce::PopupMenu::Item (tr ("Fade In Over Selection")).setEnabled (! selection.isEmpty()).setAction (fade (true)));
        menu.addItem (juce::PopupMenu::Item (tr ("Fade Out Over Selection")).setEnabled (! selection.isEmpty()).setAction (fade (false)));

        if (! isMix())
        {
            juce::PopupMenu duck;
            // The captures copy key and name under their own names, since C++17 lambdas cannot
            // capture structured bindings directly, and references to them would not outlive the
            // loop.
            for (const auto& [otherKey, otherName] : owner.getGuidesFor (key))
                duck.addItem (juce::PopupMenu::Item (otherName).setAction ([self, key, otherKey = otherKey, otherName = otherName]
                {
                    if (self != nullptr && self->owner.onDuckUnder)
                        self->owner.onDuckUnder (key, otherKey, otherName);
                }));
            menu.addSubMenu (tr ("Duck Under"), duck, duck.getNumItems() > 0);
        }
        menu.addSeparator();

        // Needs both a selection and shown breakpoints of this header inside it.
        menu.addItem (juce::PopupMenu::Item (tr ("Delete Automation Points in Selection"))
                          .setEnabled (! selection.isEmpty() && document.hasShownBreakpoints (selection, key))
                          .setAction ([self, key, selection]
                          {
                              if (self != nullptr)
                                  self->document.deleteShownBreakpoints (selection, tr ("Delete Automation Points"), key);
                          }));

        // Clearing means storing an empty envelope. The entries using it are enabled only if the
        // state has an envelope to clear.
        auto clear = [self, key] (AutomationParam param, juce::String name)
        {
            return [self, key, param, name]
            {
                if (self != nullptr)
                    self->document.setEnvelope (key, param, Envelope(), name);
            };
        };
        menu.addItem (juce::PopupMenu::Item (tr ("Clear Volume Automation"))
                          .setEnabled (state->automation.find (key, volumeParam) != nullptr)
                          .setAction (clear (volumeParam, tr ("Clear Volume Automation"))));
        if (panVisible)
            menu.addItem (juce::PopupMenu::Item (tr ("Clear Pan Automation"))
                              .setEnabled (state->automation.find (key, panParam) != nullptr)
                              .setAction (clear (panParam, tr ("Clear Pan Automation"))));
        return menu;
    }

    // Opens at the mouse, or attached to the automation button. It returns before the user has
    // chosen anything.
    void TrackHeaders::Header::showAutomationMenu (bool atMouse)
    {
        auto options = juce::PopupMenu::Options();
        options = atMouse ? options.withMousePosition() : options.withTargetComponent (&automationButton);
        makeAutomationMenu().showMenuAsync (options);
    }

    //==============================================================================
    void TrackHeaders::Header::setOutputOf (int key, const juce::String& name)
    {
        // Reads the controls, changes one field and writes them all back, so the other settings
        // under this key are kept. An empty name stands for the default output.
        auto& mixer = *document.getMixer();
        auto controls = mixer.get (key);
        controls.output = name;
        mixer.set (key, controls);
    }

    // The flag only permits the Delete Track entry; the header must also be a real track and not a
    // channel.
    juce::PopupMenu TrackHeaders::Header::makeOutputMenu (bool withDeleteTrack)
    {
        const auto key = getKey();
        const auto current = getControls().output;
        const auto mainOutput = isChannel() ? document.getMixer()->get (SourceKey::mainAudio).output : juce::String();
        const auto layout = owner.getOutputLayout ? owner.getOutputLayout() : OutputLayout();
        const juce::Component::SafePointer<Header> self (this);

        auto route = [self, key] (juce::String name)
        {
            return [self, key, name]
            {
                if (self != nullptr)
                    self->setOutputOf (key, name);
            };
        };

        juce::PopupMenu outputs;
        // An empty output is the default choice. For a channel it means following the main track,
        // so that track's output is named in the entry when it has one.
        outputs.addItem (juce::PopupMenu::Item (isChannel() && mainOutput.isNotEmpty() ? tr ("As the Main Track ({0})", mainOutput)
                                                                                       : tr ("Main"))
                             .setTicked (current.isEmpty())
                             .setAction (route ({})));
        for (const auto& o : layout.outputs)
            outputs.addItem (juce::PopupMenu::Item (o.name + "  (" + OutputLayout::describeChannels (o.channel, o.channels) + ")")
                                 .setTicked (current == o.name)
                                 .setAction (route (o.name)));
        // The stored output may no longer be in the layout. It is then listed ticked but without
        // an action, so the user can see why the track plays on Main.
        if (current.isNotEmpty() && layout.find (current) == nullptr)
            outputs.addItem (juce::PopupMenu::Item (tr ("{0} (not set up: plays on Main)", current)).setTicked (true));

        const auto deviceNames = owner.getOutputChannelNames ? owner.getOutputChannelNames() : juce::StringArray();
        const auto count = deviceNames.size();
        // Main takes two channels, so new outputs are offered only from three device channels up,
        // and only if someone receives the extended layout.
        if (owner.getOutputChannelNames && count >= 3 && owner.onOutputLayoutChosen)
        {
            // One flag per device channel, counted from zero; a set flag keeps that channel from
            // being offered.
            std::vector<bool> used ((size_t) count, false);
            if (owner.getActiveOutputs)
            {
                const auto active = owner.getActiveOutputs();
                // Inactive channels count as used. Without the callback, all of them start as
                // free.
                for (int i = 0; i < count; ++i)
                    used[(size_t) i] = ! active[i];
            }
            // The layout can name channels this device lacks, so indices outside the flags are
            // ignored.
            auto markUsed = [&] (int i)
            {
                if (i >= 0 && i < count)
                    used[(size_t) i] = true;
            };
            markUsed (layout.main);
            markUsed (layout.main + 1);
            for (const auto& o : layout.outputs)
                for (int i = o.channel; i < o.channel + o.channels; ++i)
                    markUsed (i);

            // Makes the action that appends an output to the captured layout and routes this
            // header there. The layout is passed on first, because a routed name without an entry
            // in it would count as not set up.
            auto add = [self, layout, key] (int first, int channels)
            {
                return [self, layout, key, first, channels]
                {
                    if (self == nullptr || ! self->owner.onOutputLayoutChosen)
                        return;
                    auto extended = layout;
                    const auto name = OutputLayout::describeChannels (first, channels);
                    extended.outputs.push_back ({ name, first, channels });
                    self->owner.onOutputLayoutChosen (extended);
                    self->setOutputOf (key, name);
                };
            };

            bool separated = false;
            // Pairs start on even indices only, and a last odd channel is left out. With 8
            // channels, Main on 0 and an output on channel 4 alone, this offers 3+4 and 7+8; 5+6
            // is refused because half of it is taken.
            for (int i = 0; i + 1 < count; i += 2)
            {
                if (used[(size_t) i] || used[(size_t) i + 1])
                    continue;
                // The exchange returns the old value, so one separator precedes the first pair and
                // none appears when there are no pairs.
                if (! std::exchange (separated, true))
                    outputs.addSeparator();
                outputs.addItem (juce::PopupMenu::Item (tr ("{0}+{1} (Add to Outputs)", i + 1, i + 2)).setAction (add (i, 2)));
            }

            // Single outputs are for one-channel material. Each is judged alone, so channel 6 in
            // the case above can still be chosen here.
            if (channelCount == 1 || isChannel())
            {
                juce::PopupMenu singles;
                for (int i = 0; i < count; ++i)
                    if (! used[(size_t) i])
                        singles.addItem (juce::PopupMenu::Item (tr ("{0} (Add to Outputs)", i + 1)).setAction (add (i, 1)));
                if (singles.getNumItems() > 0)
                    outputs.addSubMenu (tr ("One Output"), singles, true);
            }
        }
        outputs.addSeparator();
        outputs.addItem (juce::PopupMenu::Item (tr ("Set Up Outputs...")).setAction ([self]
        {
            if (self != nullptr && self->owner.onAudioSettings)
                self->owner.onAudioSettings();
        }));

        juce::PopupMenu menu;
        menu.addSectionHeader (nameLabel.getText());
        menu.addSubMenu (tr ("Output"), outputs, true);

        const auto state = document.getState();
        const auto mainChannels = state->audio.getNumChannels();
        if (source == SourceKey::mainAudio && mainChannels >= 3)
        {
            juce::PopupMenu speakers;
            // Points to the whole column, so the action still works if this header has gone by the
            // time it runs.
            const juce::Component::SafePointer<TrackHeaders> column (&owner);
            auto setNames = [column] (juce::StringArray names)
            {
                return [column, names]
                {
                    if (column != nullptr)
                        column->getDocument().setChannelNames (names, tr ("Speaker Layout"));
                };
            };
            bool anyNamed = false;
            for (const auto& name : state->channelNames)
                anyNamed = anyNamed || name.isNotEmpty();
            for (const auto& [description, names] : Speakers::layoutsFor (mainChannels))
            {
                // Ticked only if all the main audio's channel names match, in order; one differing
                // name leaves the layout unticked.
                bool same = true;
                for (int i = 0; i < mainChannels; ++i)
                    same = same && state->channelNames[i] == names[i];
                speakers.addItem (juce::PopupMenu::Item (description).setTicked (same).setAction (setNames (names)));
            }
            speakers.addSeparator();
            // Passes an empty list, and is ticked only while every channel name is empty.
            speakers.addItem (juce::PopupMenu::Item (tr ("None (Ch 1, Ch 2...)")).setTicked (! anyNamed).setAction (setNames ({})));
            menu.addSubMenu (tr ("Speaker Layout"), speakers, true);
        }

        if (withDeleteTrack && ! isChannel() && SourceKey::isTrack (source))
        {
            menu.addSeparator();
            const juce::Component::SafePointer<TrackHeaders> column (&owner);
            // Copies the id because source belongs to the header. The column is tested inside the
            // posted call, as it could go away before that message is handled.
            menu.addItem (juce::PopupMenu::Item (tr ("Delete Track")).setAction ([column, id = source]
            {
                // The header goes with the track: remove it after the menu has let go of it.
                juce::MessageManager::callAsync ([column, id]
                {
                    if (column != nullptr)
                        column->getDocument().removeTrack (id);
                });
            }));
        }
        return menu;
    }

    // Without a target the menu opens at the mouse and may offer Delete Track; attached to a
    // component, it leaves that entry out.
    void TrackHeaders::Header::showOutputMenu (juce::Component* target)
    {
        auto options = juce::PopupMenu::Options();
        options = target != nullptr ? options.withTargetComponent (target) : options.withMousePosition();
        makeOutputMenu (target == nullptr).showMenuAsync (options);
    }
}
