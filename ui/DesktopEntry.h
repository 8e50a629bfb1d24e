// The desktop entry the program's windows belong to. A Wayland shell matches
// a window to its entry by the app id, and an X11 one by the id Qt puts on the
// window: both come from the desktop file name, so the dock shows Ardel's
// name and icon, for the main window and for the crash reporter's dialog.
#pragma once

namespace ardel {

// The entry packaging/org.example.ardel.desktop installs, without ".desktop";
// the same as the AppStream component id.
inline constexpr char kDesktopEntryId[] = "org.example.ardel";

// Sets the running application's desktop file name; after the application
// object exists, before the first window shows.
void SetDesktopEntry();

} // namespace ardel
