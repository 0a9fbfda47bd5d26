// The quick reference's entries: attribute and message entries of an object, type names, colour
// swatches, check-box icons, entry state tests and the documentation lookups. Main thread.
#include "jpatcherlib/ui/jbox_quickref.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/locatefile.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/refpages/finder.h"
#include "core/refpages/refpage.h"
#include "jpatcherlib/graphics/jgraphics.h"
#include "jpatcherlib/ui/jbox_quickref_internal.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The symbols read for every attribute, made once.
struct Syms {
    t_symbol *gettext = gensym("gettext"), *gettype = gensym("gettype"), *getsize = gensym("getsize"),
             *style = gensym("style"), *invisible = gensym("invisible"), *hidefromquickref = gensym("hidefromquickref"),
             *enumvals = gensym("enumvals"), *enumindex = gensym("enumindex"), *rgb = gensym("rgb"),
             *rgba = gensym("rgba"), *onoff = gensym("onoff"), *usercanget = gensym("usercanget"),
             *usercanset = gensym("usercanset"), *frozen = gensym("frozen"), *atom_long = gensym("atom_long");
    // The class of plain offset attributes: one value at a byte offset inside the object.
    t_noxclass *offsetclass = class_findbyname(_sym_nobox, gensym("attr_offset"));
};
const Syms &syms()
{
    static const Syms s;
    return s;
}

// Whether the user may read (get) or write the attribute, from the attribute itself.
bool usercan(t_object *attr, bool get)
{
    if (attr_isattribute(attr))
        return !(reinterpret_cast<t_attr *>(attr)->flags & (get ? ATTR_GET_OPAQUE_USER : ATTR_SET_OPAQUE_USER));
    return object_method(attr, get ? syms().usercanget : syms().usercanset) != nullptr;
}

const t_jbox_quickref_lookups s_defaultlookups = {
    object_refpage_messlist, finder_getcategories, finder_getclasses,
    object_refpage_get_class_info, object_refpage_get_class_info_fromclassname,
    object_refpage_get_fallback_dictionary_item};
t_jbox_quickref_lookups s_lookups = s_defaultlookups;

// The two check-box images, read once from the "interfaces" folder of the search path.
t_jsurface *s_checkbox[2] = {nullptr, nullptr};
bool s_checkboxread = false;

t_jsurface *read_interface_image(const char *name)
{
    char buf[512];
    std::strncpy(buf, name, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(buf, &path, &type, nullptr, 0) != 0)
        return nullptr;
    return jgraphics_image_surface_create_from_file(buf, path);
}

t_jsurface *checkbox_image(bool on)
{
    if (!s_checkboxread) {
        s_checkboxread = true;
        s_checkbox[0] = read_interface_image("offcheckbox.png");
        s_checkbox[1] = read_interface_image("oncheckbox.png");
    }
    t_jsurface *s = s_checkbox[on ? 1 : 0];
    return s ? jgraphics_surface_reference(s) : nullptr;
}

// The list being filled: never written past JBOX_QUICKREF_MAXENTRIES. With `attrs`, attribute
// entries are left for later: the entry is the attribute's name and attrs holds the attribute
// (null for every other entry).
struct EntryList {
    long *count;
    t_symbol **entries;
    t_jsurface **icons;
    t_jbox_quickref_attrentry *attrs = nullptr;

    bool full() const { return *count >= JBOX_QUICKREF_MAXENTRIES; }
    bool add(const std::string &text, t_jsurface *icon = nullptr)
    {
        if (full()) {
            if (icon)
                jgraphics_surface_destroy(icon);
            return false;
        }
        entries[*count] = S(text.c_str());
        if (icons)
            icons[*count] = icon;
        else if (icon)
            jgraphics_surface_destroy(icon);
        if (attrs)
            attrs[*count] = t_jbox_quickref_attrentry{};
        ++*count;
        return true;
    }
    bool adddeferred(t_symbol *name, const t_jbox_quickref_attrentry &attr)
    {
        if (full())
            return false;
        entries[*count] = name;
        if (icons)
            icons[*count] = nullptr;
        attrs[*count] = attr;
        ++*count;
        return true;
    }
};

