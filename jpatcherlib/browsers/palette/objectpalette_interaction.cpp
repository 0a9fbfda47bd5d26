// The object palette's side of the dialogue with its holder window and its tab strip (see
// objectpalette.h and docs/object-palette.md): clicks, hovering, keys, neighbours, type-ahead
// search, the clue text and the creation of the chosen object or prototype.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/fileformat.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/prototype.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/refpages/refpage.h"
#include "core/shell/jclue.h"
#include "jpatcherlib/browsers/palette/objectpalette.h"
#include "jpatcherlib/browsers/palette/objectpalette_internal.h"
#include "jpatcherlib/graphics/jinput.h"
#include "jpatcherlib/model/jpatcher.h"

using namespace objectpalette_detail;

namespace {

// Key codes of the kernel.
enum : long {
    // Negative codes keep these named keys apart from the character codes 1 to 255 that
    // m_keyaction treats as printable type-ahead input.
    kSpace = -2,
    kEscape = -3,
    kReturn = -4,
    kTab = -5,
    kUp = -9,
    kDown = -10,
    kLeft = -11,
    kRight = -12
};
// The modifier bit tested on Tab; when it is set, the tab strip steps back with "prev" instead of
// "next".
constexpr long kShift = 2;
// The single suffix type handed to fileformat_stripsuffix when a prototype's name becomes the clue
// title.
constexpr uint32_t kJsonType = 0x4A534F4E; // 'JSON'

// kPrevious and kNext step by one box; kRowAbove and kRowBelow step by x->columns.
enum Direction { kPrevious = 1, kNext = 2, kRowAbove = 3, kRowBelow = 4 };

// Answers argv[i] only when it exists and holds an object, so callers may pass holder argument
// lists of any length.
t_object *arg_obj(long argc, t_atom *argv, long i)
{
    return argc > i && argv && atom_gettype(argv + i) == atomtype_obj ? static_cast<t_object *>(atom_getobj(argv + i))
                                                                      : nullptr;
}

// The box argument, when it is a box of the palette patcher; else null. The holder may still
// name a box that showing another category has freed (a highlight kept from a key just before a
// click on a tab): such a box is no longer in the patcher and is not read.
t_object *arg_box(t_objectpalette *x, long argc, t_atom *argv)
{
    // The holder passes the box at argument index 2; index 0 carries the target patcher view.
    t_object *box = arg_obj(argc, argv, 2);
    // The class-name check must come before the cast below, which reads p_boxes as a t_jpatcher
    // field.
    if (!box || !x->patcher || object_classname(x->patcher) != S("jpatcher"))
        return nullptr;
    t_linklist *boxes = reinterpret_cast<t_jpatcher *>(x->patcher)->p_boxes;
    return boxes && linklist_objptr2index(boxes, box) >= 0 ? box : nullptr;
}

// Null boxes means no boxes are built, which counts as zero shown.
long shown_count(t_objectpalette *x) { return x->boxes ? static_cast<long>(linklist_getsize(x->boxes)) : 0; }

t_object *shown_box(t_objectpalette *x, long i)
{
    return x->boxes ? static_cast<t_object *>(linklist_getindex(x->boxes, i)) : nullptr;
}

// ---- the clue text ----

void objectpalette_clue(t_objectpalette *x, t_symbol *action, t_symbol *caption, bool proto)
{
    std::string title;
    t_symbol *classname = nullptr;
    if (proto) {
        // The name without the suffix of a JSON file (stripping only ever shortens it).
        std::vector<char> name(action->name, action->name + std::strlen(action->name) + 1);
        fileformat_stripsuffix(name.data(), &kJsonType, 1);
        title = name.data();
        // In prototype view the shown category is named after the class, because m_specialclick
        // shows the category named by the box's action.
        classname = x->current;
    } else {
        title = caption ? caption->name : action->name;
        classname = action;
    }
    // Used when the class has no reference-page info or its info has no digest.
    const char *description = "No description available";
    if (t_dictionary *info = object_refpage_get_class_info_fromclassname(classname)) {
        const char *digest = nullptr;
        t_symbol *s = nullptr;
        // The digest may be stored as a string or as a symbol, so the string form is tried first.
        if (dictionary_getstring(info, S("digest"), &digest) == NOX_ERR_NONE && digest)
            description = digest;
        else if (dictionary_getsym(info, S("digest"), &s) == NOX_ERR_NONE && s)
            description = s->name;
    }
    // With classname "foo" and no info, the text reads "No description available. Click to create
    // an instance of the foo object".
    std::string text = description;
    text += proto ? ". Click to create a prototype instance of the " : ". Click to create an instance of the ";
    text += classname ? classname->name : "";
    text += " object";
    jclue_writetext(0, title.c_str(), text.c_str());
}

// ---- creating ----

void objectpalette_constructor_default(t_objectpalette *x, t_symbol *action, t_object *target, bool proto)
{
    // A null target or action creates nothing.
    if (!target || !action)
        return;
    if (!proto) {
        // The class name is stored as it stands, never parsed from the text.
        t_dictionary *box = dictionary_new();
        // The fixed keys for the new box: position 0 0 and order to front; they are copied into
        // box after noxclass.
        t_dictionary *rest = dictionary_sprintf("@patching_position 0. 0. @orderfront 1");
        t_dictionary *outer = dictionary_new();
        if (box && rest && outer) {
            dictionary_appendsym(box, S("noxclass"), action);
            dictionary_copyunique(box, rest);
            dictionary_appenddictionary(outer, S("box"), &box->ob);
            // Once box sits inside outer it is cleared, so the loop below frees it only through
            // outer; after a partial allocation failure, every dictionary that was made is still
            // freed.
            box = nullptr;
            object_method(target, S("newobjects"), outer);
        }
        for (t_dictionary *d : {box, rest, outer})
            if (d)
                object_free(d);
        return;
    }
    // A prototype is looked up by the shown category (the class) and the prototype name; the
    // dictionary form is tried before the binbuf form.
    t_object *proto_dict = nullptr;
    if (prototype_getdictionary(x->current, action, &proto_dict) == 0 && proto_dict) {
        long ac = 0;
        t_atom *av = nullptr;
        auto *d = reinterpret_cast<t_dictionary *>(proto_dict);
        // Only the first atom of "boxes" is used, and only when it is an object.
        if (dictionary_getatoms(d, S("boxes"), &ac, &av) == NOX_ERR_NONE && ac > 0 && av) {
            t_object *first = atom_gettype(av) == atomtype_obj ? static_cast<t_object *>(atom_getobj(av)) : nullptr;
            t_object *box = nullptr;
            // When that first entry is a dictionary holding "box", the box is tagged with the
            // prototype name before it is created.
            if (first && object_classname(first) == S("dictionary") &&
                dictionary_getdictionary(reinterpret_cast<t_dictionary *>(first), S("box"), &box) == NOX_ERR_NONE &&
                box)
                dictionary_appendsym(reinterpret_cast<t_dictionary *>(box), S("prototypename"), action);
            if (first)
                object_method(target, S("newobjects"), first);
        }
        object_free(proto_dict);
        return;
    }
    // A failed lookup may still have set proto_dict; it is freed before the binbuf form is tried.
    if (proto_dict)
        object_free(proto_dict);
    void *binbuf = nullptr;
    // The binbuf fallback goes to the target as "prototype_binbuf" with the name, and the binbuf
    // is freed afterwards.
    if (prototype_getbinbuf(x->current, action, &binbuf) == 0 && binbuf) {
        object_method(target, S("prototype_binbuf"), binbuf, action);
        object_free(binbuf);
    }
}

// A click or return on an icon: to the front of the recent list, made, the clue cleared.
void choose(t_objectpalette *x, t_object *box, t_symbol *action, t_object *target)
{
    // Recent is updated before creation; isproto on the box chooses between the class path and the
    // prototype path.
    objectpalette_addrecent(x, action);
    objectpalette_constructor_default(x, action, target, box_long(box, "isproto") != 0);
    jclue_clear();
}

// ---- captions, neighbours, search ----

t_symbol *caption_of(t_objectpalette *x, t_object *box)
{
    // Besides answering the caption, this writes the clue for the box; a box without a caption
    // answers its action.
    t_symbol *caption = box_sym(box, "palette_caption");
    t_symbol *action = box_sym(box, "palette_action");
    if (action)
        objectpalette_clue(x, action, caption, box_long(box, "isproto") != 0);
    return caption ? caption : action;
}

t_object *objectpalette_getadjacent(t_objectpalette *x, t_object *box, long direction)
{
    // With nothing shown there is no neighbour.
    const long n = shown_count(x);
    if (n <= 0)
        return nullptr;
    // A box that is not among the shown boxes is treated like no box.
    const long at = box ? static_cast<long>(linklist_objptr2index(x->boxes, box)) : -1;
    long index;
    if (at < 0) {
        // With no current box, moving forward or down starts at the first box and moving back or
        // up starts at the last.
        index = direction == kNext || direction == kRowBelow ? 0 : n - 1;
    } else {
        const long step = direction == kPrevious ? -1 : direction == kNext ? 1
                        : direction == kRowAbove ? -x->columns : x->columns;
        index = at + step;
    }
    // A step off either end keeps the current box: with 4 columns, row above from index 5 gives 1,
    // but from index 2 it gives -2 and the box stays.
    if (index < 0 || index >= n)
        return box;
    return shown_box(x, index);
}

// Keeps the best caption so far and, for each later one, compares both with the search text at the
// first byte where they differ.
t_object *objectpalette_stringsearch(t_objectpalette *x, const char *text, long length)
{
    t_object *best = nullptr;
    const unsigned char *bestcap = nullptr;
    const long n = shown_count(x);
    for (long i = 0; i < n; i++) {
        t_object *box = shown_box(x, i);
        t_symbol *cap = box ? caption_of(x, box) : nullptr;
        if (!cap)
            continue;
        const auto *later = reinterpret_cast<const unsigned char *>(cap->name);
        // The first box with a caption is taken without comparison.
        if (!best) {
            best = box;
            bestcap = later;
            continue;
        }
        // If the captions agree on every position up to length, the earlier box stays best.
        for (long pos = 0; pos < length; pos++) {
            const unsigned char b = bestcap[pos], l = later[pos], t = static_cast<unsigned char>(text[pos]);
            bool take = false;
            // A best caption that ends first loses; a later one that ends first loses; whichever
            // equals the text byte wins; when both lie on the same side of it, the closer byte
            // wins, and when they lie on opposite sides the earlier box stays.
            if (b == 0)
                take = true;
            else if (l == 0)
                take = false;
            else if (b == l)
                continue;
            else if (b == t)
                take = false;
            else if (l == t)
                take = true;
            else if (b > t && l > t)
                take = l < b;
            else if (b < t && l < t)
                take = l > b;
            // For text "ca", best "bat" loses to "cow" at position 0 ('c' matches), then "cow"
            // loses to "cat" at position 1 ('a' matches).
            if (take) {
                best = box;
                bestcap = later;
            }
            break;
        }
    }
    // The winner is answered only when its first byte equals the first search character; otherwise
    // the answer is null.
    if (best && length > 0 && bestcap[0] == static_cast<unsigned char>(text[0]))
        return best;
    return nullptr;
}

// ---- the holder's messages ----

t_noxerr m_clickaction(t_objectpalette *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_object *box = arg_box(x, argc, argv);
    // A click on the tab strip answers -1 and changes nothing here.
    if (box && box == x->tabstrip) {
        atom_setlong(rv, -1);
        return NOX_ERR_NONE;
    }
    // The answer is 1 only when an object was created; also used for double clicks.
    atom_setlong(rv, 0);
    if (t_symbol *action = box_sym(box, "palette_action")) {
        choose(x, box, action, arg_obj(argc, argv, 0));
        atom_setlong(rv, 1);
    } else if (t_symbol *tab = box_sym(box, "palette_tab_action")) {
        // Clicking the tab already shown does nothing; another tab leaves prototype view.
        if (tab != x->current) {
            objectpalette_showcategory(x, tab);
            x->protoview = 0;
        }
    }
    return NOX_ERR_NONE;
}

t_noxerr m_caption(t_objectpalette *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // The answer is left unset when the box has neither caption nor action.
    if (t_symbol *caption = caption_of(x, arg_box(x, argc, argv)))
        atom_setsym(rv, caption);
    return NOX_ERR_NONE;
}

t_noxerr m_trackaction(t_objectpalette *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
{
    t_object *box = arg_box(x, argc, argv);
    // Hovering over the tab strip writes a tab message as the clue instead of a box's clue and
    // answers "__track__".
    if (box && box == x->tabstrip) {
        jclue_writemessage(S("objectpalette"), S("tab"));
        atom_setsym(rv, S("__track__"));
        return NOX_ERR_NONE;
    }
    return m_caption(x, s, argc, argv, rv);
}

t_noxerr m_keyaction(t_objectpalette *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    t_object *box = arg_box(x, argc, argv);
    // The key code is argument index 3.
    const long key = argc > 3 && argv ? static_cast<long>(atom_getlong(argv + 3)) : 0;
    const bool printable = key >= 1 && key <= 255 && std::isprint(static_cast<int>(key));
    if (printable) {
        const uint32_t now = now_ms();
        // Unsigned subtraction keeps the gap right when the millisecond clock wraps; with the last
        // key at 5000, a key at 5800 extends the search and one at 6200 restarts it.
        x->restartsearch = static_cast<uint32_t>(now - static_cast<uint32_t>(x->lastkeytime)) > 1000;
        x->lastkeytime = now;
    } else {
        // Any other key ends the search and measures the next printable key's gap from time 0.
        x->restartsearch = 1;
        x->lastkeytime = 0;
    }
    // Arrows: the neighbour in their direction.
    static const struct {
        long key;
        long direction;
    } arrows[] = {{kRight, kNext}, {kLeft, kPrevious}, {kDown, kRowBelow}, {kUp, kRowAbove}};
    // An arrow answers the neighbour box, which may be the same box or null.
    for (const auto &a : arrows)
        if (key == a.key) {
            atom_setobj(rv, objectpalette_getadjacent(x, box, a.direction));
            return NOX_ERR_NONE;
        }
    switch (key) {
    case kTab:
        // Tab switches the tab strip and answers 0.
        if (x->tabstrip)
            object_method(x->tabstrip, (jkeyboard_getcurrentmodifiers() & kShift) ? S("prev") : S("next"));
        atom_setlong(rv, 0);
        return NOX_ERR_NONE;
    case kReturn:
        // Return acts like a click on the box; the answer is set to 1 only when an object was
        // created.
        if (t_symbol *action = box_sym(box, "palette_action")) {
            choose(x, box, action, arg_obj(argc, argv, 0));
            atom_setlong(rv, 1);
        }
        return NOX_ERR_NONE;
    case kEscape:
        atom_setlong(rv, 1);
        return NOX_ERR_NONE;
    default:
        break;
    }
    if (printable) {
        // The buffer holds OBJECTPALETTE_SEARCH_MAX characters plus a terminator; a restart or a
        // full buffer starts over, so the 129th key begins a new search of length 1.
        if (x->restartsearch || x->searchlen >= OBJECTPALETTE_SEARCH_MAX)
            x->searchlen = 0;
        // The search text is lowercased, while the captions it is compared with are not.
        x->searchtext[x->searchlen++] = static_cast<char>(char_tolower(static_cast<unsigned char>(key)));
        x->searchtext[x->searchlen] = 0;
        atom_setobj(rv, objectpalette_stringsearch(x, x->searchtext, x->searchlen));
        return NOX_ERR_NONE;
    }
    atom_setlong(rv, 0);
    return NOX_ERR_NONE;
}

t_noxerr m_specialcount(t_objectpalette *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    // In prototype view the count is always 0; otherwise it is the box's palette_protocount.
    atom_setlong(rv, x->protoview ? 0 : box_long(arg_box(x, argc, argv), "palette_protocount"));
    return NOX_ERR_NONE;
}

t_noxerr m_specialclick(t_objectpalette *x, t_symbol *, long argc, t_atom *argv, t_atom *rv)
{
    atom_setlong(rv, 0);
    t_symbol *action = box_sym(arg_box(x, argc, argv), "palette_action");
    // Nothing happens for a box without an action or when its category is already shown.
    if (!action || action == x->current)
        return NOX_ERR_NONE;
    objectpalette_showcategory(x, action);
    x->protoview = 1;
    // Sends int -1 to the tab strip after switching to the prototype category.
    if (x->tabstrip)
        object_method_long(x->tabstrip, S("int"), -1, nullptr);
    atom_setlong(rv, 1);
    return NOX_ERR_NONE;
}

t_noxerr m_resizeaction(t_objectpalette *x, t_symbol *, long argc, t_atom *argv, t_atom *)
{
    // Only a width and a height are taken; the rect's origin is kept.
    if (argc != 2 || !argv)
        return NOX_ERR_NONE;
    x->rect.width = atom_getfloat(argv);
    x->rect.height = atom_getfloat(argv + 1);
    objectpalette_resize(x);
    return NOX_ERR_NONE;
}

void *m_holderoptions(t_objectpalette *, char *options)
{
    // Writes 3 through options when the pointer is non-null.
    if (options)
        *options = 3;
    return nullptr;
}

void *m_notify(t_objectpalette *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    // When the tab strip is freed, the pointer is dropped so later tab calls are skipped.
    if (x->tabstrip && sender == x->tabstrip && msg == S("free")) {
        x->tabstrip = nullptr; // the palette goes on without a tab strip
        return nullptr;
    }
    if (!x->tabstrip || sender != x->tabstrip || msg != _sym_attr_modified || !data)
        return nullptr;
    if (object_method(data, S("getname")) != S("activetab"))
        return nullptr;
    // The active tab index is a position in x->categories; an out-of-range index is ignored.
    const t_atom_long tab = object_attr_getlong(x->tabstrip, S("activetab"));
    if (tab < 0 || tab >= linklist_getsize(x->categories))
        return nullptr;
    auto *c = static_cast<t_palettecategory *>(linklist_getindex(x->categories, tab));
    if (c && c->name != x->current) {
        objectpalette_showcategory(x, c->name);
        x->protoview = 0;
    }
    return nullptr;
}

void *m_showrecent(t_objectpalette *x)
{
    // Already showing Recent: savedcat is not overwritten, so the earlier category is not lost.
    if (x->current == S("Recent"))
        return nullptr;
    // savedcat lets invisaction return to this category later.
    x->savedcat = x->current;
    if (x->tabstrip)
        object_method_long(x->tabstrip, S("set"), 1, nullptr);
    return nullptr;
}

void *m_invisaction(t_objectpalette *x)
{
    // The saved category comes back only while Recent is still shown; savedcat is cleared either
    // way.
    if (x->savedcat && x->current == S("Recent"))
        objectpalette_showcategory(x, x->savedcat);
    x->savedcat = nullptr;
    return nullptr;
}

} // namespace

namespace objectpalette_detail {

void add_interaction_methods(t_noxclass *c)
{
    // G methods receive the message, arguments and a return atom; P methods are private and called
    // with their own signatures.
    const char G = atomtype_gimmeback, P = atomtype_private;
    class_addmethod(c, M(m_clickaction), "clickaction", G, 0);
    class_addmethod(c, M(m_clickaction), "doubleclickaction", G, 0);
    class_addmethod(c, M(m_trackaction), "trackaction", G, 0);
    class_addmethod(c, M(m_caption), "caption", G, 0);
    class_addmethod(c, M(m_keyaction), "keyaction", G, 0);
    class_addmethod(c, M(m_specialcount), "specialcount", G, 0);
    class_addmethod(c, M(m_specialclick), "specialclick", G, 0);
    class_addmethod(c, M(m_resizeaction), "resizeaction", G, 0);
    class_addmethod(c, M(m_holderoptions), "holderoptions", P, 0);
    class_addmethod(c, M(m_notify), "notify", P, 0);
    class_addmethod(c, M(m_showrecent), "showrecent", P, 0);
    class_addmethod(c, M(m_invisaction), "invisaction", P, 0);
}

} // namespace objectpalette_detail
