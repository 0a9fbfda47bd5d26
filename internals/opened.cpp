// opened: the process-wide list of opened objects, newest first, and the documents handed to it.
#include "internals/opened.h"

#include <cstring>
#include <vector>

#include "core/files/filetypes.h"
#include "core/files/loader.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/kernel/atom.h"
#include "core/kernel/globalsymbol.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/legacy.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/outlet.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysstring.h"
#include "core/sched/qelem.h"
#include "core/shell/post.h"

namespace {

using nox_kernel_internal::as_method;

constexpr uint32_t kAnyType = NOX_FOURCC('-', '-', '-', '-');

struct t_opened {
    t_object o_ob;
    t_qelem *o_qelem;
    t_symbol *o_pathname;
    t_symbol *o_filename;
    t_symbol *o_typetext;
    void *o_pathout; // outlet 0
    void *o_fileout; // outlet 1
    void *o_typeout; // outlet 2
    uint32_t o_filter;
    t_symbol *o_load;
    t_opened *o_next;
};

t_messlist *s_opened_messlist = nullptr;
t_opened *s_list = nullptr; // newest first

// The first four bytes of a name as a four-character code; a shorter name gives 0 for the
// bytes it does not have.
uint32_t fourcc_of(const char *name)
{
    unsigned char c[4] = {};
    for (int i = 0; i < 4 && name[i]; i++)
        c[i] = static_cast<unsigned char>(name[i]);
    return NOX_FOURCC(c[0], c[1], c[2], c[3]);
}

t_symbol *fourcc_text(uint32_t type)
{
    const char text[5] = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                          static_cast<char>(type >> 8), static_cast<char>(type), 0};
    return gensym(text);
}

void opened_bang(t_opened *x)
{
    t_atom a;
    atom_setsym(&a, x->o_typetext);
    outlet_anything(x->o_typeout, gensym("symbol"), 1, &a);
    atom_setsym(&a, x->o_filename);
    outlet_anything(x->o_fileout, gensym("symbol"), 1, &a);
    atom_setsym(&a, x->o_pathname);
    outlet_anything(x->o_pathout, gensym("symbol"), 1, &a);
}

void opened_assist(t_opened *, void *, long kind, long index, char *text)
{
    if (!text)
        return;
    static const char *const outlets[] = {" Pathname", " Filename", " Four-character Type Code"};
    if (kind == 1 && index == 0)
        strncpy_zero(text, " bang Reports Opened Filename and Type", ASSIST_STRING_MAXSIZE);
    else if (kind == 2 && index >= 0 && index < 3)
        strncpy_zero(text, outlets[index], ASSIST_STRING_MAXSIZE);
}

void opened_free(t_opened *x)
{
    for (t_opened **link = &s_list; *link; link = &(*link)->o_next)
        if (*link == x) {
            *link = x->o_next;
            break;
        }
    if (x->o_qelem)
        qelem_free(x->o_qelem);
}

void c_opened(void *)
{
    c_new("opened", as_method(opened_free), sizeof(t_opened), 0, 0);
    c_addmess(as_method(opened_bang), gensym("bang"), 0);
    c_addmess(as_method(opened_assist), gensym("assist"), atomtype_private, 0);
}

bool in_list(const t_opened *x)
{
    for (const t_opened *o = s_list; o; o = o->o_next)
        if (o == x)
            return true;
    return false;
}

// Records the document, loads the object's patcher when it names one, and reports on the main
// thread.
void opened_exec(t_opened *x, const char *name, short path, uint32_t type)
{
    char full[MAX_PATH_CHARS] = "";
    path_topathname(path, name, full);
    x->o_filename = gensym(name);
    x->o_pathname = gensym(full);
    x->o_typetext = fourcc_text(type);
    if (x->o_load && *x->o_load->name) {
        char file[MAX_PATH_CHARS];
        strncpy_zero(file, x->o_load->name, sizeof file);
        // The old patcher types and this system's own JSON patchers.
        const uint32_t types[] = {nox_filetypes::T_NOXB, nox_filetypes::T_TEXT, nox_filetypes::T_JSON};
        short found = 0;
        uint32_t foundtype = 0;
        if (locatefile_extended(file, &found, &foundtype, types, 3)) {
            object_error(&x->o_ob, "can't open %s", x->o_load->name);
        } else if (void *p = fileload(file, found)) {
            object_method(p, gensym("front"));
        }
    }
    // The load may have freed the object.
    if (in_list(x))
        qelem_set(x->o_qelem);
}

} // namespace

void *opened_new(t_symbol *type, t_symbol *patcher)
{
    auto *x = static_cast<t_opened *>(obj_new(&s_opened_messlist, as_method(c_opened)));
    if (!x)
        return nullptr;
    t_symbol *empty = gensym("");
    x->o_pathname = x->o_filename = x->o_typetext = empty;
    x->o_typeout = outlet_new(x, nullptr);
    x->o_fileout = outlet_new(x, nullptr);
    x->o_pathout = outlet_new(x, nullptr);
    x->o_qelem = qelem_new(x, reinterpret_cast<t_qelemfn>(opened_bang));
    x->o_filter = type && *type->name ? fourcc_of(type->name) : kAnyType;
    x->o_load = patcher ? patcher : empty;
    x->o_next = s_list;
    s_list = x;
    return x;
}

long opened_load(const char *name, short path, uint32_t type)
{
    if (!name)
        return 0;
    // The objects that match now; a load by one of them may make or free others, so each is
    // checked to be still in the list before its turn.
    std::vector<t_opened *> matching;
    for (t_opened *o = s_list; o; o = o->o_next)
        if (o->o_filter == type || o->o_filter == kAnyType)
            matching.push_back(o);
    long took = 0;
    for (t_opened *o : matching)
        if (in_list(o)) {
            opened_exec(o, name, path, type);
            took = 1;
        }
    return took;
}

void opened_sethook(void)
{
    t_loader_hooks h;
    loader_gethooks(&h);
    h.opened_load = [](const char *name, short path, uint32_t type) { opened_load(name, path, type); };
    loader_sethooks(&h);
}
