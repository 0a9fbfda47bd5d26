// The drag object: items, drop actions, the description registry, colour drags, the inquiry, the
// drop and the box makers, and the drag services installed for the patcher model.
#include "jpatcherlib/ui/jdrag.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/sysstring.h"
#include "core/shell/post.h"
#include "core/graphics/jgraphics_types.h"
#include "jpatcherlib/graphics/jpopupmenu.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/ui/BoxComponent.h"
#include "jpatcherlib/ui/PatcherComponent.h"
#include "jpatcherlib/ui/jdrag_internal.h"
#include "jpatcherlib/ui/patcherview.h"
#include "system/event_state.h"

// Wraps a function as a kernel method pointer; every class_new, class_addmethod and attribute
// setter in this file takes its functions through it.
#define M(f) nox_kernel_internal::as_method(f)

namespace {

// jdrag_matchproperty compares attribute symbols by pointer, so it relies on each text giving one
// symbol here.
t_symbol *S(const char *s) { return gensym(s); }

// One dragged thing. `object` answers the name and dragrole queries. `componentFinder` may be
// null; jdrag_start then searches the patcher view's canvas for the box component of `object`.
struct DragItem {
    t_object ob;
    t_object *object;
    t_jdrag_componentfinder componentFinder;
};

// One offer in the drop menu. `text` may hold a "%s" that is filled with the first item's name
// when the menu is shown. At the drop, `message` goes to `ownerObject`, or to the drop receiver
// when that is null, with the drag, the item index, the view and `data`.
struct DropAction {
    t_object ob;
    t_object *drag;
    char *text;
    t_symbol *message;
    t_object *ownerObject;
    void *data;
};

// The C++ members are held through pointers that jdrag_new creates with new and drag_free deletes.
// While `inquiry` is non-null, jdrag_add and jdrag_matchdragrole record requests instead of
// acting. `inquiryDone` counts the records that already have their message. `serial` is this
// drag's key in s_live.
struct Drag {
    t_object ob;
    std::vector<t_object *> *items;   // dragitem objects, owned
    std::vector<t_object *> *actions; // dropaction objects, owned
    juce::Component::SafePointer<juce::Component> *sourceComponent;
    long globalX, globalY;
    long dropX, dropY;
    long selectDropped;
    t_object *originBox;
    std::vector<t_jdrag_inquiry> *inquiry; // only during an inquiry
    long inquiryDone;
    uint64_t serial;
};

// The single item of a colour drag. `colourKey` is its key in s_colourdrags, and freeing the item
// removes that entry.
struct ColorDrag {
    t_object ob;
    t_symbol *dragrole;
    double color[4];
    t_symbol *colourKey;
};

// Created once by jdrag_initclass and colordrag_initclass and kept afterwards.
t_noxclass *s_drag_class = nullptr;
t_noxclass *s_item_class = nullptr;
t_noxclass *s_action_class = nullptr;
t_noxclass *s_colordrag_class = nullptr;

// The live drags by serial number: a description names a serial, so a stale or foreign text finds
// nothing instead of reading memory that is gone.
std::unordered_map<uint64_t, Drag *> s_live;
// The reverse map lets live() test a raw pointer without reading through it, so a freed drag's
// address simply finds nothing.
std::unordered_map<const t_object *, uint64_t> s_live_address;
// Serials only grow, so a later drag never takes the serial of a freed one.
uint64_t s_next_serial = 1;
// A description is the prefix followed by the decimal serial; serial 42 gives "jdrag:42".
constexpr char kPrefix[] = "jdrag:";

// The shared description and item-string buffers.
char s_description[64];
constexpr size_t kItemStringSize = 4096;
// This buffer is shared: each jdrag_getitemstring call overwrites the text returned by the one
// before.
char s_itemstring[kItemStringSize];

// The colour drags by their colour's text form, kept for the program's life.
std::map<std::string, t_object *> s_colourdrags;

// These casts hold because `ob` is the first member of each record.
DragItem *item_rec(t_object *o) { return reinterpret_cast<DragItem *>(o); }
DropAction *action_rec(t_object *o) { return reinterpret_cast<DropAction *>(o); }

// The drag when `o` is a live drag, else null (every entry point checks its argument).
Drag *live(t_object *o)
{
    // A null argument skips the lookup and counts as not live.
    auto it = o ? s_live_address.find(o) : s_live_address.end();
    return it == s_live_address.end() ? nullptr : s_live[it->second];
}

// Callers check this after steps that may run the event loop or free the drag, where `d` can no
// longer be trusted.
bool is_live_serial(uint64_t serial) { return s_live.count(serial) != 0; }

t_object *item_at(Drag *d, long index)
{
    if (!d || index < 0 || index >= static_cast<long>(d->items->size()))
        return nullptr;
    return (*d->items)[static_cast<size_t>(index)];
}

t_object *item_object(Drag *d, long index)
{
    t_object *it = item_at(d, index);
    return it ? item_rec(it)->object : nullptr;
}

// Null when there is no object or the object has no "getname" method.
t_symbol *item_name(t_object *o)
{
    if (!o || !zgetfn(o, S("getname")))
        return nullptr;
    return static_cast<t_symbol *>(object_method(o, S("getname")));
}

// ---- dragitem and dropaction ----

t_object *dragitem_new(t_object *object, t_jdrag_componentfinder finder)
{
    auto *x = static_cast<DragItem *>(object_alloc(s_item_class));
    if (!x)
        return nullptr;
    x->object = object;
    x->componentFinder = finder;
    return &x->ob;
}

// The text is copied into the action's own buffer, so callers may pass temporaries such as a
// std::string's c_str(). Null text becomes "". If allocation fails, `text` stays null, and
// jdrag_menutext treats that as "".
t_object *dropaction_new(t_object *drag, t_object *owner, t_symbol *message, const char *text, void *data)
{
    auto *x = static_cast<DropAction *>(object_alloc(s_action_class));
    if (!x)
        return nullptr;
    const size_t n = text ? std::strlen(text) : 0;
    x->text = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (x->text) {
        if (n)
            std::memcpy(x->text, text, n);
        x->text[n] = 0;
    }
    x->drag = drag;
    x->ownerObject = owner;
    x->message = message;
    x->data = data;
    return &x->ob;
}

// Runs as the dropaction class's free method, releasing the text copy.
void dropaction_free(DropAction *x)
{
    if (x->text)
        sysmem_freeptr(x->text);
    x->text = nullptr;
}

void free_all(std::vector<t_object *> *v)
{
    if (!v)
        return;
    // The vector is emptied before any object is freed, so code reached during the frees sees no
    // entries already freed.
    std::vector<t_object *> gone;
    gone.swap(*v);
    for (t_object *o : gone)
        object_free(o);
}

// ---- the drag ----

void *drag_new_method() { return jdrag_new(); }

// The drag leaves both maps first, so from here on live() and is_live_serial() no longer find it.
void drag_free(Drag *x)
{
    s_live.erase(x->serial);
    s_live_address.erase(&x->ob);
    free_all(x->items);
    free_all(x->actions);
    delete x->items;
    delete x->actions;
    delete x->sourceComponent;
    delete x->inquiry;
    x->items = x->actions = nullptr;
    x->sourceComponent = nullptr;
    x->inquiry = nullptr;
}

// These adapt the pointer-sized arguments of kernel messages to the long parameters of the public
// functions.
void *drag_getobject_msg(t_object *x, t_ptr_int index) { return jdrag_getobject(x, static_cast<long>(index)); }
void *drag_setglobalcoords_msg(t_object *x, t_ptr_int gx, t_ptr_int gy)
{
    jdrag_setglobalcoords(x, static_cast<long>(gx), static_cast<long>(gy));
    return nullptr;
}
void *drag_matchdragrole_msg(t_object *x, t_symbol *role, t_ptr_int any)
{
    // The 0 or 1 result is returned as a pointer-sized integer, the form a message reply takes.
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jdrag_matchdragrole(x, role, static_cast<long>(any))));
}

