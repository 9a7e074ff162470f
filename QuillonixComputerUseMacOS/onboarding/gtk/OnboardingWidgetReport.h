#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace quillonix {

// When QUILLONIX_ONBOARDING_WIDGET_REPORT names a file, keeps in it a JSON
// description of the onboarding's windows as they are on screen (title,
// visibility, position, size, the texts and image descriptions they show in
// order, and their buttons with screen positions), rewritten whenever one of them changes. It is how a test
// that drives the real executable reads what the window says without
// recognising text in pixels.
class OnboardingWidgetReport {
public:
    static OnboardingWidgetReport& shared();

    bool enabled() const { return !path_.empty(); }
    void track(GtkWidget* window);
    void forget(GtkWidget* window);
    // Coalesced: one write once the windows have been drawn again.
    void changed();

private:
    OnboardingWidgetReport();
    void drawn();
    void scheduleFallback();
    void write();

    std::string path_;
    std::vector<GtkWidget*> windows_;
    bool dirty_ = false;
    bool writeQueued_ = false;
    // A change made after the last draw: a report written before its draw
    // shows widgets not yet laid out, so another one follows that draw.
    bool changedSinceDraw_ = false;
    bool fallbackPending_ = false;
};

} // namespace quillonix