// The value text of a plain offset attribute of an integer type, appended to out: the decimal
// digits its "gettext" writes, read straight from the object. False (nothing appended) for any
// other attribute, whose "gettext" is asked instead.
bool append_integer_value(std::string &out, t_object *attr, t_object *x)
{
    if (!x || object_class(attr) != syms().offsetclass)
        return false;
    const auto *a = reinterpret_cast<const t_attr_offset *>(attr);
    if (a->attr.get != reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(attr_offset_get)) || a->attr.filterget)
        return false; // a getter or filter of its own decides the value
    const char *p = reinterpret_cast<const char *>(x) + a->offset;
    long long v = 0;
    t_symbol *type = a->attr.type;
    if (type == _sym_long || type == syms().atom_long) {
        int64_t w;
        std::memcpy(&w, p, sizeof w);
        v = w;
    } else if (type == _sym_int32) {
        int32_t w;
        std::memcpy(&w, p, sizeof w);
        v = w;
    } else if (type == _sym_char) {
        v = *reinterpret_cast<const unsigned char *>(p);
    } else {
        return false;
    }
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
    return true;
}

std::string attribute_value_text(t_object *attr, t_object *x, long flags)
{
    // Most value texts are short: they are written into this buffer, and only a text that may
    // have been cut (one that fills it) is asked for again in a block of its own size.
    char buffer[256];
    buffer[0] = 0;
    long size = sizeof buffer;
    char *text = buffer;
    void *err = object_method(attr, syms().gettext, x, &size, &text, reinterpret_cast<void *>(0),
                              reinterpret_cast<void *>(0), reinterpret_cast<void *>(flags & QUICKREF_TEXTFLAG));
    if (!err && text == buffer && std::strlen(buffer) + 1 < sizeof buffer)
        return buffer;
    std::string out;
    if (text && text != buffer) { // the answer came in a block of its own
        if (!err)
            out = text;
        sysmem_freeptr(text);
        return out;
    }
    if (err)
        return out;
    size = 0;
    text = nullptr;
    err = object_method(attr, syms().gettext, x, &size, &text, reinterpret_cast<void *>(0), reinterpret_cast<void *>(0),
                        reinterpret_cast<void *>(flags & QUICKREF_TEXTFLAG));
    if (!err && text)
        out = text;
    if (text)
        sysmem_freeptr(text);
    return out;
}

std::string enum_name(t_object *attr, t_object *x, t_symbol *name)
{
    long ac = 0;
    t_atom *av = nullptr;
    std::string out;
    if (object_attr_getvalueof(attr, syms().enumvals, &ac, &av) == NOX_ERR_NONE && av) {
        const t_atom_long index = object_attr_getlong(x, name);
        if (index >= 0 && index < ac)
            out = jbox_quickref_atomstext(1, av + index);
    }
    if (av)
        sysmem_freeptr(av);
    return out;
}

t_jsurface *attribute_icon(t_object *x, t_symbol *name, t_symbol *style)
{
    if (style == syms().onoff)
        return checkbox_image(object_attr_getlong(x, name) != 0);
    double c[4] = {0., 0., 0., 1.};
    object_attr_getdouble_array(x, name, 4, c);
    t_jrgba color = {c[0], c[1], c[2], c[3]};
    return jbox_quickref_makecoloricon(&color);
}

// What the quick reference keeps of a listed attribute besides its name: the attribute, its style
// and whether it may be frozen (its "frozen" attribute set; whether it really is, and its frozen
// values, are read when the entry is made).
// The indent of entries under headings.
const char *const s_indent = "    ";