// ---- colour drags ----

void colordrag_free(ColorDrag *x)
{
    // After this entry goes, the next jdrag_color_tostring for the same colour builds a fresh
    // drag.
    if (x->colourKey)
        s_colourdrags.erase(x->colourKey->name);
}

// Runs on every jdrag_color_tostring call; the early return makes the repeats cost nothing.
void colordrag_initclass()
{
    if (s_colordrag_class)
        return;
    t_noxclass *c = class_new("colordrag", nullptr, M(colordrag_free), sizeof(ColorDrag), nullptr, 0);
    class_addattr(c, attr_offset_new("dragrole", _sym_symbol, 0, nullptr, nullptr, offsetof(ColorDrag, dragrole)));
    // Four float64 values set through jgraphics_attr_setrgba, marked with the "paint" flag.
    class_addattr(c, attr_offset_array_new("color", _sym_float64, 4, 0, nullptr, M(jgraphics_attr_setrgba), 0,
                                           offsetof(ColorDrag, color)));
    class_attr_addattr_parse(c, S("color"), "paint", _sym_long, 0, "1");
    class_register(_sym_nobox, c);
    s_colordrag_class = c;
}

t_object *colordrag_new(const char *key, double r, double g, double b, double a)
{
    auto *x = static_cast<ColorDrag *>(object_alloc(s_colordrag_class));
    if (!x)
        return nullptr;
    x->dragrole = S("color");
    t_atom av[4];
    atom_setfloat(av, r);
    atom_setfloat(av + 1, g);
    atom_setfloat(av + 2, b);
    atom_setfloat(av + 3, a);
    // The colour is set through the attribute rather than written to the field, so the rgba setter
    // runs.
    object_attr_setvalueof(x, S("color"), 4, av);
    x->colourKey = S(key);
    return &x->ob;
}

