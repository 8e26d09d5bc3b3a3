/*
 * Shows the recent files in one or two columns under a hint, opens a clicked file through onOpen
 * and plays short-lived previews. Rows are rebuilt from the context's list whenever the panel
 * becomes visible or its menu changes that list. A preview plays on the shared transport, which
 * other documents use too, so the code keeps checking that the transport still holds the preview's
 * document. A timer polls for the end of playback, and all endings go through stopPreview, which
 * detaches the document before deleting it.
 */
#include "ui/StartPanel.h"

#include "app/AppContext.h"
#include "app/look/Icons.h"
#include "app/look/VarnLookAndFeel.h"
#include "audio/AudioFileIO.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "document/EditList.h"
#include "document/FileWorkspace.h"
#include "document/Localization.h"
#include "platform/FileManager.h"

namespace varn
{
    namespace
    {
        constexpr int rowHeight = 46;
        constexpr int columnGap = 24;

        // Hours 0 and 12 both show as 12, so 00:05 gives 12:05 AM and 13:05 gives 1:05 PM.
        juce::String timeOfDay (juce::Time t)
        {
            const int hours = t.getHours();
            const int h = hours % 12 == 0 ? 12 : hours % 12;
            const auto mm = juce::String (t.getMinutes()).paddedLeft ('0', 2);
            return hours >= 12 ? tr ("{0}:{1} PM", h, mm) : tr ("{0}:{1} AM", h, mm);
        }

        // The year is compared as well, since the day number repeats each year.
        bool sameDay (juce::Time a, juce::Time b)
        {
            return a.getYear() == b.getYear() && a.getDayOfYear() == b.getDayOfYear();
        }

        // The slash in the prefix test keeps a sibling such as /home/ab from being shortened when
        // home is /home/a. The home folder itself becomes a bare tilde.
        juce::String homeShortened (const juce::String& path)
        {
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
            if (home.isNotEmpty() && (path == home || path.startsWith (home + "/")))
                return "~" + path.substring (home.length());
            return path;
        }
    }

    //==============================================================================
    StartPanel::StartPanel (AppContext& c) : context (c)
    {
        viewport.setScrollBarsShown (true, false);
        viewport.setScrollBarThickness (8);
        // False leaves ownership of content with the panel; the viewport must not delete it.
        viewport.setViewedComponent (&content, false);
        // Added hidden; resized() shows it once there are rows.
        addChildComponent (viewport);
        refresh();
    }

    StartPanel::~StartPanel()
    {
        // The transport may still refer to the preview document, so it has to let go before the
        // members are destroyed.
        stopPreview();
    }

    // Destroys all rows and builds new ones, which also reads file dates and existence afresh.
    // Code running inside a row must not touch that row after calling this.
    void StartPanel::refresh()
    {
        rows.clear();
        for (int i = 0; i < context.recentFiles.getNumFiles(); ++i)
        {
            rows.push_back (std::make_unique<Row> (*this, context.recentFiles.getFile (i)));
            content.addAndMakeVisible (*rows.back());
        }
        // Called directly because the panel's own size need not have changed, yet the new rows
        // have no bounds.
        resized();
        repaint();
    }

    StartPanel::Row* StartPanel::getRow (int index) const
    {
        return index >= 0 && index < (int) rows.size() ? rows[(size_t) index].get() : nullptr;
    }

    // The order of the tests matters: on 1 January a file from 31 December is still "Yesterday",
    // because that test comes before the one for the year. Times in the current year drop the
    // year.
    juce::String StartPanel::getDateText (juce::Time t, juce::Time now, bool exists)
    {
        if (! exists)
            return tr ("Not found");
        if (sameDay (t, now))
            return tr ("Today, {0}", timeOfDay (t));
        if (sameDay (t, now - juce::RelativeTime::days (1)))
            return tr ("Yesterday, {0}", timeOfDay (t));
        if (t.getYear() == now.getYear())
            return tr ("{0} {1}", t.getMonthName (true), t.getDayOfMonth());
        return tr ("{0} {1}, {2}", t.getMonthName (true), t.getDayOfMonth(), t.getYear());
    }

