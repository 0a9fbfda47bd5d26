// Class information: the null lookups, the page-name mapping, the method tests, the message list
// with its filter and order, and the start-up and shut-down of the state shared with the reader.
#include "core/refpages/refpage.h"

#include <cstring>
#include <unordered_set>

#include "core/formats/xmltree.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"

namespace {

// Starts zeroed. object_refpage_init resets it and makes its table, and object_refpage_state hands
// out its address, so the reader fills the group-page slots in place.
t_refpage_state s_state = {};

// The symbols these services compare against, made once.
struct RefpageSyms {
    // Every test below compares symbols by pointer, so each field must hold the very symbol that
    // gensym answers for its name.
    t_symbol *methods = gensym("methods");
    t_symbol *undocumented = gensym("undocumented");
    t_symbol *obsolete = gensym("obsolete");
    t_symbol *undocumentedfor = gensym("undocumentedfor");
    t_symbol *documentable = gensym("documentable");
    t_symbol *groupreference = gensym("groupreference");
    t_symbol *helpname = gensym("helpname");
    t_symbol *nsiginlets = gensym("nsiginlets");
    t_symbol *signal = gensym("signal");
    t_symbol *outputmatrix = gensym("outputmatrix");
    t_symbol *clear = gensym("clear");
    t_symbol *bang = gensym("bang");
    t_symbol *jpatcher = gensym("jpatcher");
    t_symbol *patcher = gensym("patcher");
    t_symbol *quiver = gensym("quiver");
    t_symbol *killjargon = gensym("killjargon");
    t_symbol *nox = gensym("nox");
    // The private methods of the interaction set: listed with messlist_private.
    t_symbol *interaction[10] = {gensym("input1"),       gensym("input"),
                                 gensym("dblclick"),     gensym("mousedoubleclick"),
                                 gensym("mousedown"),    gensym("mousedrag"),
                                 gensym("mouseup"),      gensym("dropfiles"),
                                 gensym("acceptsdrag_unlocked"), gensym("acceptsdrag_locked")};
    // Messages every object answers, and those every box class answers.
    t_symbol *everyobject[6] = {gensym("assist"), gensym("preset"),  gensym("userconnect"),
                                gensym("enable"), gensym("sendbox"), gensym("stdargs")};
    // These are left out only when the caller passes the ui flag to object_refpage_filter_message;
    // the everyobject set is always left out.
    t_symbol *everybox[7] = {gensym("message"),  gensym("help"),       gensym("reference"),
                             gensym("openquery"), gensym("subpatcher"), gensym("understands"),
                             gensym("bfixwidth")};
    // The video extension's state messages.
    t_symbol *state[8] = {gensym("getattributes"), gensym("getstate"),     gensym("summary"),
                          gensym("importattrs"),   gensym("exportattrs"),  gensym("exportsummary"),
                          gensym("register"),      gensym("qvr_matrix")};
    // Messages of 3-D objects that the 3-D group page documents.
    t_symbol *ob3d[3] = {gensym("bang"), gensym("rebuild_geometry"), gensym("qvr_gl_texture")};
    // The head of the message order.
    t_symbol *first[5] = {gensym("bang"), gensym("int"), gensym("float"), gensym("list"), gensym("anything")};
};

// A function-local static, built on the first call. object_refpage_init calls it so that all these
// gensym calls happen at start-up rather than midway through a listing.
const RefpageSyms &syms()
{
    static const RefpageSyms s;
    return s;
}

// Linear scan by pointer identity over a fixed array whose size N comes from the array itself, for
// example 10 for the interaction set.
template <size_t N> bool among(t_symbol *s, t_symbol *const (&set)[N])
{
    for (t_symbol *x : set)
        if (x == s)
            return true;
    return false;
}

// The video extension's entry points of these services: (object, selector) -> true or false.
typedef long (*t_qvr_methodtest)(t_object *x, t_symbol *s);
// A null member makes ask answer false, so a missing entry point never drops a message.
struct QvrTests {
    t_qvr_methodtest is_attr = nullptr;
    t_qvr_methodtest is_undocumented = nullptr;
    t_qvr_methodtest is_groupreference = nullptr;
};

// Fetched by name from the object bound to "quiver" once its twelve required entry points are
// there; a missing entry answers false.
QvrTests qvr_tests()
{
    // All members stay null when the extension is not ready or its object is unusable.
    QvrTests t;
    if (!obex_qvr_init())
        return t;
    // The object bound to "quiver" is checked for OB_MAGIC and a message list before zgetfn looks
    // up its methods.
    t_object *ext = syms().quiver->thing;
    if (!ext || ext->o_magic != OB_MAGIC || !ext->o_messlist)
        return t;
    // zgetfn answers a generic method pointer, which is cast through void (*)(void) to the test's
    // signature.
    auto get = [ext](const char *name) {
        return reinterpret_cast<t_qvr_methodtest>(reinterpret_cast<void (*)(void)>(zgetfn(ext, gensym(name))));
    };
    t.is_attr = get("exp_nox_qvr_method_is_attr");
    t.is_undocumented = get("exp_nox_qvr_method_is_undocumented");
    t.is_groupreference = get("exp_nox_qvr_method_is_groupreference");
    return t;
}

// Non-zero from the extension means true; a null function means false.
bool ask(t_qvr_methodtest fn, t_object *x, t_symbol *s) { return fn && fn(x, s) != 0; }

// A null table or any non-zero result of hashtab_lookup answers null, which the callers treat as
// "no method object".
t_object *method_object(t_hashtab *methods, t_symbol *s)
{
    t_object *m = nullptr;
    if (methods && hashtab_lookup(methods, s, &m) != 0)
        m = nullptr;
    return m;
}

// The first argument type marks a private method.
bool is_private(const t_messlist *e) { return e->m_type[0] == atomtype_private; }

// The object's help name into buf (NOX_HELPNAME_BUF bytes); false when it has no "helpname" or
// answers an empty name.
bool object_helpname(t_object *x, char *buf)
{
    // The buffer is cleared first, so a false answer always leaves an empty string.
    buf[0] = 0;
    if (!x)
        return false;
    method fn = object_getmethod(x, syms().helpname);
    // A class whose "helpname" is method_false counts as having none.
    if (!fn || fn == reinterpret_cast<method>(method_false))
        return false;
    // The buffer size travels as the second pointer-sized argument.
    object_method(x, syms().helpname, buf, reinterpret_cast<void *>(static_cast<t_ptr_int>(NOX_HELPNAME_BUF)));
    // Forces a terminator even when the object fills all 512 bytes.
    buf[NOX_HELPNAME_BUF - 1] = 0;
    return buf[0] != 0;
}

} // namespace