t_jbox_quickref_attrentry attribute_info(t_symbol *name, t_object *attr)
{
    t_jbox_quickref_attrentry info{};
    info.attr = attr;
    info.style = object_attr_getsym(attr, syms().style);
    info.maybefrozen = object_attr_getlong(attr, syms().frozen) != 0;
    if (object_class(attr) == syms().offsetclass) {
        // A plain offset attribute holds one value: its entry under a heading with its type
        // begins the same way each time, as long as its type stays the same.
        t_symbol *type = reinterpret_cast<t_attr *>(attr)->type;
        std::string prefix = std::string(s_indent) + name->name + " [" + (type ? attr2noxtype(type)->name : "") + "]";
        info.prefix = gensym(prefix.c_str());
        info.prefixtype = type;
    }
    return info;
}

bool listed_attribute(t_object *attr, long flags)
{
    if (!attr)
        return false;
    if (!usercan(attr, false) && !(flags & QUICKREF_UNSETTABLE))
        return false;
    if (object_attr_getlong(attr, syms().invisible) || object_attr_getlong(attr, syms().hidefromquickref))
        return false;
    return !object_attr_getlong(attr, _sym_jboxattr) || (flags & QUICKREF_BOXATTRS);
}

// The entry text of a listed attribute, appended to out.
void append_attribute_entry(std::string &out, t_object *x, t_symbol *name, const t_jbox_quickref_attrentry &info,
                            long flags, const char *indent, t_jsurface **icon)
{
    const Syms &sy = syms();
    t_object *attr = info.attr;
    t_symbol *style = info.style;
    if ((flags & QUICKREF_ICONS) && (style == sy.rgb || style == sy.rgba || style == sy.onoff)) {
        out += indent;
        out += name->name;
        *icon = attribute_icon(x, name, style);
        return;
    }
    const bool offset = object_class(attr) == sy.offsetclass;
    const bool kernel = offset || attr_isattribute(attr);
    t_symbol *type = kernel ? reinterpret_cast<t_attr *>(attr)->type
                            : static_cast<t_symbol *>(object_method(attr, sy.gettype));
    const long typedindented = QUICKREF_TYPED | QUICKREF_HEADINGS;
    const bool prefixed = info.prefix && offset && (flags & typedindented) == typedindented && info.prefixtype == type;
    if (prefixed) {
        out += info.prefix->name;
    } else {
        out += indent;
        out += name->name;
    }
    if ((flags & QUICKREF_TYPED) && !prefixed) {
        // A plain offset attribute holds one value.
        const long size = offset ? 1 : static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(attr, sy.getsize)));
        out += " [";
        if (type)
            out += attr2noxtype(type)->name;
        if (size < 2) {
            out += ']';
        } else {
            out += " array[";
            out += std::to_string(size);
            out += "]]";
        }
    }
    const bool canget = kernel ? !(reinterpret_cast<t_attr *>(attr)->flags & ATTR_GET_OPAQUE_USER) : usercan(attr, true);
    const bool canset = kernel ? !(reinterpret_cast<t_attr *>(attr)->flags & ATTR_SET_OPAQUE_USER) : usercan(attr, false);
    if (canget) {
        const size_t before = out.size();
        out += (flags & QUICKREF_TYPED) ? " (val = " : " (";
        const size_t valueat = out.size();
        if (!append_integer_value(out, attr, x))
            out += attribute_value_text(attr, x, flags);
        if (out.size() == valueat) {
            out.resize(before); // no value text: nothing is shown
        } else {
            if ((type == _sym_long || type == _sym_char) && style == sy.enumindex) {
                std::string e = enum_name(attr, x, name);
                if (!e.empty()) {
                    out += ": ";
                    out += e;
                }
            }
            out += ')';
        }
    }
    if (!(canget && canset))
        out += canset ? " (set)" : " (get)";
}

