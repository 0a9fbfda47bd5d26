// YAML files of dictionaries.
//
// The two kernel entry points hand the work to one process-wide delegate object of the class
// "yaml" (name space "nobox") and its methods "dictionary_yamlwrite" and "dictionary_yamlread".
// This file also supplies that class, built on yaml-cpp: a dictionary is a YAML mapping in
// storing order, an atom array a sequence, numbers plain scalars, symbols and strings string
// scalars, atoms of kind none null. Reading maps back: mappings to dictionaries, sequences to
// owning atom arrays, scalars that read wholly as an integer or a float to numbers, null to an
// atom of kind none, everything else to string objects.
#include <yaml-cpp/yaml.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/files/path.h"
#include "core/files/sysfile.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/dictionary_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/shell/post.h"

namespace {

template <class F> inline method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

typedef struct _yamlobj {
    t_object ob;
} t_yamlobj;

t_noxclass *s_yaml_class = nullptr;
t_object *s_delegate = nullptr;
method s_read = nullptr;
method s_write = nullptr;
std::mutex s_delegate_lock;

bool live_object(const t_object *o) { return o && o->o_magic == OB_MAGIC && o->o_messlist; }

const char *class_name(t_object *o)
{
    t_symbol *n = live_object(o) ? object_classname(o) : nullptr;
    return n ? n->name : "";
}

// The most atoms one read makes (each mapping, sequence and scalar counts one). Aliases let a few
// hundred bytes name the same node over and over (seven levels of ten aliases each ask for ten
// million atoms), so what a read would make is counted and the read stops at this figure.
constexpr size_t kMaxReadAtoms = 1000000;
// Below that, a read makes at most kReadAllowance values and kTextAllowance characters of scalar
// text, plus kPerFileByte of each per byte of the file. Without aliases a document makes at most one
// value and one character per byte, so only aliases reach these bounds: six levels of ten aliases
// over a plain scalar (a 300-byte file) asked for 111,111 strings and took seconds.
constexpr size_t kReadAllowance = 1024;
constexpr size_t kTextAllowance = 65536;
constexpr size_t kPerFileByte = 8;
// Mappings and sequences open at once. The YAML library refuses documents nested about 500 deep
// on its own ("bad file"), so the bound is kept well below that; the writer refuses what the
// reader would not read back.
constexpr int kMaxDepth = 256;

struct Emit {
    bool toodeep = false;
};

void emit_atom(YAML::Emitter &out, const t_atom &a, int depth, Emit &st);

void emit_dictionary(YAML::Emitter &out, t_dictionary *d, int depth, Emit &st)
{
    if (depth >= kMaxDepth) {
        st.toodeep = true;
        return;
    }
    nox_kernel_internal::dictionary_take_shared_defaults(d);
    out << YAML::BeginMap;
    for (t_linklistelem *el = d->order ? d->order->head : nullptr; el && !st.toodeep; el = el->next) {
        auto *e = static_cast<t_dictionary_entry *>(el->item);
        if (!e || !e->key) continue;
        // A plain ("simple") key may be at most 1024 characters long once written, escapes
        // included, or the file does not read back; long keys are written in the explicit form.
        out << YAML::Key;
        if (strlen(e->key->name) > 100) out << YAML::LongKey;
        out << e->key->name << YAML::Value;
        emit_atom(out, e->value, depth + 1, st);
    }
    out << YAML::EndMap;
}

void emit_atom(YAML::Emitter &out, const t_atom &a, int depth, Emit &st)
{
    if (st.toodeep)
        return;
    switch (a.type) {
    case atomtype_long: out << (long long)a.value.w_long; break;
    case atomtype_float: out << a.value.w_float; break;
    case atomtype_sym: out << std::string(a.value.w_sym ? a.value.w_sym->name : ""); break;
    case atomtype_obj: {
        t_object *o = a.value.w_obj;
        std::string cn = class_name(o);
        if (cn == "dictionary") emit_dictionary(out, reinterpret_cast<t_dictionary *>(o), depth, st);
        else if (cn == "atomarray") {
            if (depth >= kMaxDepth) {
                st.toodeep = true;
                return;
            }
            auto *arr = reinterpret_cast<t_atomarray *>(o);
            // One line for plain values; block style once it holds dictionaries or arrays, since
            // the YAML library writes a long key inside a flow mapping in a form it cannot read.
            bool plain = true;
            for (t_atom_long i = 0; i < arr->count && plain; i++)
                plain = arr->atoms[i].type != atomtype_obj || class_name(arr->atoms[i].value.w_obj) == std::string("string");
            if (plain) out << YAML::Flow;
            out << YAML::BeginSeq;
            for (t_atom_long i = 0; i < arr->count && !st.toodeep; i++) emit_atom(out, arr->atoms[i], depth + 1, st);
            out << YAML::EndSeq;
        } else if (cn == "string") {
            const char *t = reinterpret_cast<t_string *>(o)->text;
            out << std::string(t ? t : "");
        } else
            out << cn;
        break;
    }
    case atomtype_semicolon: out << ";"; break;
    case atomtype_comma: out << ","; break;
    case atomtype_dollar:
    case atomtype_dollsym: {
        char buf[64];
        if (a.type == atomtype_dollar) snprintf(buf, sizeof(buf), "$%lld", (long long)a.value.w_long);
        std::string t = a.type == atomtype_dollar ? std::string(buf) : std::string(a.value.w_sym ? a.value.w_sym->name : "");
        if (a.type == atomtype_dollsym) t.insert(t.begin(), '$');
        out << t;
        break;
    }
    default: out << YAML::Null; break;
    }
}

bool scalar_atom(const std::string &s, t_atom *a)
{
    if (s.empty()) return false;
    const char *b = s.c_str();
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(b, &end, 10);
    if (*end == 0 && errno == 0) {
        a->type = atomtype_long;
        a->value.w_long = v;
        return true;
    }
    double f = strtod(b, &end);
    if (*end == 0 && (s.find_first_of(".eE") != std::string::npos)) {
        a->type = atomtype_float;
        a->value.w_float = f;
        return true;
    }
    return false;
}

// What a read would make, counted before anything is made (the parsed document shares the node
// an alias names, so counting is cheap; making is not). Past either bound the read fails whole.
struct Count {
    size_t maxatoms = kMaxReadAtoms;
    size_t maxtext = kTextAllowance;
    size_t atoms = 0;
    size_t text = 0;
    bool toodeep = false;
    bool toomany = false;
    bool toolong = false;
    bool stopped() const { return toodeep || toomany || toolong; }
};

// The values node_atom would make of n at depth (mappings and sequences open before it).
void count_atoms(const YAML::Node &n, int depth, Count &st)
{
    if (st.stopped()) return;
    if (++st.atoms > st.maxatoms) {
        st.toomany = true;
        return;
    }
    if (n.IsScalar() && (st.text += n.Scalar().size()) > st.maxtext) {
        st.toolong = true;
        return;
    }
    if (n.IsMap() || n.IsSequence()) {
        if (depth >= kMaxDepth) {
            st.toodeep = true;
            return;
        }
    }
    if (n.IsMap()) {
        for (auto it = n.begin(); it != n.end() && !st.stopped(); ++it)
            if (it->first.IsScalar()) count_atoms(it->second, depth + 1, st);
    } else if (n.IsSequence()) {
        for (auto it = n.begin(); it != n.end() && !st.stopped(); ++it) count_atoms(*it, depth + 1, st);
    }
}

bool node_atom(const YAML::Node &n, t_atom *a, int depth);

t_dictionary *node_dictionary(const YAML::Node &n, int depth)
{
    t_dictionary *d = dictionary_new();
    if (!d) return nullptr;
    for (auto it = n.begin(); it != n.end(); ++it) {
        t_atom v;
        if (!it->first.IsScalar() || !node_atom(it->second, &v, depth + 1)) continue;
        if (dictionary_appendatom(d, gensym(it->first.Scalar().c_str()), &v) != NOX_ERR_NONE && v.type == atomtype_obj)
            object_free(v.value.w_obj);
    }
    return d;
}

// Reads one value; count_atoms has checked the bounds of the whole document first.
bool node_atom(const YAML::Node &n, t_atom *a, int depth)
{
    if (n.IsNull()) {
        a->type = atomtype_none;
        a->value.w_long = 0;
        return true;
    }
    if (n.IsMap()) {
        t_dictionary *d = node_dictionary(n, depth);
        if (!d) return false;
        a->type = atomtype_obj;
        a->value.w_obj = &d->ob;
        return true;
    }
    if (n.IsSequence()) {
        t_atomarray *arr = atomarray_new(0, nullptr);
        if (!arr) return false;
        atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
        for (const auto &item : n) {
            t_atom v;
            if (node_atom(item, &v, depth + 1)) atomarray_appendatom(arr, &v);
        }
        a->type = atomtype_obj;
        a->value.w_obj = &arr->ob;
        return true;
    }
    const std::string &s = n.Scalar();
    if (n.Tag() != "!" && scalar_atom(s, a)) return true;
    t_string *str = string_new(s.c_str());
    if (!str) return false;
    a->type = atomtype_obj;
    a->value.w_obj = &str->ob;
    return true;
}

bool full_path(const char *filename, short path, std::string &out)
{
    if (!filename) return false;
    if (path == 0) {
        out = filename;
        return true;
    }
    char buf[MAX_PATH_CHARS];
    if (path_toabsolutesystempath(path, filename, buf) != 0) return false;
    out = buf;
    return true;
}

t_noxerr yaml_dictionary_yamlwrite(t_yamlobj *x, t_dictionary *d, const char *filename, short path)
{
    (void)x;
    std::string file;
    if (!d || !full_path(filename, path, file)) return NOX_ERR_GENERIC;
    try {
        YAML::Emitter out;
        Emit st;
        emit_dictionary(out, d, 0, st);
        if (st.toodeep) {
            error("yaml: %s not written: nesting deeper than %d levels", file.c_str(), kMaxDepth);
            return NOX_ERR_GENERIC;
        }
        std::string text = out.c_str();
        text += "\n";
        // Through the file layer: an existing file is replaced only when the whole text is
        // written (a temporary copy renamed into place at close), so a failed write keeps it.
        t_sysfile *f = nullptr;
        if (sysfile_openpath(file.c_str(), 2, 1, &f) != NOX_ERR_NONE) {
            error("yaml: cannot write %s", file.c_str());
            return NOX_ERR_GENERIC;
        }
        t_ptr_size n = text.size();
        t_noxerr err = sysfile_write(f, &n, text.data());
        if (err == NOX_ERR_NONE && n != text.size()) err = NOX_ERR_GENERIC;
        if (err == NOX_ERR_NONE) err = sysfile_seteof_64(f, static_cast<int64_t>(text.size()));
        if (err != NOX_ERR_NONE) f->failed = 1;
        t_noxerr closed = sysfile_close(f);
        if (err == NOX_ERR_NONE) err = closed;
        if (err != NOX_ERR_NONE) error("yaml: error writing %s", file.c_str());
        return err == NOX_ERR_NONE ? NOX_ERR_NONE : NOX_ERR_GENERIC;
    } catch (const std::exception &e) {
        error("yaml: %s", e.what());
        return NOX_ERR_GENERIC;
    }
}

t_noxerr yaml_dictionary_yamlread(t_yamlobj *x, const char *filename, short path, t_dictionary **d)
{
    (void)x;
    std::string file;
    if (!d || !full_path(filename, path, file)) return NOX_ERR_GENERIC;
    try {
        YAML::Node root = YAML::LoadFile(file);
        if (!root.IsMap()) {
            error("yaml: %s does not hold a mapping", file.c_str());
            return NOX_ERR_GENERIC;
        }
        Count st;
        struct stat info;
        const size_t bytes = stat(file.c_str(), &info) == 0 && info.st_size > 0 ? (size_t)info.st_size : 0;
        if (bytes < (kMaxReadAtoms - kReadAllowance) / kPerFileByte)
            st.maxatoms = kReadAllowance + kPerFileByte * bytes;
        st.maxtext = kTextAllowance + kPerFileByte * std::min(bytes, (SIZE_MAX - kTextAllowance) / kPerFileByte);
        count_atoms(root, 0, st);
        if (st.toomany) {
            error("yaml: %s holds more than %zu values", file.c_str(), st.maxatoms);
            return NOX_ERR_GENERIC;
        }
        if (st.toolong) {
            error("yaml: %s holds more than %zu characters of text", file.c_str(), st.maxtext);
            return NOX_ERR_GENERIC;
        }
        if (st.toodeep) {
            error("yaml: %s: nesting deeper than %d levels", file.c_str(), kMaxDepth);
            return NOX_ERR_GENERIC;
        }
        t_dictionary *r = node_dictionary(root, 0);
        if (!r) return NOX_ERR_GENERIC;
        *d = r;
        return NOX_ERR_NONE;
    } catch (const std::exception &e) {
        error("yaml: %s", e.what());
        return NOX_ERR_GENERIC;
    }
}

t_yamlobj *yaml_new(void) { return s_yaml_class ? static_cast<t_yamlobj *>(object_alloc(s_yaml_class)) : nullptr; }

bool delegate()
{
    std::lock_guard<std::mutex> g(s_delegate_lock);
    if (s_delegate) return s_read && s_write;
    s_delegate = static_cast<t_object *>(object_new(gensym("nobox"), gensym("yaml")));
    if (!s_delegate) return false;
    s_read = object_getmethod(s_delegate, gensym("dictionary_yamlread"));
    s_write = object_getmethod(s_delegate, gensym("dictionary_yamlwrite"));
    return s_read && s_write;
}

} // namespace

