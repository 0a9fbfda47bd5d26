// The native child-window entry points, calling the functions the interface layer installs.
#include "system/childwindow.h"

namespace {
// The installed functions start out all null, so every entry point below does nothing until
// childwindow_setfns installs a table.
t_childwindowfns s_fns = {nullptr, nullptr, nullptr, nullptr};
} // namespace

void childwindow_setfns(const t_childwindowfns *fns)
{
    // The table is copied by value, so the caller's struct need not outlive the call; a null
    // pointer clears all four functions.
    s_fns = fns ? *fns : t_childwindowfns{nullptr, nullptr, nullptr, nullptr};
}

void AddAsChildWindow(void *component, void *parentwindow)
{
    if (s_fns.addaschild && component)
        s_fns.addaschild(component, parentwindow);
}

void MakeParentKeyWindow(void *component)
{
    if (s_fns.makeparentkey && component)
        s_fns.makeparentkey(component);
}

void AssociateWithParent(void *child, void *parent)
{
    // Both child and parent must be non-null, so a null on either side skips the installed
    // function.
    if (s_fns.associate && child && parent)
        s_fns.associate(child, parent);
}

void DisassociateFromParent(void *component)
{
    if (s_fns.disassociate && component)
        s_fns.disassociate(component);
}