// ---- the menu text of an action ----

// Splices `value` into `text` in place of the first "%s" (when there is one), as plain text: a
// "%" anywhere else, in the text or in the value, stays as written.
std::string replace_first(const std::string &text, const char *value)
{
    // Example: "Read %s into this object" with "foo.txt" gives "Read foo.txt into this object". A
    // null value splices in "".
    const size_t at = text.find("%s");
    if (at == std::string::npos)
        return text;
    return text.substr(0, at) + (value ? value : "") + text.substr(at + 2);
}

// Replaces the second "%s" of a translated two-part text, keeping the first for the item's name.
std::string replace_second(const char *format, const char *value)
{
    std::string t = format ? format : "";
    const size_t first = t.find("%s");
    if (first == std::string::npos)
        return t;
    const size_t second = t.find("%s", first + 2);
    if (second == std::string::npos)
        return t;
    return t.substr(0, second) + (value ? value : "") + t.substr(second + 2);
}

// Empty when there are no items or the first item has no name.
std::string first_name(Drag *d)
{
    t_symbol *n = item_name(item_object(d, 0));
    return n ? n->name : "";
}

// The patcher of a box is unlocked (the connecting actions are offered only then).
bool box_unlocked(t_object *box)
{
    t_object *p = box ? jbox_get_patcher(reinterpret_cast<t_jbox *>(box)) : nullptr;
    return p && !jpatcher_dragislocked(reinterpret_cast<t_jpatcher *>(p), nullptr);
}

// Does for the first "%s" what replace_second does for the second. The message is also passed as
// the action's data.
void add_connect(t_object *drag, t_object *box, t_symbol *message)
{
    // "Connect a message box containing <message> <name> to this object": the message goes in
    // now, the name when the menu is shown.
    const char *format = str_tr("Connect a message box containing %s %s to this object");
    std::string t = format;
    const size_t first = t.find("%s");
    if (first != std::string::npos)
        t = t.substr(0, first) + (message ? message->name : "") + t.substr(first + 2);
    jdrag_add(drag, box, S("drag_jbox_connect"), t.c_str(), message);
}

// ---- services with the model's argument lists ----

void svc_getlocation(t_object *drag, long, double *x, double *y) { jdrag_getlocation(drag, x, y); }

// During an inquiry, jdrag_matchdragrole appends records with a null message. The next jdrag_add
// labels every record since the previous add. For example, roles "file" and "text" followed by
// add("read") both get "read"; a later "color" followed by add("setcolor") labels only the third
// record.
void set_inquiry_records(Drag *d, t_symbol *message)
{
    for (; d->inquiryDone < static_cast<long>(d->inquiry->size()); d->inquiryDone++)
        (*d->inquiry)[static_cast<size_t>(d->inquiryDone)].message = message;
}

// The first item's "selectdropped" may clear the drag's selectDropped.
void ask_selectdropped(Drag *d)
{
    // Reset to 1 before each ask, so an earlier answer of 0 does not carry over; the item writes
    // through the pointer to clear it.
    d->selectDropped = 1;
    t_object *o = item_object(d, 0);
    if (o && zgetfn(o, S("selectdropped")))
        object_method(o, S("selectdropped"), &d->selectDropped);
}

} // namespace

// ---- internal helpers shared with the recipient ----

std::string jdrag_menutext(t_object *drag, long index)
{
    Drag *d = live(drag);
    if (!d || index < 0 || index >= static_cast<long>(d->actions->size()))
        return "";
    DropAction *a = action_rec((*d->actions)[static_cast<size_t>(index)]);
    return replace_first(a->text ? a->text : "", first_name(d).c_str());
}

t_symbol *jdrag_itemdragrole(t_object *drag, long index)
{
    t_object *o = item_object(live(drag), index);
    // The existence check comes first, so objects without a dragrole give null rather than a
    // symbol read from nothing.
    if (!o || !object_attr_get(o, S("dragrole")))
        return nullptr;
    return object_attr_getsym(o, S("dragrole"));
}

// The var holds the "jdrag:<serial>" text of the shared colour drag for that colour.
juce::var jdrag_describecolour(float red, float green, float blue, float alpha)
{
    return juce::var(juce::String(jdrag_color_tostring(red, green, blue, alpha)));
}

bool jdrag_islive(t_object *drag) { return live(drag) != nullptr; }

// The SafePointer turns null if the component is deleted; jdrag_start checks for that.
void jdrag_setsourcecomponent(t_object *drag, juce::Component *c)
{
    if (Drag *d = live(drag))
        *d->sourceComponent = c;
}

// ---- the functions ----