extern "C" void yaml_initclass(void)
{
    if (s_yaml_class) return;
    t_noxclass *c = class_new("yaml", M(yaml_new), nullptr, (t_atom_long)sizeof(t_yamlobj), nullptr, 0);
    if (!c) return;
    s_yaml_class = c;
    class_addmethod(c, M(yaml_dictionary_yamlwrite), "dictionary_yamlwrite", atomtype_private, 0);
    class_addmethod(c, M(yaml_dictionary_yamlread), "dictionary_yamlread", atomtype_private, 0);
    class_register(gensym("nobox"), c);
}

t_noxerr dictionary_write_yaml(t_dictionary *d, const char *filename, short path)
{
    if (!delegate()) {
        error("dictionary: no yaml support available");
        return NOX_ERR_GENERIC;
    }
    using t_w = t_noxerr (*)(t_object *, t_dictionary *, const char *, short);
    return reinterpret_cast<t_w>(reinterpret_cast<void (*)(void)>(s_write))(s_delegate, d, filename, path);
}

t_noxerr dictionary_read_yaml(const char *filename, short path, t_dictionary **d)
{
    if (!delegate()) {
        error("dictionary: no yaml support available");
        return NOX_ERR_GENERIC;
    }
    using t_r = t_noxerr (*)(t_object *, const char *, short, t_dictionary **);
    return reinterpret_cast<t_r>(reinterpret_cast<void (*)(void)>(s_read))(s_delegate, filename, path, d);
}