// Sorts attribute names by their text. A table answers its names in the same order for as long as
// its contents stay the same, so the last few name lists are kept with their sorted order: a list
// met again (the same names in the same order) takes the order kept instead of being sorted anew.
void sort_names(t_symbol **names, long n)
{
    struct Sorted {
        std::vector<t_symbol *> asgiven, sorted;
    };
    static Sorted kept[4];
    static size_t next = 0;
    const size_t count = static_cast<size_t>(n);
    for (const Sorted &k : kept)
        if (k.asgiven.size() == count && count > 0 &&
            std::memcmp(k.asgiven.data(), names, count * sizeof(t_symbol *)) == 0) {
            std::copy(k.sorted.begin(), k.sorted.end(), names);
            return;
        }
    Sorted &k = kept[next];
    next = (next + 1) % (sizeof kept / sizeof kept[0]);
    k.asgiven.assign(names, names + n);
    std::sort(names, names + n, [](t_symbol *a, t_symbol *b) { return std::strcmp(a->name, b->name) < 0; });
    k.sorted.assign(names, names + n);
}

using Listing = std::vector<std::pair<t_symbol *, t_jbox_quickref_attrentry>>;

// The attributes x lists under the flags (names and attributes), in name order.
void list_attributes(t_object *x, long flags, Listing &out)
{
    long n = 0;
    t_symbol **names = nullptr;
    if (object_attr_getnames(x, &n, &names) != NOX_ERR_NONE || !names)
        return;
    sort_names(names, n);
    for (long i = 0; i < n; i++) {
        t_object *attr = object_attr_get(x, names[i]);
        if (listed_attribute(attr, flags))
            out.emplace_back(names[i], attribute_info(names[i], attr));
    }
    sysmem_freeptr(names);
}

// What objects of one class list: the same for every object of the class that has no attributes
// of its own, until the kernel's attribute change count moves (an attribute added to or deleted
// from any class or object, an attribute's own attribute or flags set). Classes that answer their
// attributes themselves, and lists holding attributes the kernel did not make (whose access is
// asked of them each time), are not kept.
const Listing *class_listing(t_object *x, long flags)
{
    struct Kept {
        t_noxclass *c = nullptr;
        t_hashtab *table = nullptr; // the class's table: another class at the same place has its own
        long flags = 0;
        t_atom_long changes = -1;
        Listing listing;
    };
    static Kept kept[4];
    static size_t next = 0;
    static t_symbol *const getnames = gensym("attr_getnames"), *const get = gensym("attr_get");
    t_noxclass *c = x ? object_class(x) : nullptr;
    if (!c)
        return nullptr;
    const t_obex_record *r = object_obex_record(x); // none: no attributes of its own either
    if ((r && r->attributes && hashtab_getsize(r->attributes) > 0) || zgetfn(x, getnames) || zgetfn(x, get))
        return nullptr;
    flags &= QUICKREF_UNSETTABLE | QUICKREF_BOXATTRS; // the flags that choose attributes
    const t_atom_long changes = attr_changecount();
    for (const Kept &k : kept)
        if (k.c == c && k.table == c->attributes && k.flags == flags && k.changes == changes)
            return &k.listing;
    Listing listing;
    list_attributes(x, flags, listing);
    for (const auto &entry : listing)
        if (!attr_isattribute(entry.second.attr))
            return nullptr;
    Kept &k = kept[next];
    next = (next + 1) % (sizeof kept / sizeof kept[0]);
    k.c = c;
    k.table = c->attributes;
    k.flags = flags;
    k.changes = changes;
    k.listing = std::move(listing);
    return &k.listing;
}

