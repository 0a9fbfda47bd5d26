/* Native child windows: a window shown inside or above a window it belongs to (a device inside
 * its host's window, a popup above its owner). The window work needs the toolkit, so the
 * interface layer installs the functions that do it (childwindow_setfns); without them every call
 * does nothing. A component is a toolkit component (juce::Component *); a parent native window is
 * a native window handle (on X11 the window id). Main thread. C-compatible. */
#ifndef NOX_SYSTEM_CHILDWINDOW_H
#define NOX_SYSTEM_CHILDWINDOW_H

#include "core/kernel/kernel_types.h"

NOX_EXTERN_C_BEGIN

typedef struct _childwindowfns {
    void (*addaschild)(void *component, void *parentwindow);
    void (*makeparentkey)(void *component);
    void (*associate)(void *child, void *parent);
    void (*disassociate)(void *component);
} t_childwindowfns;

/* Installs the functions (copied); null removes them. */
void childwindow_setfns(const t_childwindowfns *fns);

/* Puts the top-level component on the desktop as a plain window inside the parent native window,
 * so that it shows in the parent and moves with it. */
void AddAsChildWindow(void *component, void *parentwindow);
/* The parent window of the component's native window is brought to the front with the keyboard
 * focus; nothing without a native peer. */
void MakeParentKeyWindow(void *component);
/* The child component's native window is tied to the parent component's, ordered above it;
 * nothing when either has no native peer. */
void AssociateWithParent(void *child, void *parent);
/* Unties the component's native window from its parent window; nothing without a peer or a
 * parent window. */
void DisassociateFromParent(void *component);

NOX_EXTERN_C_END

#endif
