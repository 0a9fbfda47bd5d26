/* An external object that reaches the kernel through every family of the interface: a bang calls
 * one function of each family (beside the calls that make or release what it works on) and posts
 * a line per family call with what it answered. Seven of them the program does not export by
 * symbol, so the external reaches them only through the interface bundle's entries: getbytes16,
 * freebytes16, wind_noworrymove, atom_equal, xmltree_document_createprocessinginstruction,
 * dictionary_clone and object_attr_setinvisible. Compiled alone against NoxAPI.framework, loaded
 * from a package. */
#include <stddef.h>

#include "NoxAPI.h"

typedef struct {
    t_object ob;
    t_atom_long depth; /* the attribute "depth" */
    t_atom_long scratch;
} t_families;

static t_noxclass *s_families_class;

static void families_tick(void *arg) { (void)arg; }

static void families_bang(t_families *x)
{
    /* 1: sixteen-byte blocks */
    void *block = getbytes16(16);
    post("1 getbytes16: %s", block ? "a block" : "none");
    freebytes16(block, 16);
    post("1 freebytes16: given back");

    /* 2: clocks */
    t_clock *clock = clock_new(x, families_tick);
    post("2 clock_new: %s", clock ? "a clock" : "none");
    object_free(clock);

    /* 3: typed text buffers */
    t_atom two[2];
    atom_setsym(&two[0], gensym("alpha"));
    atom_setlong(&two[1], 7);
    t_atombuf *buf = atombuf_new(2, two);
    post("3 atombuf_new: %lld atoms", buf ? (long long)buf->a_argc : -1LL);
    atombuf_free(buf);

    /* 4: tables */
    char **h = NULL;
    long size = -1;
    post("4 table_get: %ld for a table nobody made", table_get(gensym("families_no_table"), &h, &size));

    /* 5: two-way maps */
    t_quickmap *map = quickmap_new();
    quickmap_add(map, gensym("key"), gensym("value"));
    void *found = NULL;
    t_noxerr err = quickmap_lookup_key1(map, gensym("key"), &found);
    post("5 quickmap_lookup_key1: %ld, %s", (long)err, found ? ((t_symbol *)found)->name : "none");
    object_free(map);

    /* 6: window settings (registered only) */
    short *flag = wind_noworrymove(1);
    post("6 wind_noworrymove: %d", flag ? *flag : -1);
    wind_noworrymove(0);

    /* 7: path names */
    short kind = -1;
    short relative = path_nameisrelative("./sub/file.txt", &kind);
    post("7 path_nameisrelative: %d (kind %d), %d", relative, kind, path_nameisrelative("/tmp/file.txt", NULL));

    /* 8: critical regions */
    t_critical region = NULL;
    critical_new(&region);
    post("8 critical_tryenter: %d", critical_tryenter(region));
    critical_exit(region);
    critical_free(region);

    /* 9: threads */
    post("9 systhread_ismainthread: %ld", systhread_ismainthread());

    /* 10: linked lists */
    t_linklist *list = linklist_new();
    linklist_append(list, gensym("a"));
    linklist_append(list, gensym("b"));
    post("10 linklist_getsize: %lld", (long long)linklist_getsize(list));
    linklist_chuck(list);

    /* 11: menus */
    t_jm *menu = sysmenu_new(1, "Families");
    sysmenu_appenditem(menu, "First");
    sysmenu_appenditem(menu, "Second");
    post("11 sysmenu_itemcount: %ld", sysmenu_itemcount(menu));

    /* 12: classes */
    post("12 class_findbyname: %s",
         class_findbyname(gensym("box"), gensym("families")) == s_families_class ? "this class" : "another");

    /* 13: atoms (registered only) */
    post("13 atom_equal: %ld %ld", atom_equal(&two[1], &two[1]), atom_equal(&two[0], &two[1]));

    /* 14: mutexes */
    t_systhread_mutex mutex = NULL;
    long made = systhread_mutex_new(&mutex, 0);
    long locked = systhread_mutex_lock(mutex);
    long unlocked = systhread_mutex_unlock(mutex);
    post("14 systhread_mutex_new, lock, unlock: %ld %ld %ld", made, locked, unlocked);
    systhread_mutex_free(mutex);

    /* 15: image filters */
    post("15 bitwrap_triangle_filter: %.2f", bitwrap_triangle_filter(0.25));

    /* 16: file suffixes */
    char name[32] = "song.noxpat";
    uint32_t types[1] = {0x4A534F4EU}; /* 'JSON' */
    fileformat_stripsuffix(name, types, 1);
    post("16 fileformat_stripsuffix: %s", name);

    /* 17: atoms as text */
    char text[64] = "";
    long written = atoms_totext(text, 2, two);
    post("17 atoms_totext: %s (%ld)", text, written);

    /* 18: menu checks */
    long checked = -1;
    sysmenu_checkitem(menu, 2, 1);
    long answer = sysmenu_getcheck(menu, 2, &checked);
    post("18 sysmenu_getcheck: %ld, checked %ld", answer, checked);
    sysmenu_dispose(menu);

    /* 19: zeroing */
    t_families *other = (t_families *)object_alloc(s_families_class);
    if (other) {
        other->depth = 5;
        other->scratch = 99;
    }
    err = object_zero(other);
    post("19 object_zero: %ld, depth %lld scratch %lld", (long)err, other ? (long long)other->depth : -1LL,
         other ? (long long)other->scratch : -1LL);
    object_free(other);

    /* 20: XML documents (registered only) */
    t_xmltree_document *doc = xmltree_document_new(NULL, 0, NULL);
    xmltree_document_createprocessinginstruction(doc, gensym("style"), gensym("href=\"a.css\""));
    post("20 xmltree_document_createprocessinginstruction: %ld", doc ? doc->d_pi : -1L);
    object_free(doc);

    /* 21: dictionaries (registered only) */
    t_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("n"), 42);
    t_dictionary *clone = dictionary_clone(d);
    t_atom_long n = 0;
    dictionary_getlong(clone, gensym("n"), &n);
    post("21 dictionary_clone: n %lld, %s", (long long)n, clone != d ? "a copy" : "the same");
    object_free(clone);
    object_free(d);

    /* 22 and 23: the patcher and its first patch cord */
    t_object *patcher = NULL;
    object_obex_lookup(&x->ob, gensym("#P"), &patcher);
    post("22 jpatcher_get_count: %ld boxes", patcher ? (long)jpatcher_get_count(patcher) : -1L);
    t_object *line = patcher ? jpatcher_get_firstline(patcher) : NULL;
    post("23 jpatchline_get_outletnum: %ld", line ? (long)jpatchline_get_outletnum(line) : -1L);

    /* 24: graphics rounding */
    post("24 jgraphics_round: %d %d", (int)jgraphics_round(2.5), (int)jgraphics_round(-2.5));

    /* 25: colours in dictionaries */
    d = dictionary_new();
    t_jrgba red = {1., 0., 0., 1.}, got = {0., 0., 0., 0.}, def = {0.5, 0.5, 0.5, 1.};
    dictionary_appendjrgba(d, gensym("color"), &red);
    dictionary_getdefjrgba(d, gensym("color"), &got, &def);
    post("25 dictionary_getdefjrgba: %.1f %.1f %.1f %.1f", got.red, got.green, got.blue, got.alpha);
    object_free(d);

    /* 26: attributes of attributes (registered only) */
    post("26 object_attr_setinvisible: %ld", (long)object_attr_setinvisible(x, gensym("depth"), 1));

    /* 27: transports */
    post("27 itm_tickstoms: %.1f", itm_tickstoms(itm_getglobal(), 480));

    /* 28: parameter colours */
    t_jrgba bad = {0., 0., 0., 0.};
    err = object_parameter_color_get((t_object *)x, gensym("families_no_colour"), &bad);
    post("28 object_parameter_color_get: %ld for no such colour, alpha %.1f", (long)err, bad.alpha);

    /* 29: user gestures */
    post("29 usergesture_begin: %s", usergesture_begin(0) ? "a gesture" : "none");
    usergesture_end();

    /* 30: obsolete resources */
    post("30 rescopy: %d", (int)rescopy(0, 0));
}

static void *families_new(void)
{
    t_families *x = (t_families *)object_alloc(s_families_class);
    return x;
}

void families_main(void *bundle) __asm__("main");
void families_main(void *bundle)
{
    (void)bundle;
    s_families_class = class_new("families", (method)(void (*)(void))families_new, NULL, sizeof(t_families),
                                 NULL, 0);
    class_addmethod(s_families_class, (method)(void (*)(void))families_bang, "bang", 0);
    class_addattr(s_families_class,
                  attr_offset_new("depth", gensym("long"), 0, NULL, NULL, offsetof(t_families, depth)));
    class_register(gensym("box"), s_families_class);
}