void add_attributes(t_object *x, long flags, EntryList &list, const char *indent)
{
    // Entries left for later need only names and attributes: those a class lists are kept.
    const Listing *kept = list.attrs ? class_listing(x, flags) : nullptr;
    Listing made;
    if (!kept)
        list_attributes(x, flags, made);
    const Listing &listed = kept ? *kept : made;
    const long start = *list.count;
    if (flags & QUICKREF_HEADINGS) {
        if (flags & QUICKREF_GAPS)
            list.add("");
        list.add("Attributes:");
    }
    const long headed = *list.count;
    for (const auto &[name, attr] : listed) {
        if (list.full())
            break;
        if (list.attrs) {
            list.adddeferred(name, attr);
            continue;
        }
        t_jsurface *icon = nullptr;
        std::string text;
        append_attribute_entry(text, x, name, attr, flags, indent, &icon);
        list.add(text, icon);
    }
    if (*list.count == headed) // a heading remains only above at least one entry
        *list.count = start;
}

std::string argument_text(const char *codes)
{
    std::string out;
    for (int i = 0; i < NOX_MESSLIST_MAXARGS && codes[i]; i++) {
        const char *t = nullptr;
        switch (codes[i]) {
        case atomtype_long: t = "int"; break;
        case atomtype_float: t = "float"; break;
        case atomtype_sym:
        case atomtype_defsym: t = "symbol"; break;
        case atomtype_deflong: t = "int [0]"; break;
        case atomtype_deffloat: t = "float [0.0]"; break;
        case atomtype_gimme: t = "variable"; break;
        default: break;
        }
        if (!t)
            continue;
        if (!out.empty())
            out += ", ";
        out += t;
    }
    return out.empty() ? out : "[" + out + "]";
}

void add_messages(t_object *x, long flags, EntryList &list, const char *indent)
{
    if (flags & QUICKREF_HEADINGS && *list.count < JBOX_QUICKREF_MAXENTRIES - 1) {
        if (flags & QUICKREF_GAPS)
            list.add("");
        list.add("Messages:");
    }
    t_noxclass *c = object_class(x);
    if (!c || !c->messlist || !s_lookups.messlist)
        return;
    t_linklist *found = nullptr;
    s_lookups.messlist(c, x, c->messlist, static_cast<long>(c->messcount), &found, messlist_ui | messlist_state);
    if (!found)
        return;
    std::vector<std::string> texts;
    for (t_linklistelem *el = found->head; el; el = el->next) {
        auto *m = static_cast<t_messlist *>(el->item);
        if (m && m->m_sym)
            texts.push_back(std::string(indent) + m->m_sym->name + " " + argument_text(m->m_type));
    }
    object_free(found);
    std::sort(texts.begin(), texts.end());
    for (const std::string &t : texts)
        if (!list.add(t))
            break;
}

void list_entries(t_object *x, long flags, long *count, t_symbol **entries, t_jsurface **icons,
                  t_jbox_quickref_attrentry *attrs)
{
    if (!count || !entries)
        return;
    *count = std::clamp(*count, 0L, static_cast<long>(JBOX_QUICKREF_MAXENTRIES));
    if (!x)
        return;
    EntryList list{count, entries, icons, attrs};
    const char *indent = (flags & QUICKREF_HEADINGS) ? s_indent : "";
    const bool attributes = (flags & QUICKREF_ATTRIBUTES) != 0;
    if (attributes)
        add_attributes(x, flags, list, indent);
    if (!attributes || (flags & QUICKREF_MESSAGES))
        add_messages(x, flags, list, indent);
}

} // namespace

// ---- shared with the menu and the maker ----

void jbox_quickref_listentries(t_object *x, long flags, long *count, t_symbol **entries,
                               t_jbox_quickref_attrentry *attrs)
{
    list_entries(x, flags & ~static_cast<long>(QUICKREF_ICONS), count, entries, nullptr, attrs);
}

void jbox_quickref_attributetext(std::string &out, t_object *x, t_symbol *name, const t_jbox_quickref_attrentry &attr,
                                 long flags)
{
    t_jsurface *icon = nullptr;
    append_attribute_entry(out, x, name, attr, flags & ~static_cast<long>(QUICKREF_ICONS),
                           (flags & QUICKREF_HEADINGS) ? s_indent : "", &icon);
    if (icon)
        jgraphics_surface_destroy(icon);
}

