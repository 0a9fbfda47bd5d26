// Scripting: a patch changes its own patcher through the message "script" — making, naming,
// connecting, moving, hiding, layering, replacing and deleting boxes, and sending messages to them
// by scripting name. Arguments are matched by exact atom type (an integer never passes for a
// float); invalid arguments and unknown names are silent, as the four reports below are the only
// messages scripting posts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/atom_internal.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/critical.h"
#include "core/kernel/method.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/typedmess.h"
#include "core/shell/post.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatcher_internal.h"
#include "jpatcherlib/model/jpatcher_messages.h"

using namespace nox_model;

namespace {

// Type codes for argument patterns: the pattern arrays in jpatcher_script hold these values, not
// characters.
enum : char { I = 1, F = 2, S = 3 };

bool type_is(const t_atom &a, char t)
{
    // Any other code, 0 included, matches no atom.
    return (t == I && a.type == atomtype_long) || (t == F && a.type == atomtype_float) ||
           (t == S && a.type == atomtype_sym);
}

t_jbox *named_box(t_jpatcher *x, const t_atom &a)
{
    // An atom that is not a symbol names no box.
    return a.type == atomtype_sym ? jpatcher_getnamedbox(x, a.value.w_sym) : nullptr;
}

t_object *object_or_box(t_jbox *b)
{
    // Messages go to the box's object, or to the box itself when it holds none.
    t_object *o = jbox_getobject(b);
    return o ? o : &b->b_ob;
}

// The atoms' text as the message-text writer writes it.
std::string atoms_text(long argc, t_atom *argv)
{
    std::string out;
    for (long i = 0; i < argc; i++) {
        char *text = nullptr;
        long len = 0, size = 0;
        // Atoms whose text cannot be made are left out, together with their separator.
        if (binbuf_atomtext(argv + i, &text, &len, &size, 0) == 0 && text) {
            if (!out.empty())
                out += ' ';
            out.append(text, static_cast<size_t>(len));
        }
        sysmem_freeptr(text);
    }
    return out;
}

void notify_outlet(t_jbox *src, long outletnum, const char *report)
{
    // When an outlet is found it is notified. When none is found, the report is posted, and a null
    // report posts nothing.
    if (t_outlet *o = jbox_getoutlet(src, outletnum))
        outlet_notify(o);
    else if (report)
        error("%s", report);
}

// argv holds the name, then the creation message, then its arguments. While the message is sent to
// the patcher, "#P" is bound to this patcher, and hidden mode is forced on for "hidden". Both are
// restored right after the call, before the answer is looked at.
void script_new(t_jpatcher *x, bool hidden, long argc, t_atom *argv)
{
    t_symbol *name = argv[0].value.w_sym;
    t_symbol *kind = argv[1].value.w_sym;
    // Cleared first so that an object made by an earlier creation is not taken for this one.
    g_nox_newest = nullptr;
    t_symbol *pP = gensym("#P");
    t_object *former = pP->thing;
    const t_atom_long mode = x->p_hiddenmode;
    pP->thing = &x->p_ob;
    if (hidden)
        x->p_hiddenmode = 1;
    void *made = typedmess(&x->p_ob, kind, static_cast<short>(argc - 2), argv + 2);
    pP->thing = former;
    x->p_hiddenmode = mode;
    if (!made)
        made = g_nox_newest;
    if (!made)
        return;
    // Creation messages answer the object made, but other messages answer numbers: an answer that
    // cannot be an object's address is not read as one.
    const auto addr = reinterpret_cast<uintptr_t>(made);
    // Example: an answer of 1 fails the first test, and an answer of 65540 fails alignment; both
    // post the report.
    if (addr < 65536 || (addr & 7) != 0 || !nox_object_isvalid(made)) {
        error("instantiating object via scripting: name=%s", name->name);
        return;
    }
    // The answer is the box, or the object a box holds.
    auto *o = static_cast<t_object *>(made);
    // An answer found in the box list is the box itself; otherwise the box holding that object is
    // looked up, and without one nothing is named.
    t_jbox *box = linklist_objptr2index(x->p_boxes, o) >= 0 ? reinterpret_cast<t_jbox *>(o)
                                                           : jpatcher_getjboxfromobj(nullptr, o);
    if (box)
        jpatcher_forceboxname(x, box, name);
}

// Example: "foo 10 20 toggle" gives classat 3 and "@noxclass newobj @varname foo @hidden 0
// @patching_position 10.000000 20.000000 @text \"toggle\"". With one integer and one float
// coordinate, the first pattern fails, and since argv[1] is no symbol nothing is made.
void script_newdefault(t_jpatcher *x, bool hidden, long argc, t_atom *argv)
{
    // name x y class ... with two integers or two floats, or name class ...
    long classat = 0;
    bool position = false;
    if (argc >= 4 && ((type_is(argv[1], I) && type_is(argv[2], I)) || (type_is(argv[1], F) && type_is(argv[2], F))) &&
        type_is(argv[3], S)) {
        classat = 3;
        position = true;
    } else if (argc >= 2 && type_is(argv[1], S)) {
        classat = 1;
    } else {
        return;
    }
    char head[1024];
    int n = std::snprintf(head, sizeof head, "@noxclass newobj @varname %s @hidden %d", argv[0].value.w_sym->name,
                          hidden ? 1 : 0);
    // A name long enough to overflow the 1024-byte head makes nothing.
    if (n < 0 || n >= static_cast<int>(sizeof head))
        return;
    std::string text = head;
    if (position) {
        char pos[128];
        std::snprintf(pos, sizeof pos, " @patching_position %f %f", atom_getfloat(argv + 1), atom_getfloat(argv + 2));
        text += pos;
    }
    std::string boxtext;
    // Quotes inside the box text are escaped so the quoted @text value stays one item.
    for (char c : atoms_text(argc - classat, argv + classat)) {
        if (c == '"')
            boxtext += '\\';
        boxtext += c;
    }
    // The atoms' text stops before the whole reaches 4,094 characters (with " @text \"" and the
    // closing quote it stays within 4,096).
    const size_t room = text.size() + 8 < 4094 ? 4094 - (text.size() + 8) : 0;
    if (boxtext.size() > room) {
        boxtext.resize(room);
        if (!boxtext.empty() && boxtext.back() == '\\') // never leave a quote's escape half
            boxtext.pop_back();
    }
    text += " @text \"" + boxtext + "\"";
    newobject_sprintf(&x->p_ob, "%s", text.c_str());
}

// The first box of this patcher whose object's class is `cls` and whose typed box text is the
// class and then exactly the given atoms (count, types and values).
t_jbox *box_by_text(t_jpatcher *x, t_symbol *cls, long argc, t_atom *argv)
{
    for (t_jbox *b : list_snapshot<t_jbox>(x->p_boxes)) {
        t_object *o = jbox_getobject(b);
        if (!o || object_classname(o) != cls || !b->b_binbuf)
            continue;
        const t_atombuf *t = b->b_binbuf;
        // The first atom must be the class symbol itself. Arguments then compare by type and
        // value, so 1 never matches 1.0, and atoms of other types never match.
        bool same = t->a_argc == argc + 1 && t->a_argv[0].type == atomtype_sym && t->a_argv[0].value.w_sym == cls;
        for (long i = 0; same && i < argc; i++) {
            const t_atom &u = t->a_argv[i + 1], &v = argv[i];
            same = u.type == v.type && (u.type == atomtype_sym     ? u.value.w_sym == v.value.w_sym
                                        : u.type == atomtype_long  ? u.value.w_long == v.value.w_long
                                        : u.type == atomtype_float ? u.value.w_float == v.value.w_float
                                                                   : false);
        }
        if (same)
            return b;
    }
    return nullptr;
}

void script_connect(t_jpatcher *x, t_symbol *sub, bool hidden, long argc, t_atom *argv)
{
    t_jbox *src = named_box(x, argv[0]);
    t_jbox *dst = named_box(x, argv[2]);
    const long outletnum = static_cast<long>(argv[1].value.w_long);
    const long inletnum = static_cast<long>(argv[3].value.w_long);
    t_atom a[5];
    atom_setobj(a, src);
    atom_setlong(a + 1, outletnum);
    atom_setobj(a + 2, dst);
    atom_setlong(a + 3, inletnum);
    if (sub == gensym("disconnect")) {
        // Disconnecting posts when either name is unknown or no cord is removed. On success the
        // source's outlet is notified.
        if (!src || !dst || jpatcher_disconnect(x, nullptr, 4, a) != 0) {
            error("script disconnect: connection not found");
            return;
        }
        notify_outlet(src, outletnum, "script connect: NULL outlet returned");
        return;
    }
    long count = 4;
    // connectcolor needs a fifth, integer atom, passed on as it is. A hidden connect passes -1 as
    // the fifth atom instead.
    if (sub == gensym("connectcolor")) {
        if (argc < 5 || !type_is(argv[4], I))
            return;
        a[4] = argv[4];
        count = 5;
    } else if (hidden) {
        atom_setlong(a + 4, -1);
        count = 5;
    }
    // Self-connections, negative port numbers and ports that cannot connect are refused. If that
    // exact cord already exists the refusal is silent; otherwise it is posted.
    const bool qualifies = src && dst && src != dst && outletnum >= 0 && inletnum >= 0 &&
                           jbox_outletcanconnecttoinlet(dst, src, outletnum, inletnum);
    if (!qualifies) {
        if (src && dst && jpatcher_getpatchline(x, src, outletnum, dst, inletnum))
            return;
        post("script connect: can't make connection (%s %ld -> %s %ld)", argv[0].value.w_sym->name, outletnum,
             argv[2].value.w_sym->name, inletnum);
        return;
    }
    // A failed connect is silent; success notifies the source's outlet, or posts when that outlet
    // is missing.
    if (jpatcher_connect(x, nullptr, count, a) != 0)
        return;
    notify_outlet(src, outletnum, "script connect: NULL outlet returned");
}

// argv holds the old box's name, a creation message and its arguments; a name that matches no box
// does nothing.
void script_replace(t_jpatcher *x, long argc, t_atom *argv)
{
    t_jbox *old = named_box(x, argv[0]);
    if (!old)
        return;
    t_symbol *name = argv[0].value.w_sym;
    // A log of new objects that is already running is used as it is rather than begun again.
    const bool running = x->p_newobjectlog != nullptr;
    if (!running)
        jpatcher_beginlognewobjects(x);
    // The creation message is sent to this patcher, so the boxes it makes land in the log read
    // below.
    object_method_typed(&x->p_ob, argv[1].value.w_sym, argc - 2, argv + 2, nullptr);
    long n = 0;
    t_atom *made = nullptr;
    jpatcher_getnewobjects(x, &n, &made);
    if (n > 0 && made) {
        // The old box gives up its name first, so that the first new box can take it.
        auto *first = static_cast<t_jbox *>(atom_getobj(made));
        jpatcher_forceboxname(x, old, _sym_nothing);
        jpatcher_forceboxname(x, first, name);
        t_dictionary *d = dictionary_new();
        if (d) {
            // The new boxes are appended to d, the first of them is freed, and jpatcher_replace
            // receives d and the old box.
            jpatcher_appendboxestodictionary(x, d, n, made);
            object_free(first);
            t_atom args[2];
            atom_setobj(args, d);
            atom_setobj(args + 1, old);
            jpatcher_replace(x, nullptr, 2, args);
            object_free(d);
        }
    }
    if (made)
        sysmem_freeptr(made);
    // Ended and released, also when it was already running before.
    jpatcher_endlognewobjects(x);
}

} // namespace

