// Desktop entries of an X11 workspace, through GIO's desktop app info.

#include "platform/linux/x11/X11Workspace.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace quillonix::platform::linux_desktop {
namespace {

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPointer = std::unique_ptr<T, GObjectDeleter<T>>;

std::string gioText(const char* value) { return value ? std::string(value) : std::string(); }

std::string withoutDesktopFileSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0) {
        id.resize(id.size() - suffix.size());
    }
    return id;
}

std::optional<LaunchableApplication> describeEntry(GAppInfo* info) {
    if (!info) return std::nullopt;
    const std::string id = withoutDesktopFileSuffix(gioText(g_app_info_get_id(info)));
    if (id.empty()) return std::nullopt;
    LaunchableApplication application{id, gioText(g_app_info_get_name(info)), {}};
    const std::string executable = gioText(g_app_info_get_executable(info));
    if (!executable.empty()) {
        const auto slash = executable.rfind('/');
        application.otherIdentities.push_back(slash == std::string::npos ? executable : executable.substr(slash + 1));
    }
    if (G_IS_DESKTOP_APP_INFO(info)) {
        const std::string windowClass = gioText(g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info)));
        if (!windowClass.empty()) application.otherIdentities.push_back(windowClass);
    }
    const std::string displayName = gioText(g_app_info_get_display_name(info));
    if (!displayName.empty() && displayName != application.name) application.otherIdentities.push_back(displayName);
    return application;
}

// In the application's process before it runs: the agent blocks its
// termination signals (they are taken by a thread of its own), and a blocked
// mask is inherited, so the application could not be stopped with them.
void unblockSignals(gpointer) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void recordPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    auto* launched = static_cast<std::optional<int>*>(data);
    if (!*launched && pid > 0) *launched = static_cast<int>(pid);
}

} // namespace

std::vector<LaunchableApplication> X11Workspace::launchableApplications() {
    std::vector<LaunchableApplication> applications;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (!g_app_info_should_show(info)) continue;
        if (auto application = describeEntry(info)) applications.push_back(std::move(*application));
    }
    g_list_free_full(all, g_object_unref);
    return applications;
}

std::optional<std::string> X11Workspace::contentType(const std::string& fileUri) {
    GObjectPointer<GFile> file(g_file_new_for_uri(fileUri.c_str()));
    GObjectPointer<GFileInfo> fileInfo(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                         G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    const char* type = fileInfo ? g_file_info_get_content_type(fileInfo.get()) : nullptr;
    if (!type) return std::nullopt;
    // GIO's own name for it where the platform has another (a MIME type).
    char* mime = g_content_type_get_mime_type(type);
    std::string answer = mime ? mime : type;
    g_free(mime);
    return answer;
}

std::optional<LaunchableApplication> X11Workspace::defaultHandler(const std::string& uri) {
    GObjectPointer<GAppInfo> handler;
    char* scheme = g_uri_parse_scheme(uri.c_str());
    if (!scheme) return std::nullopt;
    const std::string schemeText = scheme;
    g_free(scheme);
    if (schemeText == "file") {
        GObjectPointer<GFile> file(g_file_new_for_uri(uri.c_str()));
        GObjectPointer<GFileInfo> fileInfo(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                             G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
        const char* type = fileInfo ? g_file_info_get_content_type(fileInfo.get()) : nullptr;
        if (type) handler.reset(g_app_info_get_default_for_type(type, FALSE));
    } else {
        handler.reset(g_app_info_get_default_for_uri_scheme(schemeText.c_str()));
    }
    return describeEntry(handler.get());
}

LaunchOutcome X11Workspace::launch(const std::string& id, const std::optional<std::string>& uri) {
    GObjectPointer<GDesktopAppInfo> info(g_desktop_app_info_new((id + ".desktop").c_str()));
    if (!info) return LaunchOutcome{false, std::nullopt, "no desktop entry '" + id + "'"};
    GList* uris = nullptr;
    if (uri) uris = g_list_append(uris, const_cast<char*>(uri->c_str()));
    GObjectPointer<GAppLaunchContext> context(g_app_launch_context_new());
    // What identifies us (the host's sandbox id, which peer trust reads) or
    // steers us is not the application's.
    for (const char* variable : {"FLATPAK_ID", "SNAP_NAME", "SNAP_INSTANCE_NAME", "QUILLONIX_COMPUTER_USE_DESKTOP",
                                 "QUILLONIX_COMPUTER_USE_SCK_SCREENSHOTS"}) {
        g_app_launch_context_unsetenv(context.get(), variable);
    }
    std::optional<int> pid;
    GError* error = nullptr;
    // The application's standard streams go nowhere: it must never write
    // into ours (the MCP server's standard output is its protocol), nor keep
    // them open after we end. GLib closes every other descriptor in the child.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere < 0) {
        g_list_free(uris);
        return LaunchOutcome{false, std::nullopt, "/dev/null cannot be opened"};
    }
    // Without G_SPAWN_DO_NOT_REAP_CHILD the application is started through
    // an intermediate child and belongs to init, so nothing is left to reap.
    const gboolean started = g_desktop_app_info_launch_uris_as_manager_with_fds(
        info.get(), uris, context.get(), G_SPAWN_SEARCH_PATH, &unblockSignals, nullptr, &recordPid, &pid, nowhere, nowhere,
        nowhere, &error);
    ::close(nowhere);
    g_list_free(uris);
    if (!started) {
        std::string failure = error ? gioText(error->message) : "the desktop could not start it";
        if (error) g_error_free(error);
        return LaunchOutcome{false, std::nullopt, std::move(failure)};
    }
    return LaunchOutcome{true, pid, ""};
}

} // namespace quillonix::platform::linux_desktop