    //==============================================================================
    void StartPanel::togglePreview (const juce::File& file)
    {
        auto* transport = context.transport.get();
        // The same file counts as a toggle only while the transport still holds our document. If
        // it is playing, this call stops it; if it has already ended, the code goes on and starts
        // it again from the beginning.
        if (previewDocument != nullptr && previewPath.equalsIgnoreCase (file.getFullPathName()) && transport != nullptr
            && transport->getDocument() == previewDocument.get())
        {
            const bool wasPlaying = transport->isPlaying();
            stopPreview();
            if (wasPlaying)
                return;
        }
        else
        {
            // Ends a preview of another file first, so the old document is released before
            // previewDocument is replaced. This holds even if the new file then fails to open.
            stopPreview();
        }

        if (transport == nullptr)
            return;
        auto workspace = FileWorkspace::open (file, context.audioFileIO);
        if (workspace == nullptr || workspace->getLength() < 1)
            return;

        // The transport plays documents, so the file is wrapped in a temporary one without
        // markers. The member keeps it alive for as long as the transport may use it.
        previewDocument = std::make_unique<Document> (EditList::fromWorkspace (workspace), MarkerList {});
        previewPath = file.getFullPathName();
        transport->play (*previewDocument, { 0, workspace->getLength() }, false, 0, std::nullopt);
        // Ten checks a second turn the button back within about a tenth of a second of the end.
        startTimerHz (10);
        repaintRows();
    }

    void StartPanel::stopPreview()
    {
        // Without a preview this does nothing, so callers need not check first.
        if (previewDocument == nullptr)
            return;
        if (auto* transport = context.transport.get())
        {
            // If the transport has moved on to another document, that playback must continue, so
            // it is stopped only when it holds ours.
            if (transport->getDocument() == previewDocument.get())
                transport->stop();
            // Comes before the reset below, while the reference is still valid.
            transport->documentClosing (*previewDocument);
        }
        previewDocument.reset();
        previewPath.clear();
        stopTimer();
        repaintRows();
    }

    bool StartPanel::isPreviewing (const juce::File& file) const
    {
        auto* transport = context.transport.get();
        return previewDocument != nullptr && previewPath.equalsIgnoreCase (file.getFullPathName()) && transport != nullptr
               && transport->getDocument() == previewDocument.get() && transport->isPlaying();
    }

    void StartPanel::timerCallback()
    {
        // Covers playback that reached its end as well as a transport that was taken over or
        // removed. stopPreview also stops this timer.
        auto* transport = context.transport.get();
        if (previewDocument == nullptr || transport == nullptr || transport->getDocument() != previewDocument.get()
            || ! transport->isPlaying())
            stopPreview();
    }

    void StartPanel::repaintRows()
    {
        for (auto& row : rows)
            row->repaint();
    }

    // Showing the panel picks up changes made to the list or the files meanwhile; hiding it must
    // not leave a preview playing with no button to stop it.
    void StartPanel::visibilityChanged()
    {
        if (isVisible())
            refresh();
        else
            stopPreview();
    }

    //==============================================================================
    void StartPanel::resized()
    {
        const int w = getWidth(), h = getHeight();
        const int n = (int) rows.size();
        const int columns = w >= 896 && n >= 2 ? 2 : 1;
        // Rounds up, so the left column takes the odd row: 5 files in two columns give 3 and 2.
        const int perColumn = (n + columns - 1) / columns;
        const int listHeight = perColumn * rowHeight;

        // Keeps 16 pixels free on both sides and caps the width at 560 for one column or 1144 for
        // two. A panel 896 wide gets 864.
        const int width = juce::jmax (0, juce::jmin (w - 32, columns * 584 - columnGap));
        const int x = (w - width) / 2;
        // Centres hint, gap, heading and list as one block; the 88 is 40 + 20 + 28. With a height
        // of 600 and 4 rows in one column the block is 184 + 88 = 272, so y is 164. A block too
        // tall starts at 16 and the list scrolls.
        const int y = juce::jmax ((h - (n == 0 ? 40 : listHeight + 88)) / 2, 16);

        hintArea = { x, y, width, juce::jmax (0, juce::jmin (40, h - y - 16)) };
        if (n == 0)
        {
            viewport.setVisible (false);
            headingArea = {};
            return;
        }

        headingArea = { x, hintArea.getBottom() + 20, width, 28 };
        const int listTop = headingArea.getBottom();
        viewport.setBounds (x, listTop, width, juce::jmax (0, juce::jmin (listHeight, h - listTop)));
        viewport.setVisible (true);

        const int visibleWidth = viewport.getMaximumVisibleWidth();
        content.setSize (visibleWidth, listHeight);
        // Adding one gap before dividing accounts for there being one gap fewer than columns: 864
        // in two columns gives 888 / 2 - 24 = 420, and 420 + 24 + 420 fills the width.
        const int columnWidth = (visibleWidth + columnGap) / columns - columnGap;
        // Fills downwards first: with 3 per column, index 3 is the top of the second column.
        for (int i = 0; i < n; ++i)
            rows[(size_t) i]->setBounds ((i / perColumn) * (columnWidth + columnGap), (i % perColumn) * rowHeight, columnWidth, rowHeight);
    }