// Answers 1 when at least required atoms exist and each of the first required atoms matches the
// code at the same index in types; further atoms are not checked. Example: pattern {S, I, I} with
// "foo 3 4.5" fails at index 2.
long jpatcher_script_validate_args(long argc, t_atom *argv, long required, const char *types)
{
    if (argc < required || (required > 0 && !argv))
        return 0;
    for (long i = 0; i < required; i++)
        if (!type_is(argv[i], types[i]))
            return 0;
    return 1;
}

void *jpatcher_sendmessage(t_object *target, long argc, t_atom *argv)
{
    if (!target || argc <= 0 || !argv)
        return nullptr;
    // A leading symbol is the selector. A lone number is sent as "int" or "float", and several
    // atoms that start with a number go as "list" with every atom kept. Any other leading type
    // answers null.
    switch (argv[0].type) {
    case atomtype_sym:
        return typedmess(target, argv[0].value.w_sym, static_cast<short>(argc - 1), argv + 1);
    case atomtype_float:
        return typedmess(target, argc == 1 ? gensym("float") : gensym("list"), static_cast<short>(argc), argv);
    case atomtype_long:
        return typedmess(target, argc == 1 ? gensym("int") : gensym("list"), static_cast<short>(argc), argv);
    default:
        return nullptr;
    }
}

