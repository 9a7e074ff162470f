/*
 * Runs GTK's main loop as the application object and turns std::function work into GLib sources.
 * Each source owns a heap copy of its work, runs it once and frees it through its destroy
 * callback. The delegate passed to run must stay alive until the loop has ended.
 */
#include "onboarding/gtk/GtkMainLoop.h"

#include "platform/ClaimableDeferredTask.h"

#include <gtk/gtk.h>

#include <mutex>

namespace quillonix {
namespace {


gboolean runPosted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean runDeferred(gpointer data) {
    if (auto work = (*static_cast<std::shared_ptr<platform::ClaimableDeferredTask>*>(data))->claim()) {
        work();
    }
    return G_SOURCE_REMOVE;
}

void deleteDeferred(gpointer data) { delete static_cast<std::shared_ptr<platform::ClaimableDeferredTask>*>(data); }

} // namespace

int GtkMainLoop::run(platform::ApplicationDelegate& delegate) {
    delegate_ = &delegate;
    // Launching finishes inside the loop, as it does for any application
    // object, so work the delegate posts runs after it.
    postToMain([this] { delegate_->applicationDidFinishLaunching(); });
    gtk_main();
    return 0;
}

void GtkMainLoop::postToMain(std::function<void()> work) {
    // g_idle_add is safe from any thread; the default context is GTK's.
    g_idle_add_full(G_PRIORITY_DEFAULT, runPosted, new std::function<void()>(std::move(work)), deletePosted);
}

std::shared_ptr<platform::DeferredTask> GtkMainLoop::postAfter(std::chrono::milliseconds delay,
                                                               std::function<void()> work) {
    auto task = std::make_shared<platform::ClaimableDeferredTask>(std::move(work));
    // A negative delay counts as none: -5 gives 0, where the cast alone would wrap to a huge wait.
    const guint milliseconds = delay.count() <= 0 ? 0 : static_cast<guint>(delay.count());
    // The source holds its own shared pointer, so the task still runs if the caller drops the
    // returned one.
    g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds, runDeferred, new std::shared_ptr<platform::ClaimableDeferredTask>(task),
                       deleteDeferred);
    return task;
}

void GtkMainLoop::terminate() {
    if (terminating_) {
        return;
    }
    // Set before the delegate is told, so a terminate call from its handler returns at once.
    terminating_ = true;
    if (delegate_) {
        delegate_->applicationWillTerminate();
    }
    gtk_main_quit();
}

} // namespace quillonix
