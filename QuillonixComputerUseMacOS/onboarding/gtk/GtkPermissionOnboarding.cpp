/*
 * Opens the display, wires the main loop, the GTK windows and the permission runtime together, and
 * blocks until the loop ends.
 */
#include "onboarding/gtk/GtkPermissionOnboarding.h"

#include "onboarding/PermissionRuntime.h"
#include "onboarding/gtk/GtkMainLoop.h"
#include "onboarding/gtk/GtkOnboardingUserInterface.h"
#include "permissions/PermissionStatusSnapshotProbe.h"
#include "permissions/PermissionWorkQueues.h"
#include "permissions/WorkQueue.h"
#include "platform/Platform.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace quillonix {

int runPermissionCheck(std::optional<PermissionKind> initialPermission, platform::Platform& platform) {
    // Unlike gtk_init, the checking form returns on failure instead of ending the process, which
    // leaves room for the message and exit status 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("quillonix-computer-use-macos: cannot open a display for the permission window\n", stderr);
        return 1;
    }
    g_set_prgname("quillonix-computer-use-macos");
    g_set_application_name("Quillonix Computer Use");

    // The order matters: locals are destroyed in reverse, so the runtime goes before the interface
    // and the loop it was given.
    GtkMainLoop application;
    GtkOnboardingUserInterface interface(platform.screens());
    PermissionRuntime runtime(initialPermission, application, platform, interface,
                              WorkQueue::poster(makePermissionRefreshWorkerQueue()),
                              [&platform] { return permissionStatusSnapshotSettled(platform); });
    return application.run(runtime);
}

} // namespace quillonix
