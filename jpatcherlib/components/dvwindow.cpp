// "dvwindow": an object that opens a window holding one dictionary view box, showing a built-in
// sample dictionary or one read from a JSON file.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/files/fileops.h"
#include "core/files/filedialog.h"
#include "core/files/locatefile.h"
#include "core/files/translation.h"
#include "core/formats/dictionary_io.h"
#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_owner.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"
#include "jpatcherlib/components/jdictview.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

template <typename F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

t_symbol *S(const char *s) { return gensym(s); }

t_noxclass *s_class = nullptr;

// The window's place, remembered for the whole program (width 0: none yet).
t_rect s_rect = {0, 0, 0, 0};

t_dictionary *sample_dictionary()
{
    t_dictionary *root = dictionary_new();
    t_dictionary *one = dictionary_new();
    t_dictionary *two = dictionary_new();
    t_dictionary *three = dictionary_new();
    dictionary_appendsym(root, S("name"), S("sample"));
    dictionary_appendlong(root, S("version"), 1);
    dictionary_appendlong(root, S("count"), 42);
    dictionary_appendsym(one, S("colour"), S("blue"));
    dictionary_appendsym(one, S("shape"), S("circle"));
    dictionary_appendlong(one, S("size"), 12);
    dictionary_appendsym(two, S("label"), S("inner"));
    dictionary_appendlong(two, S("zero"), 0);
    t_atom four[4];
    atom_setlong(four, 7);
    atom_setsym(four + 1, S("seven"));
    atom_setfloat(four + 2, 7.5);
    atom_setlong(four + 3, -7);
    dictionary_appendatoms(two, S("list"), 4, four);
    dictionary_appendlong(three, S("depth"), 3);
    t_dictionary *held = dictionary_new();
    dictionary_appendsym(held, S("held"), S("yes"));
    t_atom pair[2];
    atom_setobj(pair, held);
    atom_setlong(pair + 1, 2);
    dictionary_appendatoms(three, S("pair"), 2, pair);
    dictionary_appenddictionary(two, S("third"), reinterpret_cast<t_object *>(three));
    dictionary_appenddictionary(one, S("second"), reinterpret_cast<t_object *>(two));
    dictionary_appenddictionary(root, S("first"), reinterpret_cast<t_object *>(one));
    return root;
}

void free_retired(t_dvwindow *x)
{
    for (t_dictionary *d : *x->retired)
        object_free(d);
    x->retired->clear();
}

void size_box_to_view(t_dvwindow *x)
{
    t_rect r;
    if (!x->box || !x->view || object_attr_get_rect(x->view, S("rect"), &r) != NOX_ERR_NONE)
        return;
    t_rect b = {0, 0, r.width, r.height};
    jbox_set_patching_rect(x->box, &b);
}

void open_window(t_dvwindow *x)
{
    t_rect r = s_rect.width != 0 ? s_rect : t_rect{200, 200, 600, 400};
    const char *title = str_tr("Dictionary");
    std::string quoted = strchr(title, ' ') ? std::string("\"") + title + "\"" : std::string(title);
    t_dictionary *pd = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 @toolbarid 0", r.x,
                                          r.y, r.width, r.height, quoted.c_str());
    if (!pd)
        return;
    t_atom a;
    atom_setobj(&a, pd);
    auto *p = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jpatcher"), 1, &a));
    object_free(pd);
    if (!p) {
        object_error(&x->ob, "could not make the dictionary window");
        return;
    }
    object_attr_setlong_internal(p, S("locked"), 1);
    object_attr_setlong(p, S("enablehscroll"), 0);
    object_attr_setlong(p, S("enablevscroll"), 0);
    object_attach_byptr_register(x, p, _sym_nobox);
    x->patcher = p;
    x->box = newobject_sprintf(p, "@noxclass dictionaryview @patching_rect 0 0 100 100");
    if (x->box)
        object_method(x->box, S("setdictionary"), x->dictionary);
    object_method(p, S("vis"));
    if (!x->patcher)
        return; // closed while showing
    x->view = jpatcher_get_firstview(p);
    if (x->view) {
        object_attach_byptr_register(x, x->view, _sym_nobox);
        size_box_to_view(x);
    }
}

void *dvw_dblclick(t_dvwindow *x)
{
    if (x->patcher)
        object_method(x->patcher, S("front"));
    else
        open_window(x);
    return nullptr;
}

void *dvw_read(t_dvwindow *x, t_symbol *s)
{
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    uint32_t types[] = {NOX_FOURCC('J', 'S', 'O', 'N'), NOX_FOURCC('T', 'E', 'X', 'T')};
    if (s && s->name[0]) {
        snprintf(name, sizeof(name), "%s", s->name);
        if (locatefile_extended(name, &path, &type, nullptr, 0)) {
            object_error(&x->ob, "%s: can't find file", s->name);
            return nullptr;
        }
    } else if (open_dialog(name, &path, &type, types, 2)) {
        return nullptr; // cancelled
    }
    t_dictionary *d = nullptr;
    if (dictionary_read(name, path, &d) != NOX_ERR_NONE || !d)
        return nullptr;
    // The open window's box borrows the old dictionary: keep it until the window has closed.
    if (x->dictionary) {
        if (x->box)
            x->retired->push_back(x->dictionary);
        else
            object_free(x->dictionary);
    }
    x->dictionary = d;
    return nullptr;
}

void *dvw_notify(t_dvwindow *x, t_symbol *, t_symbol *msg, void *sender, void *data)
{
    if (msg == _sym_free && sender && sender == x->patcher) {
        object_detach_byptr(x, x->patcher);
        if (x->view)
            object_detach_byptr(x, x->view);
        x->patcher = nullptr;
        x->view = nullptr;
        x->box = nullptr; // freed with its patcher
        free_retired(x);
    } else if (msg == _sym_attr_modified && sender && sender == x->view && data &&
               static_cast<t_attr *>(data)->name == S("rect")) {
        t_rect r;
        if (object_attr_get_rect(x->view, S("rect"), &r) == NOX_ERR_NONE)
            s_rect = r;
        size_box_to_view(x);
    }
    return nullptr;
}

void *dvw_new(t_symbol *, long, t_atom *)
{
    auto *x = static_cast<t_dvwindow *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    x->patcher = x->view = x->box = nullptr;
    x->dictionary = sample_dictionary();
    x->retired = new std::vector<struct _dictionary *>();
    return x;
}

void dvw_free(t_dvwindow *x)
{
    if (x->patcher) {
        t_object *p = x->patcher;
        object_detach_byptr(x, p);
        if (x->view)
            object_detach_byptr(x, x->view);
        x->patcher = x->view = x->box = nullptr;
        object_free(p);
    }
    free_retired(x);
    delete x->retired;
    if (x->dictionary)
        object_free(x->dictionary);
    x->dictionary = nullptr;
}

} // namespace

void dvwindow_initclass()
{
    if (s_class)
        return;
    t_noxclass *c = class_new("dvwindow", M(dvw_new), M(dvw_free), sizeof(t_dvwindow), nullptr, atomtype_gimme, 0);
    class_addmethod(c, M(dvw_dblclick), "dblclick", 0);
    class_addmethod(c, M(dvw_read), "read", atomtype_defsym, 0);
    class_addmethod(c, M(dvw_notify), "notify", atomtype_private, 0);
    class_register(_sym_box, c);
    s_class = c;
}

// The window's remembered place (tests).
void dvwindow_getrect(t_rect *r)
{
    if (r)
        *r = s_rect;
}
