// A stand-in for the interface layer's drag object, installed through the same table of drag
// services the interface layer installs at start-up. A drag holds items (objects of the class
// "nox_testdragitem", each with a name and a role) and records what the patcher or box under test
// does with it: the actions added, the box dictionaries handed to the box makers (as JSON text)
// and the boxes made. The box makers go through the controller of the view's patcher, as the real
// ones do.
#ifndef NOX_TESTS_SUPPORT_MODEL_DRAG_DOUBLE_H
#define NOX_TESTS_SUPPORT_MODEL_DRAG_DOUBLE_H

#include <string>
#include <vector>

#include "core/kernel/kernel_types.h"

struct DragAction {
    t_object *receiver;
    std::string message;
    std::string text;
    void *data;
};

struct TestDrag {
    std::vector<t_object *> items;     // the items' objects (owned)
    std::vector<DragAction> actions;   // what acceptsdrag added
    std::vector<std::string> made;     // JSON of each box dictionary handed to a box maker
    std::vector<t_object *> boxes;     // the boxes the makers made (null when none)
    double dropx = 0., dropy = 0.;     // the drop point
    t_object *originbox = nullptr;     // set by setboxlocation
    bool optionkey = false;            // the option key during the drop
    long menuchoice = 0;               // the drop menu's answer: an item id from 1, 0 dismisses
    long menushown = 0;                // how often the drop menu was shown
    std::vector<std::string> menuitems; // the texts of the menu shown last
    long boxmakerflags = 0;            // creation flags the makers passed last
};

// Installs the double's services (and returns them to none with nox_test_drag_uninstall).
void nox_test_drag_install();
void nox_test_drag_uninstall();

// Item objects: answer "getname" with the name, carry the roles given as words ("patcher module":
// the item matches either; the attribute "dragrole" holds the first) and a "color" (empty until set).
t_object *nox_test_dragitem_new(const char *name, const char *role);
void nox_test_dragitem_setcolor(t_object *item, double r, double g, double b, double a);
// An attribute item: also answers "getmsgname", "getformat" and "getcurrentvalue" (atoms given
// as text) and "sendboxattr".
t_object *nox_test_attritem_new(const char *name, const char *role, const char *msgname, const char *format,
                                const char *value, long sendbox);

// A drag made of items; its address is the drag object handed to the model. Freeing frees the items.
TestDrag *nox_test_drag_new(std::vector<t_object *> items);
t_object *nox_test_drag_object(TestDrag *d);
void nox_test_drag_free(TestDrag *d);

#endif