void jdrag_initclass(void)
{
    // The classes are made only once, but the service table below is installed again on every
    // call. The model reaches the drag functions only through this table.
    if (!s_drag_class) {
        t_noxclass *c = class_new("jdrag", M(drag_new_method), M(drag_free), sizeof(Drag), nullptr, 0);
        // These messages take private-typed arguments, matching the pointer-sized parameters of
        // the *_msg wrappers.
        const char P = atomtype_private;
        class_addmethod(c, M(drag_getobject_msg), "getobject", P, 0);
        class_addmethod(c, M(drag_setglobalcoords_msg), "setglobalcoords", P, 0);
        class_addmethod(c, M(drag_matchdragrole_msg), "matchdragrole", P, 0);
        class_register(_sym_nobox, c);
        s_drag_class = c;
        s_item_class = class_new("dragitem", nullptr, nullptr, sizeof(DragItem), nullptr, 0);
        s_action_class = class_new("dropaction", nullptr, M(dropaction_free), sizeof(DropAction), nullptr, 0);
    }
    t_jpatcher_dragservices s = {};
    s.add = jdrag_add;
    s.matchdragrole = jdrag_matchdragrole;
    s.getitemstring = jdrag_getitemstring;
    s.getitemsymbol = jdrag_getitemsymbol;
    s.getobject = jdrag_getobject;
    s.getlocation = svc_getlocation;
    s.setboxlocation = jdrag_setboxlocation;
    s.attribute_getnames = jdrag_attribute_getnames;
    s.createobject = jdrag_createobject;
    s.createnewobj = jdrag_createnewobj;
    s.createmessage = jdrag_createmessage;
    s.process_drop = jdrag_process_drop;
    s.inquire = jdrag_inquire;
    s.freeinquirylist = jdrag_freeinquirylist;
    jpatcher_setdragservices(&s);
}

// Creates the classes on first use, then registers the new drag under a fresh serial in both maps.
t_object *jdrag_new(void)
{
    if (!s_drag_class)
        jdrag_initclass();
    auto *x = static_cast<Drag *>(object_alloc(s_drag_class));
    if (!x)
        return nullptr;
    x->items = new std::vector<t_object *>;
    x->actions = new std::vector<t_object *>;
    x->sourceComponent = new juce::Component::SafePointer<juce::Component>;
    x->globalX = x->globalY = x->dropX = x->dropY = 0;
    x->selectDropped = 1;
    x->originBox = nullptr;
    x->inquiry = nullptr;
    x->inquiryDone = 0;
    x->serial = s_next_serial++;
    s_live[x->serial] = x;
    s_live_address[&x->ob] = x->serial;
    return &x->ob;
}

// Items are appended in order. Item 0 supplies the name in menu texts and the "selectdropped"
// answer at the drop.
void jdrag_addsource(t_object *drag, t_object *object, t_jdrag_componentfinder finder)
{
    Drag *d = live(drag);
    if (!d)
        return;
    if (t_object *it = dragitem_new(object, finder))
        d->items->push_back(it);
}

// Returns the shared buffer, which the next call overwrites; a dead drag gives "". The 64 bytes
// hold the 6-byte prefix plus 20 digits.
const char *jdrag_tostring(t_object *drag)
{
    Drag *d = live(drag);
    if (!d) {
        s_description[0] = 0;
        return s_description;
    }
    std::snprintf(s_description, sizeof(s_description), "%s%" PRIu64, kPrefix, d->serial);
    return s_description;
}

// Example: "jdrag:12" finds serial 12 if it is live. "jdrag:012", "jdrag:12x" and "jdrag:" give
// null. Nineteen digits stay below 2^64, so the accumulation cannot wrap.
t_object *jdrag_fromstring(const char *text)
{
    if (!text || std::strncmp(text, kPrefix, sizeof(kPrefix) - 1) != 0)
        return nullptr;
    const char *digits = text + sizeof(kPrefix) - 1;
    // Decimal digits only, no leading zero, at most 19 of them (no overflow), nothing after.
    size_t n = 0;
    while (digits[n] >= '0' && digits[n] <= '9')
        n++;
    if (n == 0 || n > 19 || digits[n] != 0 || (digits[0] == '0'))
        return nullptr;
    uint64_t serial = 0;
    for (size_t i = 0; i < n; i++)
        serial = serial * 10 + static_cast<uint64_t>(digits[i] - '0');
    auto it = s_live.find(serial);
    return it == s_live.end() ? nullptr : &it->second->ob;
}