const t_jbox_quickref_lookups &jbox_quickref_lookups() { return s_lookups; }

std::string jbox_quickref_atomstext(long ac, const t_atom *av)
{
    long size = 0;
    char *text = nullptr;
    std::string out;
    if (ac > 0 && av && atom_gettext(ac, av, &size, &text, 0) == NOX_ERR_NONE && text)
        out = text;
    if (text)
        sysmem_freeptr(text);
    return out;
}

std::string jbox_quickref_firstword(const char *text)
{
    if (!text)
        return std::string();
    const char *p = text;
    while (*p == ' ')
        p++;
    const char *e = p;
    while (*e && *e != ' ')
        e++;
    return std::string(p, e);
}

t_messlist *jbox_quickref_findmethod(t_object *x, t_symbol *name)
{
    t_noxclass *c = x ? object_class(x) : nullptr;
    if (!c || !c->messlist)
        return nullptr;
    for (t_atom_long i = 1; i < c->messcount - 1; i++)
        if (c->messlist[i].m_sym == name)
            return &c->messlist[i];
    return nullptr;
}

t_symbol *jbox_quickref_infodescription(t_dictionary *info, t_symbol *section, t_symbol *word)
{
    t_dictionary *sec = nullptr, *item = nullptr;
    if (!info || dictionary_getdictionary(info, section, reinterpret_cast<t_object **>(&sec)) != NOX_ERR_NONE ||
        !sec || dictionary_getdictionary(sec, word, reinterpret_cast<t_object **>(&item)) != NOX_ERR_NONE || !item)
        return nullptr;
    return jbox_quickref_dictsym(item, S("description"));
}

t_symbol *jbox_quickref_dictsym(t_dictionary *d, t_symbol *key)
{
    if (!d || !dictionary_hasentry(d, key))
        return nullptr;
    t_symbol *s = nullptr;
    if (dictionary_getsym(d, key, &s) == NOX_ERR_NONE && s && *s->name)
        return s;
    const char *str = nullptr;
    if (dictionary_getstring(d, key, &str) == NOX_ERR_NONE && str && *str)
        return S(str);
    return nullptr;
}

bool jbox_quickref_hasmethodobjects(t_object *obj)
{
    static t_symbol *const methods = gensym("methods");
    t_noxclass *c = obj ? object_class(obj) : nullptr;
    return c && class_extra_lookup(c, methods);
}

long jbox_quickref_worddisabled(t_object *obj, void *inlet, long inletnum, t_symbol *word, bool methodobjects)
{
    if (!word || !obj)
        return 0;
    if (inletnum != 0 && inlet) {
        // Inlets and proxies alike answer "checkin" with non-zero for a message they refuse.
        static t_symbol *const checkin = gensym("checkin");
        method m = zgetfn(static_cast<t_object *>(inlet), checkin);
        using checkfn = t_atom_long (*)(void *, t_symbol *);
        if (m && reinterpret_cast<checkfn>(reinterpret_cast<void (*)(void)>(m))(inlet, word))
            return 1;
    }
    if (!methodobjects)
        return 0;
    return jbox_quickref_inletcheck(class_getmethod_object(object_class(obj), word), inletnum);
}

std::vector<t_symbol *> jbox_quickref_refusedwords(t_object *obj, long inletnum)
{
    std::vector<t_symbol *> out;
    static t_symbol *const methods = gensym("methods");
    t_noxclass *c = obj ? object_class(obj) : nullptr;
    auto *table = c ? static_cast<t_hashtab *>(class_extra_lookup(c, methods)) : nullptr;
    if (!table)
        return out;
    struct Walk {
        std::vector<t_symbol *> *out;
        long inletnum;
    } walk{&out, inletnum};
    const auto each = [](t_hashtab_entry *e, void *arg) {
        const auto *w = static_cast<const Walk *>(arg);
        if (e && e->key && jbox_quickref_inletcheck(e->value, w->inletnum))
            w->out->push_back(e->key);
    };
    hashtab_funall(table, reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(+each)), &walk);
    std::sort(out.begin(), out.end());
    return out;
}

