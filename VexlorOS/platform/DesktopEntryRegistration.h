#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace vexlor {

// Makes the running program the desktop's handler of its own `vexloros:` links, the way a user of a
// freshly built app needs it: browser sign-in and the GitHub authorization come back as such links,
// and nothing else would register the scheme before an install.
//
// It writes (or refreshes) the app's desktop entry under the user's data folder with this
// program's absolute path, and names that entry as the default handler of the scheme in the user's
// mimeapps.list, keeping every other line of that file. Nothing is written when both already say
// so, so starting the app again changes no file.
class DesktopEntryRegistration {
public:
    struct Folders {
        QString dataHome;   // $XDG_DATA_HOME, else ~/.local/share
        QString configHome; // $XDG_CONFIG_HOME, else ~/.config
    };
    static Folders standardFolders(const QProcessEnvironment &environment);

    // "dev.vexlor.VexlorOS.desktop".
    static QString entryFileName();

    enum class Outcome { unchanged, updated, failed };
    static Outcome registerSchemeHandler(const QString &executable, const Folders &folders);

    // The desktop entry that starts `executable` for a link; empty for a path a desktop entry
    // cannot carry safely (a relative one, or one with a control character).
    static QString entryText(const QString &executable);
    // `mimeApps` (a mimeapps.list) with the app's entry as the scheme's default handler; the same
    // text when it already is.
    static QString withDefaultHandler(const QString &mimeApps);
};

} // namespace vexlor