// The key is the toolkit's hex text of the colour after conversion to a Colour. Inputs that map to
// the same Colour therefore share one drag, which stays for the program's life. If jdrag_new
// fails, null is stored, and the next call finds null and tries again.
const char *jdrag_color_tostring(double red, double green, double blue, double alpha)
{
    colordrag_initclass();
    const juce::Colour colour = juce::Colour::fromFloatRGBA(static_cast<float>(red), static_cast<float>(green),
                                                            static_cast<float>(blue), static_cast<float>(alpha));
    const std::string key = colour.toString().toStdString();
    auto it = s_colourdrags.find(key);
    t_object *drag = it == s_colourdrags.end() ? nullptr : it->second;
    if (!drag) {
        t_object *item = colordrag_new(key.c_str(), red, green, blue, alpha);
        drag = jdrag_new();
        if (drag && item)
            jdrag_addsource(drag, item, nullptr);
        s_colourdrags[key] = drag;
    }
    return jdrag_tostring(drag);
}

long jdrag_itemcount(t_object *drag)
{
    Drag *d = live(drag);
    return d ? static_cast<long>(d->items->size()) : 0;
}

t_object *jdrag_getobject(t_object *drag, long index) { return item_object(live(drag), index); }

// Example: a 5000-byte name, unquoted, is cut back to at most 4095 bytes and then fits. When
// quoting, a nonzero return from quotestring_copy means the text did not fit, and one character is
// dropped per round. The inner loop backs over UTF-8 continuation bytes (10xxxxxx), so no
// character is split. A missing or empty name gives "".
const char *jdrag_getitemstring(t_object *drag, long index, long quote)
{
    s_itemstring[0] = 0;
    t_symbol *name = item_name(item_object(live(drag), index));
    if (!name || !name->name[0])
        return s_itemstring;
    // The name, cut at a character boundary until it (quoted when asked) fits the buffer.
    std::string n = name->name;
    for (;;) {
        if (quote ? quotestring_copy(n.c_str(), s_itemstring, kItemStringSize, 0) == 0
                  : n.size() < kItemStringSize) {
            if (!quote)
                std::memcpy(s_itemstring, n.c_str(), n.size() + 1);
            return s_itemstring;
        }
        size_t cut = n.size() > kItemStringSize ? kItemStringSize - 1 : n.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(n[cut]) & 0xC0) == 0x80)
            cut--;
        n.resize(cut);
        if (n.empty()) {
            s_itemstring[0] = 0;
            return s_itemstring;
        }
    }
}

// Null for a dead drag or an out-of-range index. Otherwise the raw item string is reduced through
// jpatcher_drag_reducename into a MAX_PATH_CHARS buffer.
t_symbol *jdrag_getitemsymbol(t_object *drag, long index)
{
    if (!item_at(live(drag), index))
        return nullptr;
    char out[MAX_PATH_CHARS];
    jpatcher_drag_reducename(jdrag_getitemstring(drag, index, 0), out);
    return S(out);
}

// Only items that answer "getname" are listed. On success the caller receives a sysmem_newptr
// array; otherwise the count is 0 and the array is null.
void jdrag_attribute_getnames(t_object *drag, long *count, t_atom **atoms)
{
    if (count)
        *count = 0;
    if (atoms)
        *atoms = nullptr;
    Drag *d = live(drag);
    if (!d || !count || !atoms)
        return;
    std::vector<t_symbol *> names;
    for (size_t i = 0; i < d->items->size(); i++)
        if (t_symbol *n = item_name(item_rec((*d->items)[i])->object))
            names.push_back(n);
    if (names.empty())
        return;
    auto *av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(names.size() * sizeof(t_atom))));
    if (!av)
        return;
    for (size_t i = 0; i < names.size(); i++)
        atom_setsym(av + i, names[i]);
    *count = static_cast<long>(names.size());
    *atoms = av;
}

// Reports the rounded point stored by jdrag_process_drop; before any drop it is 0, 0.
void jdrag_getlocation(t_object *drag, double *x, double *y)
{
    Drag *d = live(drag);
    if (x)
        *x = d ? static_cast<double>(d->dropX) : 0.;
    if (y)
        *y = d ? static_cast<double>(d->dropY) : 0.;
}

// These screen coordinates place the popup menu in jdrag_process_drop.
void jdrag_setglobalcoords(t_object *drag, long x, long y)
{
    if (Drag *d = live(drag)) {
        d->globalX = x;
        d->globalY = y;
    }
}

void jdrag_getglobalcoords(t_object *drag, long *x, long *y)
{
    Drag *d = live(drag);
    if (x)
        *x = d ? d->globalX : 0;
    if (y)
        *y = d ? d->globalY : 0;
}

// A one-shot hint: the next jdrag_createobject places its box relative to this box and then clears
// it.
void jdrag_setboxlocation(t_object *drag, t_object *box)
{
    if (Drag *d = live(drag))
        d->originBox = box;
}