char *jbox_quickref_wordfrozen(t_object *target, const char *entry, t_symbol *word)
{
    if (!target || !word || !entry)
        return nullptr;
    long ac = 0;
    t_atom *av = nullptr;
    char *out = nullptr;
    if (object_attr_getvalueof_frozen(target, word, 1, &ac, &av) == NOX_ERR_NONE && av && ac > 0) {
        const std::string s = std::string(entry) + " {" + jbox_quickref_atomstext(std::min(ac, 4L), av) + "}";
        out = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(s.size() + 1)));
        if (out)
            std::memcpy(out, s.c_str(), s.size() + 1);
    }
    if (av)
        sysmem_freeptr(av);
    return out;
}

extern "C" {

void jbox_quickref_setlookups(const t_jbox_quickref_lookups *lookups)
{
    s_lookups = lookups ? *lookups : s_defaultlookups;
}

t_symbol *attr2noxtype(t_symbol *type)
{
    static t_symbol *const sint = gensym("int"), *const sfloat = gensym("float");
    if (type == _sym_char || type == _sym_long)
        return sint;
    if (type == _sym_float32 || type == _sym_float64)
        return sfloat;
    return type;
}

t_jsurface *jbox_quickref_makecoloricon(t_jrgba *color)
{
    t_jsurface *s = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB, 12, 12);
    if (!s || !color)
        return s;
    t_jgraphics *g = jgraphics_create(s);
    if (!g)
        return s;
    if (color->alpha >= 1.) {
        jgraphics_set_source_jrgba(g, color);
        jgraphics_rectangle(g, 0, 0, 12, 12);
        jgraphics_fill(g);
    } else {
        t_jrgba opaque = *color;
        opaque.alpha = 1.;
        jgraphics_set_source_jrgba(g, &opaque);
        jgraphics_move_to(g, 0, 0);
        jgraphics_line_to(g, 12, 0);
        jgraphics_line_to(g, 0, 12);
        jgraphics_close_path(g);
        jgraphics_fill(g);
        jgraphics_set_source_jrgba(g, color);
        jgraphics_move_to(g, 12, 0);
        jgraphics_line_to(g, 12, 12);
        jgraphics_line_to(g, 0, 12);
        jgraphics_close_path(g);
        jgraphics_fill(g);
    }
    jgraphics_destroy(g);
    return s;
}

void object_obex_quickref_extended(t_object *x, long flags, long *count, t_symbol **entries, t_jsurface **icons)
{
    list_entries(x, flags, count, entries, icons, nullptr);
}

void jbox_quickref_freeicons(long count, t_jsurface **icons)
{
    for (long i = 0; icons && i < count; i++)
        if (icons[i]) {
            jgraphics_surface_destroy(icons[i]);
            icons[i] = nullptr;
        }
}

long jbox_quickref_inletcheck(t_object *methodobject, long inletnum)
{
    if (!methodobject || inletnum < 0 || inletnum >= 63)
        return 0;
    const t_atom_long mask = object_attr_getlong(methodobject, S("inlet"));
    return mask != 0 && !(mask & (static_cast<t_atom_long>(1) << inletnum));
}

long jbox_quickref_testdisabled(t_object *, t_object *obj, void *inlet, long inletnum, const char *entry)
{
    const std::string word = jbox_quickref_firstword(entry);
    return word.empty() ? 0
                        : jbox_quickref_worddisabled(obj, inlet, inletnum, gensym(word.c_str()),
                                                     jbox_quickref_hasmethodobjects(obj));
}

char *jbox_quickref_testfrozen(t_object *target, const char *entry)
{
    const std::string word = jbox_quickref_firstword(entry);
    return word.empty() ? nullptr : jbox_quickref_wordfrozen(target, entry, gensym(word.c_str()));
}

} // extern "C"
