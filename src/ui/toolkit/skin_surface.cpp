/*
 * Registers two GObject types, each once on first use through a function-local static. One is a
 * GtkFixed subclass whose class init sets its accessible type to the other. The other is a
 * GtkContainerAccessible subclass whose child count and children come from the AccessibleTree
 * found for its widget, not from child widgets. Its initialize chains to the container
 * accessible's initialize, then sets the panel role.
 */
#include "ui/toolkit/skin_surface.h"

#include <gtk/gtk-a11y.h>

#include "ui/toolkit/accessible_tree.h"

namespace toolkit {
namespace {

// GTK wants the accessible of a GtkFixed subclass to be a container accessible.
struct SurfaceAccessible {
  GtkContainerAccessible parent;
};
struct SurfaceAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};
// These structs only embed their parents: the types add no fields, and their sizes are what the
// registrations pass as class and instance sizes.
struct Surface {
  GtkFixed parent;
};
struct SurfaceClass {
  GtkFixedClass parent_class;
};

// No widget, or no tree found for it, makes the surface report zero children and no child objects.
AccessibleTree* treeOf(AtkObject* object) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
  return widget ? AccessibleTree::ForSurface(widget) : nullptr;
}

gint childCount(AtkObject* object) {
  AccessibleTree* tree = treeOf(object);
  return tree ? tree->GetChildCount() : 0;
}

AtkObject* refChild(AtkObject* object, gint index) {
  AccessibleTree* tree = treeOf(object);
  AtkObject* child = tree ? tree->GetChild(index) : nullptr;
  // ATK's ref_child hands the caller a reference, so the child taken from the tree is referenced
  // before it is returned.
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

void accessibleInitialize(AtkObject* object, gpointer data) {
  // The parent's setup runs first, because it would otherwise set its own role over the panel role
  // assigned next.
  ATK_OBJECT_CLASS(g_type_class_peek(GTK_TYPE_CONTAINER_ACCESSIBLE))->initialize(object, data);
  object->role = ATK_ROLE_PANEL;
}

void accessibleClassInit(gpointer klass, gpointer) {
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = accessibleInitialize;
  atk->get_n_children = childCount;
  atk->ref_child = refChild;
}

GType accessibleType() {
  static GType type = [] {
    // Zero-initialized, so no instance init and no class finalizers are set; only the sizes and
    // class init matter.
    GTypeInfo info{};
    info.class_size = sizeof(SurfaceAccessibleClass);
    info.class_init = accessibleClassInit;
    info.instance_size = sizeof(SurfaceAccessible);
    return g_type_register_static(GTK_TYPE_CONTAINER_ACCESSIBLE, "KvSkinSurfaceAccessible", &info,
                                  GTypeFlags{});
  }();
  return type;
}

void surfaceClassInit(gpointer klass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), accessibleType());
}

GType surfaceType() {
  static GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(SurfaceClass);
    info.class_init = surfaceClassInit;
    info.instance_size = sizeof(Surface);
    return g_type_register_static(GTK_TYPE_FIXED, "KvSkinSurface", &info, GTypeFlags{});
  }();
  return type;
}

}  // namespace

GtkWidget* NewSkinSurface() {
  return GTK_WIDGET(g_object_new(surfaceType(), nullptr));
}

}  // namespace toolkit