void jdrag_add(t_object *drag, t_object *owner, t_symbol *message, const char *text, void *data)
{
    Drag *d = live(drag);
    if (!d)
        return;
    // In an inquiry, only the message is kept, and it labels the pending records; the text, owner
    // and data are dropped.
    if (d->inquiry) {
        set_inquiry_records(d, message);
        return;
    }
    if (t_object *a = dropaction_new(drag, owner, message, text, data))
        d->actions->push_back(a);
}

// The box is the action's owner, so choosing it sends "drag_jbox_message" to the box itself. The
// connect offer is added only when the box's patcher is unlocked.
void jdrag_box_add(t_object *drag, t_object *box, t_symbol *message)
{
    if (!live(drag) || !box)
        return;
    const std::string text =
        replace_second(str_tr("Read %s into this object (using message %s)"), message ? message->name : "");
    jdrag_add(drag, box, S("drag_jbox_message"), text.c_str(), message);
    if (box_unlocked(box))
        add_connect(drag, box, message);
}

// With no owner, "drag_newobj_message" goes to the drop receiver. The box for the connect offer is
// found through the object's "#B" entry.
void jdrag_object_add(t_object *drag, t_object *object, t_symbol *message)
{
    if (!live(drag))
        return;
    jdrag_add(drag, nullptr, S("drag_newobj_message"), str_tr("Read %s into this object"), message);
    t_object *box = nullptr;
    if (object && object_obex_lookup(object, S("#B"), &box) == NOX_ERR_NONE && box && box_unlocked(box))
        add_connect(drag, box, message);
}

void jdrag_clearactions(t_object *drag)
{
    if (Drag *d = live(drag))
        free_all(d->actions);
}

long jdrag_actioncount(t_object *drag)
{
    Drag *d = live(drag);
    return d ? static_cast<long>(d->actions->size()) : 0;
}

const char *jdrag_actiontext(t_object *drag, long index)
{
    Drag *d = live(drag);
    if (!d || index < 0 || index >= static_cast<long>(d->actions->size()))
        return nullptr;
    return action_rec((*d->actions)[static_cast<size_t>(index)])->text;
}

t_symbol *jdrag_actionmessage(t_object *drag, long index)
{
    Drag *d = live(drag);
    if (!d || index < 0 || index >= static_cast<long>(d->actions->size()))
        return nullptr;
    return action_rec((*d->actions)[static_cast<size_t>(index)])->message;
}

// With `any` set, the result is 1 at the first matching item. Otherwise every item must match. No
// items gives 0 either way, and an item lacking the attribute counts as a mismatch. Example: roles
// {file, file, color} matched against file give 1 with `any`, but 0 without, at the third item.
long jdrag_matchproperty(t_object *drag, t_symbol *attribute, t_symbol *value, long any)
{
    Drag *d = live(drag);
    if (!d || !attribute)
        return 0;
    long matched = 0;
    for (size_t i = 0; i < d->items->size(); i++) {
        t_object *o = item_rec((*d->items)[i])->object;
        const bool match = o && object_attr_get(o, attribute) && object_attr_getsym(o, attribute) == value;
        if (match)
            matched++;
        if (any && match)
            return 1;
        if (!any && !match)
            return 0;
    }
    return !any && matched > 0 ? 1 : 0;
}

long jdrag_matchdragrole(t_object *drag, t_symbol *role, long any)
{
    Drag *d = live(drag);
    if (!d)
        return 0;
    // An inquiry records the role and reports a match, so the asking object goes on to its
    // jdrag_add calls, which label the record.
    if (d->inquiry) {
        d->inquiry->push_back({role, nullptr});
        return 1;
    }
    return jdrag_matchproperty(drag, S("dragrole"), role, any);
}

// Collects the roles and messages an object accepts, without a real drop. "getfilesquery" is used
// when present. Otherwise a throwaway drag in inquiry mode is handed to the object's
// "acceptsdrag_unlocked" with a null view. When nothing is recorded, `*list` is left as it was.
void jdrag_inquire(t_object *object, t_linklist **list)
{
    if (!object || !list)
        return;
    if (zgetfn(object, S("getfilesquery"))) {
        object_method(object, S("getfilesquery"), list);
        return;
    }
    method m = zgetfn(object, S("acceptsdrag_unlocked"));
    if (!m)
        return;
    t_object *drag = jdrag_new();
    Drag *d = live(drag);
    if (!d)
        return;
    d->inquiry = new std::vector<t_jdrag_inquiry>;
    m(object, drag, nullptr);
    // The live check covers the case where the object freed the drag during the call.
    if (live(drag) && !d->inquiry->empty()) {
        t_linklist *l = linklist_new();
        // Each record is a sysmem_newptr copy appended to the list; jdrag_freeinquirylist frees
        // the list.
        linklist_flags(l, LINKLIST_FLAG_MEMORY);
        for (const t_jdrag_inquiry &r : *d->inquiry) {
            auto *rec = static_cast<t_jdrag_inquiry *>(sysmem_newptr(sizeof(t_jdrag_inquiry)));
            if (!rec)
                continue;
            *rec = r;
            linklist_append(l, rec);
        }
        *list = l;
    }
    if (live(drag))
        object_free(drag);
}