// Sends to the box itself, even when it holds an object.
void *jpatcher_sendbox(void *, t_jbox *box, long argc, t_atom *argv)
{
    return box ? jpatcher_sendmessage(&box->b_ob, argc, argv) : nullptr;
}

// Sends to the object inside the box, or to the box when it holds none.
void *jpatcher_sendobj(void *, t_jbox *box, long argc, t_atom *argv)
{
    return box ? jpatcher_sendmessage(object_or_box(box), argc, argv) : nullptr;
}

void jpatcher_script(t_jpatcher *x, t_symbol *, long argc, t_atom *argv)
{
    // The first atom must be a symbol. A leading "hidden" is stripped and must itself be followed
    // by a symbol.
    if (!x || argc <= 0 || !argv || argv[0].type != atomtype_sym)
        return;
    bool hidden = false;
    if (argv[0].value.w_sym == gensym("hidden")) {
        if (argc < 2 || argv[1].type != atomtype_sym)
            return;
        hidden = true;
        argv++;
        argc--;
    }
    // Once the subcommand is stripped, argv[0] is its first argument, which for most subcommands
    // is a scripting name.
    t_symbol *sub = argv[0].value.w_sym;
    argv++;
    argc--;
    auto valid = [&](long n, const char *types) { return jpatcher_script_validate_args(argc, argv, n, types) != 0; };
    // Each pattern lists only the leading types a subcommand needs; atoms after them pass
    // unchecked.
    const char SS[] = {S, S}, SII[] = {S, I, I}, SSI[] = {S, S, I}, SISI[] = {S, I, S, I}, SSIII[] = {S, S, I, I, I},
               SI[] = {S, I}, ONE[] = {S};

    if (sub == gensym("new")) {
        if (valid(2, SS))
            script_new(x, hidden, argc, argv);
    } else if (sub == gensym("newobject")) {
        if (valid(1, ONE))
            newobject_fromboxtext(&x->p_ob, atoms_text(argc, argv).c_str());
    } else if (sub == gensym("newdefault")) {
        if (valid(1, ONE))
            script_newdefault(x, hidden, argc, argv);
    } else if (sub == gensym("class")) {
        if (valid(2, SS))
            if (t_jbox *b = box_by_text(x, argv[1].value.w_sym, argc - 2, argv + 2))
                jpatcher_forceboxname(x, b, argv[0].value.w_sym);
    } else if (sub == gensym("nth")) {
        if (valid(3, SSI)) {
            // Boxes of the class are counted in list order starting at 1, so "nth foo toggle 2"
            // names the second toggle. An n of 0 or less names nothing.
            t_atom_long n = argv[2].value.w_long;
            for (t_jbox *b : list_snapshot<t_jbox>(x->p_boxes)) {
                t_object *o = jbox_getobject(b);
                if (o && object_classname(o) == argv[1].value.w_sym && --n == 0) {
                    jpatcher_forceboxname(x, b, argv[0].value.w_sym);
                    break;
                }
            }
        }
    } else if (sub == gensym("connect") || sub == gensym("connectcolor") || sub == gensym("disconnect")) {
        if (valid(4, SISI))
            script_connect(x, sub, hidden, argc, argv);
    } else if (!valid(1, ONE)) {
        return;
    } else if (t_jbox *b = named_box(x, argv[0]); !b) {
        return;
    } else if (sub == gensym("delete")) {
        // The box leaves the patcher now (name, views, cords), under the timer region as the
        // box's own deletion is; it may still be sending (it may be the box whose output asked
        // for this), so its memory goes once that has returned.
        critical_enter(nullptr);
        jpatcher_forceboxname(x, b, _sym_nothing);
        jpatcher_deleteobj(x, b);
        critical_exit(nullptr);
    } else if (sub == gensym("send")) {
        // send delivers the remaining atoms to the box's object (or the box), and sendbox delivers
        // them to the box itself.
        jpatcher_sendmessage(object_or_box(b), argc - 1, argv + 1);
    } else if (sub == gensym("sendbox")) {
        jpatcher_sendmessage(&b->b_ob, argc - 1, argv + 1);
    } else if (sub == gensym("move") || sub == gensym("offset") || sub == gensym("size")) {
        if (!valid(3, SII))
            return;
        const t_rect r = b->b_patching_rect;
        // Integers only. "move b 10 20" places the box at 10,20 and keeps its size. "offset" adds
        // the two values to the position. "size" keeps the position and sets the width and height.
        const double a1 = static_cast<double>(argv[1].value.w_long), a2 = static_cast<double>(argv[2].value.w_long);
        if (sub == gensym("move"))
            jbox_setrect(b, ps_patching_rect, a1, a2, r.width, r.height);
        else if (sub == gensym("offset"))
            jbox_setrect(b, ps_patching_rect, r.x + a1, r.y + a2, r.width, r.height);
        else
            jbox_setrect(b, ps_patching_rect, r.x, r.y, a1, a2);
    } else if (sub == gensym("hide") || sub == gensym("show")) {
        jbox_sethidden(b, sub == gensym("hide"));
    } else if (sub == gensym("ignoreclick") || sub == gensym("respondtoclick")) {
        jbox_setignoreclick(b, sub == gensym("ignoreclick"));
    } else if (sub == gensym("bringtofront")) {
        jbox_bringtofront(b);
    } else if (sub == gensym("sendtoback")) {
        jbox_sendtoback(b);
    } else if (sub == gensym("background")) {
        if (valid(2, SI))
            jbox_setbackground(b, argv[1].value.w_long != 0);
    } else if (sub == gensym("offsetfrom")) {
        if (!valid(5, SSIII))
            return;
        t_jbox *other = named_box(x, argv[1]);
        if (!other)
            return;
        const t_rect o = other->b_patching_rect, r = b->b_patching_rect;
        const double dx = static_cast<double>(argv[3].value.w_long), dy = static_cast<double>(argv[4].value.w_long);
        // Mode 0 places b relative to the other box's top-left corner, and any other mode relative
        // to its bottom-right corner. Example: the other box at 100,50 measuring 40 by 20, with
        // mode 1 and offsets 5,0, puts b at 145,70.
        if (argv[2].value.w_long == 0)
            jbox_setrect(b, ps_patching_rect, o.x + dx, o.y + dy, r.width, r.height);
        else
            jbox_setrect(b, ps_patching_rect, o.x + o.width + dx, o.y + o.height + dy, r.width, r.height);
    } else if (sub == gensym("replace")) {
        if (valid(2, SS))
            script_replace(x, argc, argv);
    }
}

namespace nox_model::msg {

void *m_script(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv)
{
    // Message entry point for "script"; it always answers null.
    jpatcher_script(x, s, argc, argv);
    return nullptr;
}

} // namespace nox_model::msg
