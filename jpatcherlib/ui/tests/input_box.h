// A box class for the input tests: "pvinputbox" records every mouse, key, focus and file message
// it gets, with its arguments, in one log shared by all its boxes; what it answers is set in its
// fields. Built on the painting box of patcherview_fixture.h.
#ifndef NOX_JPATCHERLIB_UI_TESTS_INPUT_BOX_H
#define NOX_JPATCHERLIB_UI_TESTS_INPUT_BOX_H

#include <string>
#include <vector>

#include "core/sched/eventcontext.h"
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/ui/jbox_layer_images.h"
#include "jpatcherlib/ui/jbox_painters.h"
#include "jpatcherlib/ui/tests/patcherview_fixture.h"
#include "tests/support/model/patcher_test_classes.h"

namespace pvtest {

// The PaintBox stays the first member, so the object pointer that paintbox_new returns and that
// the kernel passes to each handler can be cast to InputBox; the fields after it carry what each
// handler answers or records.
struct InputBox {
    PaintBox base;
    long contextAnswer;  // boxcontextmenu's answer
    long dropAnswer;     // candropfiles's answer
    long keyAnswer;      // key's answer (non-zero consumes)
    long hintDelay;      // written by gethintdelay
    long hitAnswer;      // hittest's answer (class "pvinputnohit" only; 0 at first)
    long freeOnMouseDown; // the box frees itself in "mousedown"
    // Filled only by inputbox_mousedown and not set by inputbox_new, so a test reads it after a
    // press.
    long viewAtPress;     // the view's "unlockedinteraction" when "mousedown" came
    long gestureAtPress;  // whether a user gesture was open when "mousedown" came
    // Set by inputbox_mouseup, true when a user gesture is open on release.
    long gestureAtRelease;
};

inline std::vector<std::string> &input_log()
{
    // A function-local static, so every box of both classes and every test in the process append
    // to the same list until input_test_begin clears it.
    static std::vector<std::string> log;
    return log;
}

inline std::string fmt_num(double v)
{
    char b[32];
    // "%g" drops trailing zeros, so a point at 10.0, 2.5 logs as "10 2.5".
    snprintf(b, sizeof b, "%g", v);
    return b;
}

inline void log_mouse(const char *what, t_pt pt, long mods)
{
    // Gives one entry of the form "name x y mods", e.g. "mousedown 10 2.5 0".
    input_log().push_back(std::string(what) + " " + fmt_num(pt.x) + " " + fmt_num(pt.y) + " " + std::to_string(mods));
}

inline void *inputbox_mousedown(InputBox *x, t_object *view, t_pt pt, long mods)
{
    // The view's state and the gesture are read before anything else, and before the box may free
    // itself below.
    x->viewAtPress = object_attr_getlong(view, S("unlockedinteraction"));
    x->gestureAtPress = usergesture_get() != nullptr;
    log_mouse("mousedown", pt, mods);
    // After this the box must not be touched again, so the handler only returns.
    if (x->freeOnMouseDown)
        object_free(x);
    return nullptr;
}
inline void *inputbox_mouseup(InputBox *x, t_object *, t_pt pt, long mods)
{
    x->gestureAtRelease = usergesture_get() != nullptr;
    log_mouse("mouseup", pt, mods);
    return nullptr;
}
// Stamps out handlers that ignore the box and view and log only the point and modifiers; "#sel"
// makes the entry's first word the message name.
#define PV_INPUT_MOUSE(sel)                                                                                        \
    inline void *inputbox_##sel(InputBox *, t_object *, t_pt pt, long mods)                                        \
    {                                                                                                              \
        log_mouse(#sel, pt, mods);                                                                                 \
        return nullptr;                                                                                            \
    }
PV_INPUT_MOUSE(mousedrag)
PV_INPUT_MOUSE(mousedragdelta)
PV_INPUT_MOUSE(mousemove)
PV_INPUT_MOUSE(mouseenter)
PV_INPUT_MOUSE(mouseleave)
PV_INPUT_MOUSE(mousedoubleclick)
#undef PV_INPUT_MOUSE

inline void *inputbox_boxcontextmenu(InputBox *x, t_object *, t_pt pt, long mods)
{
    log_mouse("boxcontextmenu", pt, mods);
    // The answer is carried back as a pointer-sized value; 0 gives nullptr.
    return reinterpret_cast<void *>(x->contextAnswer);
}
inline void *inputbox_mousewheel(InputBox *, t_object *, t_pt pt, long mods, double dx, double dy)
{
    log_mouse("mousewheel", pt, mods);
    // Extends the entry log_mouse has just pushed rather than adding a new one, so it must follow
    // that call; e.g. "mousewheel 3 4 0 0.5 -1".
    input_log().back() += " " + fmt_num(dx) + " " + fmt_num(dy);
    return nullptr;
}
inline void *inputbox_key(InputBox *x, t_object *, long code, long mods, long character)
{
    input_log().push_back("key " + std::to_string(code) + " " + std::to_string(mods) + " " + std::to_string(character));
    // Non-zero tells the caller the key was consumed.
    return reinterpret_cast<void *>(x->keyAnswer);
}
inline void *inputbox_keyup(InputBox *, t_object *, long code, long mods, long character)
{
    input_log().push_back("keyup " + std::to_string(code) + " " + std::to_string(mods) + " " +
                          std::to_string(character));
    return nullptr;
}
inline void *inputbox_focusgained(InputBox *, t_object *)
{
    input_log().push_back("focusgained");
    return nullptr;
}
inline void *inputbox_focuslost(InputBox *, t_object *)
{
    input_log().push_back("focuslost");
    return nullptr;
}
inline std::string names_of(long count, t_atom *av)
{
    std::string s;
    // Each atom is read as a symbol and prefixed with a space, so no atoms give "" and atoms a, b
    // give " a b".
    for (long i = 0; i < count; i++)
        s += std::string(" ") + atom_getsym(av + i)->name;
    return s;
}
inline void *inputbox_candropfiles(InputBox *x, t_object *, long count, t_atom *av)
{
    // Two files a and b log as "candropfiles 2 a b".
    input_log().push_back("candropfiles " + std::to_string(count) + names_of(count, av));
    return reinterpret_cast<void *>(x->dropAnswer);
}
inline void *inputbox_dropfiles(InputBox *, t_object *, long count, t_atom *av, long x, long y)
{
    // The drop point follows the names: "dropfiles 1 a 5 7".
    input_log().push_back("dropfiles " + std::to_string(count) + names_of(count, av) + " " + std::to_string(x) + " " +
                          std::to_string(y));
    return nullptr;
}
// These handlers take only the box, so the log holds just the message name.
#define PV_INPUT_PLAIN(sel)                                                                                        \
    inline void *inputbox_##sel(InputBox *)                                                                        \
    {                                                                                                              \
        input_log().push_back(#sel);                                                                               \
        return nullptr;                                                                                            \
    }
PV_INPUT_PLAIN(filedragenter)
PV_INPUT_PLAIN(filedragmove)
PV_INPUT_PLAIN(filedragexit)
#undef PV_INPUT_PLAIN
inline void *inputbox_gethintdelay(InputBox *x, long *delay)
{
    *delay = x->hintDelay;
    // The caller must pass a valid pointer for the delay to be written.
    return nullptr;
}
inline void *inputbox_hittest(InputBox *x, t_object *, double, double)
{
    // With hitAnswer left at 0 by inputbox_new the box answers 0 to every hit test.
    return reinterpret_cast<void *>(x->hitAnswer);
}

inline void *inputbox_new(t_symbol *s, long argc, t_atom *argv)
{
    // The kernel allocates the size given to class_new, sizeof(InputBox), so the cast reaches the
    // answer fields.
    auto *x = static_cast<InputBox *>(paintbox_new(s, argc, argv));
    if (x) {
        // Every answer starts at 0: menus, drops and keys are refused and the hint delay is 0
        // until a test sets them.
        x->contextAnswer = x->dropAnswer = x->keyAnswer = x->hintDelay = 0;
        x->hitAnswer = 0;
        x->freeOnMouseDown = 0;
    }
    return x;
}

// "pvinputbox" answers every message; "pvinputnohit" is the same with a "hittest" that refuses.
inline void inputbox_initclass()
{
    // Tests call this in every set-up; the flag keeps the two classes from being registered twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    paintbox_initclass();
    // Both names get the same painting and input handlers; they differ only in hittest.
    for (const char *name : {"pvinputbox", "pvinputnohit"}) {
        t_noxclass *c = class_new(name, M(inputbox_new), M(paintbox_free), sizeof(InputBox), nullptr, atomtype_gimme, 0);
        // The new object takes a dictionary, as the box creation path here expects.
        c->flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(c, JBOX_COLOR);
        class_addmethod(c, M(paintbox_getdrawparams), "getdrawparams", atomtype_private, 0);
        class_addmethod(c, M(paintbox_paint), "paint", atomtype_private, 0);
        class_addmethod(c, M(paintbox_jsave), "jsave", atomtype_private, 0);
        const struct {
            const char *sel;
            method fn;
        } methods[] = {{"mousedown", M(inputbox_mousedown)},       {"mouseup", M(inputbox_mouseup)},
                       {"mousedrag", M(inputbox_mousedrag)},       {"mousedragdelta", M(inputbox_mousedragdelta)},
                       {"mousemove", M(inputbox_mousemove)},       {"mouseenter", M(inputbox_mouseenter)},
                       {"mouseleave", M(inputbox_mouseleave)},     {"mousedoubleclick", M(inputbox_mousedoubleclick)},
                       {"boxcontextmenu", M(inputbox_boxcontextmenu)}, {"mousewheel", M(inputbox_mousewheel)},
                       {"key", M(inputbox_key)},                   {"keyup", M(inputbox_keyup)},
                       {"focusgained", M(inputbox_focusgained)},   {"focuslost", M(inputbox_focuslost)},
                       {"candropfiles", M(inputbox_candropfiles)}, {"dropfiles", M(inputbox_dropfiles)},
                       {"filedragenter", M(inputbox_filedragenter)}, {"filedragmove", M(inputbox_filedragmove)},
                       {"filedragexit", M(inputbox_filedragexit)}, {"gethintdelay", M(inputbox_gethintdelay)}};
        // Each selector is private, so it is reached only through object_method, not as a message
        // from a patcher.
        for (const auto &m : methods)
            class_addmethod(c, m.fn, m.sel, atomtype_private, 0);
        // Only "pvinputnohit" gets a hittest handler.
        if (std::string(name) == "pvinputnohit") {
            class_addmethod(c, M(inputbox_hittest), "hittest", atomtype_private, 0);
        }
        class_register(_sym_box, c);
    }
}

// The start of an input test: the cord views' start-up, the input box class and the box layers,
// an empty log, no keys down and a fresh auto-repeat tracker. Answers a new patcher.
inline t_jpatcher *input_test_begin()
{
    // Classes and layers are set up before the patcher is made, so boxes created in it find them.
    cordview_boot();
    inputbox_initclass();
    jbox_layer_images_init();
    jbox_painters_init();
    // Clearing the log, the held keys and the repeat tracker keeps entries and state from an
    // earlier test out of this one.
    input_log().clear();
    PatcherComponent::clearKeysDown();
    jkeyboard_repeattracker().clear();
    return nox_test_patcher_new();
}

} // namespace pvtest

#endif