void jdrag_freeinquirylist(t_linklist *list)
{
    if (list)
        object_free(list);
}

void jdrag_process_drop(t_object *drag, t_object *receiver, t_object *view, t_symbol *, double x, double y)
{
    Drag *d = live(drag);
    if (!d)
        return;
    const uint64_t serial = d->serial;
    // Rounds half up, with a tiny bias so values just under a half also round up: 12.5 gives 13,
    // -2.5 gives floor(-1.99999998), which is -2.
    d->dropX = static_cast<long>(std::floor(x + 0.5 + 1.5e-8));
    d->dropY = static_cast<long>(std::floor(y + 0.5 + 1.5e-8));
    const long n = static_cast<long>(d->actions->size());
    // With no actions nothing runs. One action is taken directly. With two, the Option key picks
    // the second.
    long chosen = n > 0 ? 0 : -1;
    if (n >= 2 && OptionKeyDown())
        chosen = 1;
    // Three or more actions show a popup at the global coordinates. Items are numbered from 1, so
    // a dismissed menu (0) becomes -1 and nothing runs. The texts are built before the menu
    // exists.
    if (n >= 3) {
        std::vector<std::string> texts;
        for (long i = 0; i < n; i++)
            texts.push_back(jdrag_menutext(drag, i));
        t_jpopupmenu *menu = jpopupmenu_create();
        jpopupmenu_setstandardstyle(menu, 1, 0, 12.);
        for (long i = 0; i < n; i++)
            jpopupmenu_additem(menu, static_cast<int>(i + 1), texts[static_cast<size_t>(i)].c_str(), nullptr, 0, 0,
                               nullptr);
        t_pt at = {static_cast<double>(d->globalX), static_cast<double>(d->globalY)};
        chosen = jpopupmenu_popup(menu, at, 0) - 1;
        jpopupmenu_destroy(menu);
        // The menu ran the toolkit's loop: the drag may be gone, its actions replaced.
        if (!is_live_serial(serial))
            return;
    }
    // The bound is read again because the menu may have replaced the actions.
    if (chosen < 0 || chosen >= static_cast<long>(d->actions->size()))
        return;
    DropAction *a = action_rec((*d->actions)[static_cast<size_t>(chosen)]);
    // The action's fields are copied first, since the sends below may free the drag and its
    // actions.
    t_symbol *message = a->message;
    t_object *target = a->ownerObject ? a->ownerObject : receiver;
    void *data = a->data;
    if (!message || !target)
        return;
    // One send per item, each with its index as a pointer-sized argument. The loop stops once the
    // drag is gone, and the item count is read again each round.
    for (long i = 0; is_live_serial(serial) && i < static_cast<long>(d->items->size()); i++) {
        ask_selectdropped(d);
        // An unknown message posts one error and stops before any send.
        if (!zgetfn(target, message)) {
            object_error(target, "drop action %s not understood", message->name);
            return;
        }
        object_method(target, message, drag, reinterpret_cast<void *>(static_cast<t_ptr_int>(i)), view, data);
    }
}

// The box dictionary is freed here when the drag, the view's controller or the dictionary is
// missing. Otherwise it goes to the controller with a patching position added.
t_object *jdrag_createobject(t_object *drag, t_object *view, t_dictionary *box, long item)
{
    Drag *d = live(drag);
    t_object *p = view ? patcherview_get_patcher(view) : nullptr;
    auto *c = p ? reinterpret_cast<t_jpatchercontroller *>(reinterpret_cast<t_jpatcher *>(p)->p_controller) : nullptr;
    if (!d || !c || !box) {
        if (box)
            object_free(box);
        return nullptr;
    }
    double x = static_cast<double>(d->dropX), y = static_cast<double>(d->dropY);
    long flags = JPC_NEW_BRINGTOFRONT;
    t_rect r;
    // With an origin box whose rect is found, the new box goes 40 units above that box's top-left,
    // with the avoid flag set. An origin box at (100, 200) gives (100, 160).
    if (d->originBox && jbox_get_rect_for_view(d->originBox, view, &r) == NOX_ERR_NONE) {
        x = r.x;
        y = r.y - 40.;
        flags |= JPC_NEW_AVOID;
    }
    // Cleared whatever the outcome, so only the first object made after jdrag_setboxlocation uses
    // the origin box.
    d->originBox = nullptr;
    if (d->selectDropped)
        flags |= JPC_NEW_SELECT;
    t_atom pos[2];
    atom_setfloat(pos, x);
    atom_setfloat(pos + 1, y);
    dictionary_appendatoms(box, S("patching_position"), 2, pos);
    const uint64_t serial = d->serial;
    // The controller sees the view only while it creates the object, and is reset to null
    // afterwards.
    jpatchercontroller_setpatcherview(c, view);
    t_object *made = jpatchercontroller_createobject(c, box, flags);
    jpatchercontroller_setpatcherview(c, nullptr);
    // The item with index `item` hears "dragobjectcreated" only if the drag survived the creation.
    if (made && is_live_serial(serial))
        if (t_object *o = item_object(d, item); o && zgetfn(o, S("dragobjectcreated")))
            object_method(o, S("dragobjectcreated"), made);
    return made;
}