extern "C" {

struct _dictionary *object_refpage_get_class_info(t_noxclass *) { return nullptr; }

struct _dictionary *object_refpage_get_class_info_fromclassname(t_symbol *) { return nullptr; }

struct _dictionary *object_refpage_get_class_info_fromclassname_ex(t_symbol *, t_symbol *) { return nullptr; }

struct _dictionary *object_refpage_get_fallback_dictionary_item(t_object *x, t_symbol *, t_symbol *)
{
    if (!x)
        return nullptr;
    obex_qvr_init();
    return nullptr;
}

void object_gethelpfilename(t_object *, char *) {}

// The name table wins over the jpatcher rule, so "jpatcher" becomes "patcher" only when the table
// holds no help name for it. A null name is returned unchanged.
t_symbol *object_refpage_objname2objname(t_symbol *name)
{
    if (!name)
        return name;
    char buf[NOX_HELPNAME_BUF];
    if (nametab_helpname(buf, name))
        return gensym(buf);
    if (name == syms().jpatcher)
        return syms().patcher;
    return name;
}

long object_refpage_method_is_undocumented(t_object *x, t_object *m)
{
    if (!m)
        return 0;
    const RefpageSyms &ps = syms();
    // Either flag settles the answer before the help name is read.
    if (object_attr_getlong(m, ps.undocumented) || object_attr_getlong(m, ps.obsolete))
        return 1;
    t_symbol *names[32];
    // Nothing found, or a failed read, gives n of 0 or less and so "documented".
    long n = object_attr_getsym_array(m, ps.undocumentedfor, 32, names);
    if (n <= 0)
        return 0;
    char buf[NOX_HELPNAME_BUF];
    // An object without a help name cannot match any "undocumentedfor" entry.
    if (!object_helpname(x, buf))
        return 0;
    t_symbol *help = gensym(buf);
    // The i < 32 bound holds the loop to the array even if n reports more.
    for (long i = 0; i < n && i < 32; i++)
        if (names[i] == help)
            return 1;
    return 0;
}

long object_refpage_method_is_groupreference(t_object *, t_object *m)
{
    return m && object_attr_getlong(m, syms().groupreference) ? 1 : 0;
}

long object_refpage_filter_message(t_object *x, t_messlist *entry, long ui)
{
    // A null entry counts as filtered out.
    if (!entry)
        return 1;
    if (is_private(entry))
        return 1;
    const RefpageSyms &ps = syms();
    t_symbol *s = entry->m_sym;
    // "signal" is listed only for a real object whose "nsiginlets" answers non-zero; with x null
    // it is always filtered.
    if (s == ps.signal)
        return !(x && object_method(x, ps.nsiginlets));
    if (among(s, ps.everyobject))
        return 1;
    if (ui && among(s, ps.everybox))
        return 1;
    return 0;
}

long object_refpage_messlist(t_noxclass *c, t_object *x, t_messlist *start, long count, t_linklist **list,
                             long flags)
{
    // A null class gives a null table. Then every private method outside the interaction set is
    // dropped, and no undocumented test runs.
    t_hashtab *methods = c ? static_cast<t_hashtab *>(class_extra_lookup(c, syms().methods)) : nullptr;
    if (!start || count <= 0 || !list)
        return -1;
    const RefpageSyms &ps = syms();
    const bool qvr = flags & messlist_qvr;
    // Stays all-null unless both qvr and x are present, so every ask answers false.
    QvrTests tests;
    if (qvr && x)
        tests = qvr_tests();

    // Selectors already listed: those of a list handed in, then each one admitted here.
    std::unordered_set<t_symbol *> listed;
    // Seeding with the caller's list keeps a selector out if it is already there: a list holding
    // "int" makes the class's "int" be skipped.
    if (*list)
        for (t_linklistelem *e = (*list)->head; e; e = e->next)
            listed.insert(static_cast<t_messlist *>(e->item)->m_sym);

    // Entry 0 is skipped. A null selector ends the walk before count is reached.
    for (long i = 1; i < count; i++) {
        t_messlist *e = start + i;
        t_symbol *s = e->m_sym;
        if (!s)
            break;
        t_object *m = nullptr;
        bool undocumented_test = true;
        if (is_private(e)) {
            if (!(flags & messlist_private))
                continue;
            m = method_object(methods, s);
            if (!among(s, ps.interaction)) {
                // Any other private method must be marked documentable, and is then listed
                // without the undocumented test.
                if (!m || !object_attr_getlong(m, ps.documentable))
                    continue;
                undocumented_test = false;
            }
        } else {
            // Without an object, no public message is listed; only private ones can pass.
            if (!x || object_refpage_filter_message(x, e, flags & messlist_ui))
                continue;
            m = method_object(methods, s);
        }
        // An entry with no method object skips the undocumented test and stays in.
        if (undocumented_test && m && object_refpage_method_is_undocumented(x, m))
            continue;

        if (qvr) {
            bool singled = false, admit_now = false;
            // The extension's own verdict, that the selector is an attribute or undocumented,
            // drops it before any group rule.
            if (x && (ask(tests.is_attr, x, s) || ask(tests.is_undocumented, x, s)))
                continue;
            // singled and admit_now mark messages admitted by a group flag; with
            // messlist_group_only set, nothing else passes. For example, qvr|state|group_only
            // keeps "getstate" and drops "int".
            if (among(s, ps.state) || s == ps.outputmatrix) {
                if (!(flags & messlist_state))
                    continue;
                singled = true;
            }
            if ((flags & messlist_mop) && (s == ps.clear || s == ps.bang)) {
                if (!(flags & messlist_mop_group))
                    continue;
                singled = true;
            }
            if ((flags & messlist_ob3d) && (among(s, ps.ob3d) || (x && ask(tests.is_groupreference, x, s)))) {
                if (!(flags & messlist_ob3d_group))
                    continue;
                admit_now = true;
            }
            if (!admit_now && !singled && (flags & messlist_group_only))
                continue;
        }

        // insert fails for a repeated selector, so each selector keeps its first admitted place.
        if (!listed.insert(s).second)
            continue;
        // The list is made lazily. If nothing is admitted and none was handed in, *list stays
        // null. On failure, nothing has been appended yet.
        if (!*list) {
            *list = linklist_new();
            if (!*list)
                return -1;
            // The list refers to the class's own entries: it never frees them.
            linklist_flags(*list, LINKLIST_FLAG_KEEP);
        }
        linklist_append(*list, e);
    }
    return 0;
}

// Answers 1 when a may come before b. For "float" against "int", the loop reaches "int" as b first
// and answers 0, so "int" leads. Two equal head symbols answer 1.
long object_refpage_messlist_sort(void *a, void *b)
{
    t_symbol *sa = static_cast<t_messlist *>(a)->m_sym, *sb = static_cast<t_messlist *>(b)->m_sym;
    for (t_symbol *k : syms().first) {
        if (sa == k)
            return 1;
        if (sb == k)
            return 0;
    }
    const char *na = sa && sa->name ? sa->name : "", *nb = sb && sb->name ? sb->name : "";
    // Byte order puts uppercase first: "Zed" before "apple", since 'Z' is 90 and 'a' is 97.
    return std::strcmp(na, nb) <= 0;
}

// Any earlier state is overwritten, not released.
void object_refpage_init(void)
{
    syms();
    s_state = t_refpage_state{};
    s_state.classinfo = hashtab_new(0);
}

// Each element list is released before its page, because the elements belong to the page and are
// freed with it.
void object_refpage_free(void)
{
    t_refpage_state &st = s_state;
    if (st.classinfo)
        object_free(st.classinfo);
    // The element lists go without their elements, which belong to their page.
    for (t_linklist *l : {st.mop_methods, st.mop_attributes})
        if (l)
            linklist_chuck(l);
    if (st.mop_page)
        object_free(st.mop_page);
    for (t_linklist *l : {st.ob3d_methods, st.ob3d_attributes})
        if (l)
            linklist_chuck(l);
    if (st.ob3d_page)
        object_free(st.ob3d_page);
    // Cleared so that object_refpage_state answers null slots after shut-down.
    st = t_refpage_state{};
    // "killjargon" goes out only when something is bound to "nox".
    if (t_object *nox = syms().nox->thing)
        object_method(nox, syms().killjargon);
}

// The address of the one static state, valid for the whole run.
t_refpage_state *object_refpage_state(void) { return &s_state; }

} // extern "C"