    void StartPanel::paint (juce::Graphics& g)
    {
        g.fillAll (VarnLookAndFeel::window);
        g.setColour (VarnLookAndFeel::dim);
        g.setFont (juce::Font (16.0f));
        g.drawText (tr ("Drop audio files here, or choose File > Open"), hintArea, juce::Justification::centred, true);

        if (rows.empty())
            return;
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawText (tr ("RECENT FILES"), headingArea.withTrimmedLeft (12), juce::Justification::centredLeft, true);
        g.setColour (VarnLookAndFeel::outline);
        g.fillRect (headingArea.getX(), headingArea.getBottom() - 1, headingArea.getWidth(), 1);
    }

    //==============================================================================
    StartPanel::Row::Row (StartPanel& p, const juce::File& f) : panel (p), file (f)
    {
        // Read once here, so a file that appears or vanishes later is noticed at the next refresh.
        exists = file.existsAsFile();
        isProject = file.hasFileExtension (".varn");
        const auto colour = exists ? VarnLookAndFeel::accent : VarnLookAndFeel::dim;
        icon = Icons::get (isProject ? "Project" : "Audio File", colour);
        dateText = StartPanel::getDateText (file.getLastModificationTime(), juce::Time::getCurrentTime(), exists);
        setTooltip (file.getFullPathName());
        setMouseCursor (exists ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }

    // Shared by hit testing and painting so the two cannot drift apart. In a row 46 high the
    // button starts at y 10.
    juce::Rectangle<int> StartPanel::Row::getPreviewButtonArea() const
    {
        return { getWidth() - 12 - 26, (getHeight() - 26) / 2, 26, 26 };
    }

    void StartPanel::Row::mouseDown (const juce::MouseEvent& e)
    {
        // Comes before the test for a missing file, so such a row still offers its menu and can be
        // removed from the list.
        if (e.mods.isPopupMenu())
        {
            showMenu();
            return;
        }
        if (! e.mods.isLeftButtonDown() || ! exists)
            return;
        // Returns without setting pressed, so releasing the button does not also open the file.
        if (hasPreviewButton() && getPreviewButtonArea().contains (e.getPosition()))
        {
            panel.togglePreview (file);
            return;
        }
        pressed = true;
        repaint();
    }

    void StartPanel::Row::mouseUp (const juce::MouseEvent& e)
    {
        if (! pressed)
            return;
        pressed = false;
        repaint();
        // Letting go outside the row cancels the click.
        if (getLocalBounds().contains (e.getPosition()) && panel.onOpen)
        {
            // Ends the preview before opening, so it does not play on behind the opened file.
            panel.stopPreview();
            // The window may replace the panel's rows while opening, so the file is copied first.
            const auto chosen = file;
            // Has to stay the last step, as this row may no longer exist when the callback
            // returns.
            panel.onOpen (chosen);
        }
    }

    void StartPanel::Row::showMenu()
    {
        // The menu is asynchronous and the row may be gone when an item is chosen, so the actions
        // hold a guarded pointer to the panel and a copy of the file, not the row itself.
        juce::Component::SafePointer<StartPanel> safe (&panel);
        const auto chosen = file;
        juce::PopupMenu menu;
        menu.addItem (tr ("Open"), exists, false, [safe, chosen]
        {
            if (safe == nullptr)
                return;
            safe->stopPreview();
            if (safe->onOpen)
                safe->onOpen (chosen);
        });
        // Projects and missing files get no preview item.
        if (exists && ! isProject)
            menu.addItem (panel.isPreviewing (file) ? tr ("Stop") : tr ("Play"), [safe, chosen]
            {
                if (safe != nullptr)
                    safe->togglePreview (chosen);
            });
        // Needs just the copied file, so it works even after the panel is gone.
        menu.addItem (tr ("Show in Folder"), exists, false, [chosen] { showInFileManager (chosen.getParentDirectory()); });
        menu.addSeparator();
        menu.addItem (tr ("Remove from List"), [safe, chosen]
        {
            if (safe == nullptr)
                return;
            safe->context.removeRecentFile (chosen);
            // Deletes the row that opened this menu; only the captured values may be used from
            // here on.
            safe->refresh();
        });
        menu.addItem (tr ("Clear List"), [safe]
        {
            if (safe == nullptr)
                return;
            safe->context.clearRecentFiles();
            safe->refresh();
        });
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
    }

    void StartPanel::Row::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        const auto background = juce::Rectangle<int> (0, 2, w, h - 4);
        const bool over = isMouseOver (true);

        if (exists && (pressed || over))
        {
            g.setColour (pressed ? VarnLookAndFeel::controlHover : VarnLookAndFeel::control);
            g.fillRoundedRectangle (background.toFloat(), 5.0f);
        }

        const auto iconArea = juce::Rectangle<int> (12, background.getY() + (background.getHeight() - 22) / 2, 22, 22);
        if (icon != nullptr)
            icon->drawWithin (g, iconArea.toFloat(), juce::RectanglePlacement::centred, 1.0f);
        else
        {
            // Until the icon set holds this one: a plain page outline in the icon's colour.
            g.setColour (exists ? VarnLookAndFeel::accent : VarnLookAndFeel::dim);
            g.drawRoundedRectangle (iconArea.reduced (4, 1).toFloat(), 2.0f, 1.6f);
        }

        if (hasPreviewButton())
        {
            const auto button = getPreviewButtonArea();
            const bool previewing = panel.isPreviewing (file);
            const bool inside = button.contains (getMouseXYRelative()) && over;
            // A running preview keeps the accent colour even under the pointer.
            g.setColour (previewing ? VarnLookAndFeel::accent : inside ? VarnLookAndFeel::controlHover : VarnLookAndFeel::control);
            g.fillEllipse (button.toFloat());
            const auto centre = button.toFloat().getCentre();
            if (previewing)
            {
                g.setColour (juce::Colours::white);
                g.fillRect (juce::Rectangle<float> (centre.x - 4.0f, centre.y - 4.0f, 8.0f, 8.0f));
            }
            else
            {
                juce::Path triangle;
                // Reaches 3.5 to the left but 5.5 to the right, which puts the triangle's centroid
                // just half a pixel left of the centre.
                triangle.addTriangle (centre.x - 3.5f, centre.y - 5.0f, centre.x - 3.5f, centre.y + 5.0f, centre.x + 5.5f, centre.y);
                g.setColour (VarnLookAndFeel::text);
                g.fillPath (triangle);
            }
        }

        const int textLeft = iconArea.getRight() + 12;
        // The 36 pixels for the button are reserved in rows without one too, so the dates line up.
        // In a row 560 wide the date spans 382 to 512 and the name gets 382 - 12 - 46 = 324.
        const int textRight = w - 12 - 36;
        const auto dateArea = juce::Rectangle<int> (textRight - 130, background.getY(), 130, background.getHeight());
        const int nameWidth = juce::jmax (0, dateArea.getX() - 12 - textLeft);

        g.setFont (juce::Font (11.5f));
        g.setColour (VarnLookAndFeel::dim);
        g.drawText (dateText, dateArea, juce::Justification::centredRight, true);

        // In a row 46 high the name takes y 8 to 24 and the folder 25 to 40. Bottom and top
        // justification draw the two lines together.
        const auto nameArea = juce::Rectangle<int> (textLeft, 8, nameWidth, (h - 16) / 2 + 1);
        g.setFont (juce::Font (14.0f));
        g.setColour (exists ? VarnLookAndFeel::text : VarnLookAndFeel::dim);
        g.drawText (file.getFileName(), nameArea, juce::Justification::bottomLeft, true);

        const auto folderArea = juce::Rectangle<int> (textLeft, nameArea.getY() + (h - 16) / 2 + 2, nameWidth, (h - 16) / 2);
        g.setFont (juce::Font (11.5f));
        g.setColour (VarnLookAndFeel::dim);
        // The shortened path is for display; the tooltip carries the full one.
        g.drawText (homeShortened (file.getParentDirectory().getFullPathName()), folderArea, juce::Justification::topLeft, true);
    }
}