t_object *jdrag_createmessage(t_object *drag, t_object *view, t_symbol *message, long count, t_atom *atoms)
{
    t_dictionary *d = dictionary_sprintf("@noxclass message");
    std::string text = message ? message->name : "";
    char *args = nullptr;
    long size = 0;
    // Example: message "read" with the atom foo.txt gives the box text "read foo.txt". The text
    // from atom_gettext is freed even when the call fails.
    if (count > 0 && atoms && atom_gettext(count, atoms, &size, &args, 0) == NOX_ERR_NONE && args)
        text += std::string(" ") + args;
    if (args)
        sysmem_freeptr(args);
    dictionary_appendstring(d, S("text"), text.c_str());
    return jdrag_createobject(drag, view, d, 0);
}

t_object *jdrag_createnewobj(t_object *drag, t_object *view, t_symbol *classname, const char *argtext)
{
    t_dictionary *d = dictionary_sprintf("@noxclass newobj");
    // The text is the class name, a space, then the argument text; with no arguments it ends in
    // that space.
    std::string text = std::string(classname ? classname->name : "") + " " + (argtext ? argtext : "");
    dictionary_appendstring(d, S("text"), text.c_str());
    return jdrag_createobject(drag, view, d, 0);
}

// ---- a toolkit drag with an image ----

namespace {

// The item's finder is used when it has one. Otherwise the box component is looked up on the
// patcher view's canvas. The caller keeps `index` in range.
juce::Component *component_for_item(Drag *d, t_object *view, size_t index)
{
    DragItem *it = item_rec((*d->items)[index]);
    if (it->componentFinder)
        return static_cast<juce::Component *>(it->componentFinder(it->object));
    auto *pv = view ? reinterpret_cast<t_patcherview *>(view) : nullptr;
    if (!pv || !pv->canvas || !it->object)
        return nullptr;
    return reinterpret_cast<PatcherComponent *>(pv->canvas)->boxComponentFromBox(it->object);
}

} // namespace

void jdrag_start(t_object *drag, t_object *view)
{
    Drag *d = live(drag);
    if (!d || d->items->empty())
        return;
    // A stored source that still exists is used first; otherwise the first item's component is
    // used. The choice is stored back for later calls.
    juce::Component *source = d->sourceComponent->getComponent();
    if (!source)
        source = component_for_item(d, view, 0);
    if (!source)
        return;
    *d->sourceComponent = source;
    auto *container = juce::DragAndDropContainer::findParentDragContainerFor(source);
    if (!container)
        return;
    // The span of all items' components, in their parents' coordinates.
    double x1 = 1e7, y1 = 1e7, x2 = -1e7, y2 = -1e7;
    std::vector<juce::Component *> comps;
    for (size_t i = 0; i < d->items->size(); i++)
        if (juce::Component *c = component_for_item(d, view, i)) {
            comps.push_back(c);
            const auto b = c->getBounds();
            x1 = std::min(x1, static_cast<double>(b.getX()));
            y1 = std::min(y1, static_cast<double>(b.getY()));
            x2 = std::max(x2, static_cast<double>(b.getRight()));
            y2 = std::max(y2, static_cast<double>(b.getBottom()));
        }
    if (comps.empty()) {
        comps.push_back(source);
        const auto b = source->getBounds();
        x1 = b.getX();
        y1 = b.getY();
        x2 = b.getRight();
        y2 = b.getBottom();
    }
    // At least 1×1, so a zero-size span still makes a valid image.
    const int w = std::max(1, static_cast<int>(std::lround(x2 - x1)));
    const int h = std::max(1, static_cast<int>(std::lround(y2 - y1)));
    juce::Image image(juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g(image);
        for (juce::Component *c : comps) {
            juce::Graphics::ScopedSaveState s(g);
            g.setOrigin(c->getX() - static_cast<int>(x1), c->getY() - static_cast<int>(y1));
            c->paintEntireComponent(g, false);
        }
    }
    image.multiplyAllAlphas(0.6f);
    // The drag description is the "jdrag:<serial>" text, from which a drop target recovers the
    // drag with jdrag_fromstring.
    container->startDragging(juce::var(juce::String(jdrag_tostring(drag))), source, juce::ScaledImage(image), false);
}
