// The widget a skinned window draws on and lays its text field in: a GtkFixed whose accessible
// lists the window's controls (through the window's AccessibleTree) instead of widgets, so a
// screen reader finds them under the window as it finds the widgets of any other program.
// UI thread only.
#ifndef UI_TOOLKIT_SKIN_SURFACE_H_
#define UI_TOOLKIT_SKIN_SURFACE_H_

#include <gtk/gtk.h>

namespace toolkit {

// A new surface (floating reference, as gtk_fixed_new); its accessible shows the tree attached
// to it (AccessibleTree::Attach), none before.
GtkWidget* NewSkinSurface();

}  // namespace toolkit

#endif  // UI_TOOLKIT_SKIN_SURFACE_H_
