/*
 * Builds a scrolling table with one line per toolbar item and two toggles on each, grouped under
 * menu headings. The items and lines are fixed in the constructor; afterwards the toggle states
 * change. A click runs apply(), which rebuilds both lists from the toggles and stores them in the
 * context's options, while optionsChanged leads back to update(), which sets the toggles from the
 * options. Headings and items share one vector of lines, but labels, toggles and icons exist for
 * items only, so loops over the lines keep a separate item counter.
 */
#include "controls/ToolbarChooser.h"

#include "app/AppContext.h"
#include "app/look/Icons.h"
#include "app/look/VarnLookAndFeel.h"
#include "document/Localization.h"
#include "controls/ToolbarItems.h"

namespace varn
{
    namespace
    {
        const juce::Colour dimColour { 0xff8d9198 };

        juce::Font semiBold (float height)
        {
            return VarnLookAndFeel::font (height, "SemiBold");
        }

        class ToolbarChooser : public juce::Component,
                               private juce::ChangeListener
        {
        public:
            explicit ToolbarChooser (AppContext& c) : context (c), items (getToolbarItems (c))
            {
                // The order of the sections on the page. The names are matched untranslated
                // against each item's menu, and an item whose menu isn't listed here would get no
                // line, so a new menu name in the item table has to be added here too.
                static const char* const menus[] { "File", "Edit", "Action", "Go To", "Audio", "Window", "Plug-Ins", "DSP", "Options" };
                for (const auto* menu : menus)
                {
                    bool headed = false;
                    for (int i = 0; i < (int) items.size(); ++i)
                    {
                        if (items[(size_t) i].menu != menu)
                            continue;
                        // The heading is added with the first match, so a menu without items shows
                        // none.
                        if (! headed)
                            lines.push_back ({ menu, -1, 0 });
                        headed = true;
                        lines.push_back ({ {}, i, 0 });
                        addItemLine (items[(size_t) i]);
                    }
                }

                for (auto* heading : { &nameHeading, &toolbarHeading, &rightClickHeading })
                {
                    heading->setColour (juce::Label::textColourId, dimColour);
                    heading->setFont (semiBold (11.5f));
                    heading->setJustificationType (heading == &nameHeading ? juce::Justification::centredLeft
                                                                           : juce::Justification::centred);
                    addAndMakeVisible (*heading);
                }

                note.setText (tr ("What's on the toolbar (the ones that don't fit go in its {0} menu), and on the menu a right-click in the waveform shows.", juce::String (juce::CharPointer_UTF8 ("\xc2\xbb"))),
                              juce::dontSendNotification);
                note.setColour (juce::Label::textColourId, dimColour);
                note.setFont (juce::Font (12.5f));
                // A scale of 1 stops the label from squeezing the text sideways; it wraps within
                // the height it has instead.
                note.setMinimumHorizontalScale (1.0f);
                addAndMakeVisible (note);

                reset.onClick = [this] { resetToDefaults(); };
                addAndMakeVisible (reset);

                // The false leaves ownership here: the list is a member, so the viewport must not
                // delete it.
                viewport.setViewedComponent (&list, false);
                viewport.setScrollBarsShown (true, false);
                addAndMakeVisible (viewport);

                // Sets the toggles before the page listens for changes. setSize comes last because
                // it triggers resized(), which needs all the lines and their components in place.
                update();
                context.optionsChanged.addChangeListener (this);
                setSize (460, 600);
            }

            ~ToolbarChooser() override
            {
                context.optionsChanged.removeChangeListener (this);
            }

            // Takes the note off the top and the reset button off the bottom, so the viewport gets
            // what is left: at 460 x 600 that is 480 of the 576 pixels inside the margins. The
            // std::min and std::max calls keep sizes from going negative when the page is very
            // small.
            void resized() override
            {
                auto area = getLocalBounds();
                const auto left = area.getX() + 16;
                const auto width = std::max (area.getWidth() - 32, 0);
                auto rest = juce::Rectangle<int> (left, area.getY() + 12, width, std::max (area.getHeight() - 24, 0));

                note.setBounds (rest.removeFromTop (std::min (rest.getHeight(), 34)));
                rest.removeFromTop (std::min (rest.getHeight(), 4));
                reset.setBounds (rest.removeFromBottom (std::min (rest.getHeight(), 28)).withWidth (std::min (width, 120)));
                rest.removeFromBottom (std::min (rest.getHeight(), 10));

                // The scroll bar's width is set aside so the columns stay clear of it. Headings
                // are placed in the page and toggles in the list, hence the extra `left`; each
                // toggle is centred under its heading, for the toolbar column at listWidth - 152 +
                // 38 = listWidth - 126 + 12.
                const auto listWidth = width - viewport.getScrollBarThickness();
                const auto headings = rest.removeFromTop (std::min (rest.getHeight(), 20));
                nameHeading.setBounds (left + 32, headings.getY(), std::max (listWidth - 188, 0), headings.getHeight());
                toolbarHeading.setBounds (left + listWidth - 152, headings.getY(), 76, headings.getHeight());
                rightClickHeading.setBounds (left + listWidth - 76, headings.getY(), 76, headings.getHeight());
                viewport.setBounds (rest);

                // Gives each line its position, which List::paint reads back. The first heading is
                // drawn at 8 and takes up 30 pixels, so its items follow at 30, 58 and so on.
                int y = 0, itemLine = 0;
                for (auto& line : lines)
                {
                    if (line.itemIndex < 0)
                    {
                        line.y = y + 8;
                        y += 30;
                        continue;
                    }
                    line.y = y;
                    names[itemLine]->setBounds (32, y, std::max (listWidth - 188, 0), 28);
                    toolbarToggles[itemLine]->setBounds (listWidth - 126, y + 2, 24, 24);
                    rightClickToggles[itemLine]->setBounds (listWidth - 50, y + 2, 24, 24);
                    ++itemLine;
                    y += 28;
                }
                list.setSize (std::max (listWidth, 0), y + 8);
            }

        private:
            // One line of the list: a heading when itemIndex is negative, otherwise an index into
            // `items`. The y is filled in by resized().
            struct Line
            {
                juce::String header;
                int itemIndex = -1;
                int y = 0;
            };

            /** The scrolled list: headings and icons drawn, names and toggles as children. */
            struct List : juce::Component
            {
                explicit List (ToolbarChooser& c) : chooser (c) {}

                void paint (juce::Graphics& g) override
                {
                    int itemLine = 0;
                    for (const auto& line : chooser.lines)
                    {
                        if (line.itemIndex < 0)
                        {
                            g.setColour (dimColour);
                            g.setFont (semiBold (11.5f));
                            g.drawText (tr (line.header).toUpperCase(), 4, line.y, getWidth(), 18, juce::Justification::centredLeft, true);
                            continue;
                        }
                        // The icon can be null, but the counter still moves on so that later icons
                        // stay beside their names.
                        if (auto* icon = chooser.icons[itemLine])
                            icon->drawWithin (g, { 8.0f, (float) line.y + 5.0f, 18.0f, 18.0f }, juce::RectanglePlacement::centred, 1.0f);
                        ++itemLine;
                    }
                }

                ToolbarChooser& chooser;
            };

            // Adds one entry to each of the four component arrays, so the same index finds an
            // item's label, toggles and icon. It must run once per item line, in the order of
            // `lines`.
            void addItemLine (const ToolbarItem& item)
            {
                const auto* info = context.commandManager.getCommandForID (item.commandId);
                // An item whose command isn't registered falls back to its id as the name.
                const auto name = info != nullptr ? info->shortName : item.id;

                auto* label = names.add (new juce::Label ({}, name));
                label->setFont (juce::Font (13.0f));
                label->setInterceptsMouseClicks (false, false);
                list.addAndMakeVisible (label);

                for (auto* toggles : { &toolbarToggles, &rightClickToggles })
                {
                    auto* toggle = toggles->add (new juce::ToggleButton());
                    toggle->setWantsKeyboardFocus (false);
                    toggle->setTitle (toggles == &toolbarToggles ? tr ("{0} on the toolbar", name)
                                                                 : tr ("{0} on the right-click menu", name));
                    toggle->onClick = [this] { apply(); };
                    list.addAndMakeVisible (toggle);
                }
                // The array takes over the drawable; a null result is added too, to keep the
                // arrays the same length.
                icons.add (Icons::get (item.icon, juce::Colour (0xffc4c7cc)).release());
            }

            // Notifications are off so that setting a toggle here doesn't run its onClick, which
            // would write the options back through apply().
            void update()
            {
                const auto toolbar = getToolbarButtons (context);
                const auto rightClick = getRightClickItems (context);
                int itemLine = 0;
                for (const auto& line : lines)
                {
                    if (line.itemIndex < 0)
                        continue;
                    const auto& id = items[(size_t) line.itemIndex].id;
                    toolbarToggles[itemLine]->setToggleState (toolbar.contains (id), juce::dontSendNotification);
                    rightClickToggles[itemLine]->setToggleState (rightClick.contains (id), juce::dontSendNotification);
                    ++itemLine;
                }
            }

            // Reads both columns in full rather than the one toggle that was clicked, so the
            // stored lists always match the page.
            void apply()
            {
                juce::StringArray onToolbar, onRightClick;
                int itemLine = 0;
                for (const auto& line : lines)
                {
                    if (line.itemIndex < 0)
                        continue;
                    const auto& id = items[(size_t) line.itemIndex].id;
                    if (toolbarToggles[itemLine]->getToggleState())
                        onToolbar.add (id);
                    if (rightClickToggles[itemLine]->getToggleState())
                        onRightClick.add (id);
                    ++itemLine;
                }

                // Lines are grouped by menu; the lists keep the table's order.
                juce::StringArray toolbar, rightClick;
                // The order matters because the comparison with the defaults below counts it. For
                // example, "loopPlayback" stands in the last section here, but directly after
                // "loopSelection" in the table.
                for (const auto& item : items)
                {
                    if (onToolbar.contains (item.id))
                        toolbar.add (item.id);
                    if (onRightClick.contains (item.id))
                        rightClick.add (item.id);
                }

                // Exactly the defaults store nothing, so later defaults still reach the user.
                auto options = context.options;
                options.toolbarButtons = toolbar == getDefaultToolbarButtons (context) ? juce::StringArray() : toolbar;
                // An empty list would mean the defaults, so a right-click menu with every item
                // unticked is stored as "-", which getRightClickItems() reads as no items.
                options.rightClickItems = rightClick == getDefaultRightClickItems (context) ? juce::StringArray()
                                          : rightClick.isEmpty() ? juce::StringArray ("-") : rightClick;
                context.setOptions (options);
            }

            // Clearing both lists selects the defaults. The direct update() sets the toggles at
            // once, without depending on when optionsChanged arrives.
            void resetToDefaults()
            {
                auto options = context.options;
                options.toolbarButtons.clear();
                options.rightClickItems.clear();
                context.setOptions (options);
                update();
            }

            void changeListenerCallback (juce::ChangeBroadcaster*) override     { update(); }

            AppContext& context;
            const std::vector<ToolbarItem> items;
            // Positions in the arrays below count item lines only, not headings.
            std::vector<Line> lines;
            juce::OwnedArray<juce::ToggleButton> toolbarToggles, rightClickToggles;
            juce::OwnedArray<juce::Label> names;
            juce::OwnedArray<juce::Drawable> icons;
            juce::Label nameHeading { {}, tr ("Name") }, toolbarHeading { {}, tr ("Toolbar") }, rightClickHeading { {}, tr ("Right-Click") };
            List list { *this };
            juce::Viewport viewport;
            juce::Label note;
            juce::TextButton reset { tr ("Reset") };

            JUCE_DECLARE_NON_COPYABLE (ToolbarChooser)
        };
    }

    std::unique_ptr<juce::Component> createToolbarChooser (AppContext& context)
    {
        return std::make_unique<ToolbarChooser> (context);
    }
}
