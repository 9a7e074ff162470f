#pragma once

#include "platform/Workspace.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillonix::platform {

// What "the running application with this process id" means for a real Linux
// process: the desktop entry it was launched as (GIO_LAUNCHED_DESKTOP_FILE with
// a matching GIO_LAUNCHED_DESKTOP_FILE_PID), else its FLATPAK_ID; without
// either it has no bundle identifier and is named after /proc/PID/comm.
// Nothing when no such process exists.
std::optional<RunningApplication> linuxApplicationIdentity(int pid);

// Every name the process goes by is kept in `otherIdentities`: its own
// desktop entry, FLATPAK_ID, SNAP_NAME and SNAP_INSTANCE_NAME, its comm name
// and the program of its command line (and, for an interpreter or runtime,
// the script or assembly it runs).
//
// The same rule over inputs already read: the process's environment block
// (NUL-separated, as /proc/PID/environ holds it), its comm name, its command
// line (NUL-separated, as /proc/PID/cmdline holds it), and a reader of the
// desktop file the environment names (nothing when unreadable).
RunningApplication linuxApplicationIdentityFrom(
    int pid, std::string_view environment, std::string_view comm, std::string_view commandLine,
    const std::function<std::optional<std::string>(const std::string& path)>& readDesktopFile);

// The program names of a command line (NUL-separated): the program's file
// name, and when that is an interpreter or runtime, the file name of the
// first argument that is not an option.
std::vector<std::string> programNames(std::string_view commandLine);

// The process's name from its comm entry, or, when the kernel cut that
// name short, the program name of its command line (NUL-separated) that it
// is the start of.
std::string untruncatedCommandName(std::string_view comm, std::string_view commandLine);

// Whether `program` only runs another program (an interpreter, a runtime,
// a shell): "python3", "java", "node", "bash". Its name tells a person
// nothing about the application.
bool isRuntimeProgram(std::string_view program);

// The name a person reads for an application with windows: `name` as the
// process goes by, unless that is only its runtime's, as it is when no
// desktop entry names it (a Tk program reads "python3"); then its first
// window's class, else the first window title that is not empty; else
// `name` still.
std::string windowedApplicationName(const std::string& name, const std::vector<std::string>& windowClasses,
                                    const std::vector<std::string>& windowTitles);

// The command line of a process from `procRoot`/PID/cmdline, its arguments
// joined by single spaces as ps prints them; nothing when the process is gone
// or has no command line (a kernel thread, a zombie).
std::optional<std::string> processCommandLine(int pid, const std::string& procRoot = "/proc");

// The parent's process id from `procRoot`/PID/stat; nothing when the process
// is gone or the record cannot be read.
std::optional<int> processParentId(int pid, const std::string& procRoot = "/proc");

// The parent's id in the text of a stat record: the fourth field, counted
// after the command name, which sits in parentheses and may itself hold
// spaces and parentheses.
std::optional<int> parentIdFromStat(std::string_view stat);

// The value of `key` in a NUL-separated environment block; nothing when absent.
std::optional<std::string> environmentValue(std::string_view environment, std::string_view key);

// The untranslated Name= of the [Desktop Entry] group; nothing when absent or empty.
std::optional<std::string> desktopEntryName(std::string_view desktopFileText);

} // namespace quillonix::platform
