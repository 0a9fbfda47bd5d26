// The loader: files by type into running documents, the parse cache, the recursion guard, the
// argument padding and the loadbang of a finished outermost load.
#include "core/files/loader.h"

#include <string.h>
#include <strings.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/files/classload.h"
#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/filetypes.h"
#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/searchpath.h"
#include "core/files/sysfile.h"
#include "core/files/translation.h"
#include "core/formats/binbuf.h"
#include "core/formats/compression.h"
#include "core/formats/jsonreader.h"
#include "core/formats/patcher_limits.h"
#include "core/formats/oldbinary.h"
#include "core/formats/tokenizer.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/loadbang_queue.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/post.h"

// Counts nested patcher loads: jpatcher_load_namespace raises it on entry and lowers it on its one
// exit, so it is back to its old value after every load, failed or not.
long g_jpatcher_loaddepth = 0;
// Set while an outermost load runs (by lowload_preload or memload) and cleared at its end; nested
// loads see it set, so they neither clear the loadbang queue nor fire loadbangs themselves.
char g_loader_inlowload = 0;
// The next value argpad puts first in a padded argument vector; each padding takes it and adds
// one, so the first padded load gets 1000, the next 1001.
t_atom_long g_nox_dollzerocount = 1000;
// Cleared by lowload_preload and before a T_NOXB memory load, so a value left from an earlier load
// does not carry into the next one.
char g_nox_hidethisobject = 0;
// Nonzero while a file with a positive path id is loading; lowload_postload, primload_type and
// fileload_extended reset it to 0 afterwards.
char g_nox_no_unlock = 0;

namespace
{

using namespace nox_filetypes;

// The permission passed to path_opensysfile when a patcher file is opened for reading.
constexpr short kReadPermission = 1;

using t_jsoncache = std::unordered_map<t_symbol *, t_object *>;

// Parsed patcher dictionaries keyed by jpatcher_jsonhash_getkey, so one load nest parses each file
// once; the map exists only while the jpatcher_load_namespace call that made it runs, and it owns
// its dictionaries.
t_jsoncache *s_loader_jsoncache = nullptr;
// The names of the files being loaded, innermost last: loader_checkrecurse pushes and
// loader_collapserecurse pops.
std::vector<t_symbol *> *s_loader_recurselist = nullptr;
// Nested suspension count from loadbang_suspend and loadbang_resume; while above 0, loads neither
// clear the loadbang queue on entry nor fire loadbangs at their end.
long s_loader_suspendcount = 0;
short s_loader_usepath = 0;
uint32_t s_loader_usetype = 0;
// When nonzero, lowload_type leaves the tokenizer's old-read-atom setting as it is around a binbuf
// read.
long s_loader_disablesetoldreadatom = 0;
// Starts with every hook null; each use checks its hook first, so a missing hook just skips that
// step.
t_loader_hooks s_hooks = {};

const char *orempty(const char *name) { return name ? name : ""; }

// Frees each non-null cached dictionary, then the map; the caller detaches the map from
// s_loader_jsoncache first.
void free_cache(t_jsoncache *cache)
{
    for (auto &entry : *cache)
        if (entry.second) object_free(entry.second);
    delete cache;
}

/* The pre-load step: answers whether this load is the outermost one. */
bool lowload_preload(short path)
{
    // Only a load that starts while no other runs is outermost: it clears the loadbang queue
    // (unless suspended) and raises the in-load flag; a nested load returns false and changes
    // neither.
    bool outermost = false;
    if (!g_loader_inlowload) {
        if (!s_loader_suspendcount) loadbang_clearqueue();
        g_loader_inlowload = 1;
        outermost = true;
    }
    g_nox_hidethisobject = 0;
    g_nox_no_unlock = path > 0;
    return outermost;
}

// Ends a load begun by lowload_preload; only the outermost one goes on. Under suspension the queue
// is kept for loadbang_resume; otherwise the result gets its loadbang inside a loading event
// context and the queue is emptied, so nothing queued carries into the next load.
void lowload_postload(void *result, bool outermost)
{
    g_nox_no_unlock = 0;
    if (!outermost) return;
    g_loader_inlowload = 0;
    if (s_loader_suspendcount) return;
    eventcontext_begin(EVENTCONTEXT_CLASS_LOADING, EVENTCONTEXT_VARIANT_LOADBANG, 0, result);
    if (result) loadbang_patcher(static_cast<t_object *>(result));
    eventcontext_end();
    loadbang_clearqueue();
}

// Tells a loaded object its file as (name, path, format), and only when it has a "filename"
// method; a null name is sent as the empty symbol. lowload_type passes 2 for a fast binary load, 1
// for a binbuf-read T_NOXB and 0 for text or JSON.
void send_filename(void *x, const char *name, short path, long format)
{
    if (!x || !object_getmethod(x, gensym("filename"))) return;
    t_atom av[3];
    atom_setsym(av, gensym(orempty(name)));
    atom_setlong(av + 1, path);
    atom_setlong(av + 2, format);
    object_method_typed(x, gensym("filename"), 3, av, nullptr);
}

// Sends a message with no arguments only when the object has that method; a null object is
// ignored.
void send_plain(void *x, const char *message)
{
    if (x && object_getmethod(x, gensym(message))) object_method(x, gensym(message));
}

// The object bound to the symbol "nox"; it may be null, and callers check.
t_object *nox_object() { return gensym("nox")->thing; }

void typelist_for(long kinds, uint32_t *types, short *count)
{
    *count = 0;
    // The count is zeroed first so typelist_make fills from the start of types.
    typelist_make(types, kinds, count);
}

} // namespace

/* ---- argument vectors ---- */

void crosshatch(t_atom *out)
{
    // Fills out[0..9] with the symbols "#0" to "#9"; the caller provides ten atoms.
    for (int i = 0; i < 10; i++) {
        char s[3] = {'#', static_cast<char>('0' + i), 0};
        atom_setsym(out + i, gensym(s));
    }
}

// Builds the ten-atom vector of a loaded patcher: the load counter first, then at most nine given
// atoms, then zeros. With argc 2 and the counter at 1000: 1000, a0, a1 and seven zeros, and the
// counter becomes 1001; a negative argc counts as 0.
void argpad(long argc, const t_atom *argv, t_atom *out)
{
    atom_setlong(out, g_nox_dollzerocount++);
    long n = argc < 0 ? 0 : (argc > 9 ? 9 : argc);
    for (long i = 0; i < n; i++) out[i + 1] = argv[i];
    for (long i = n + 1; i < 10; i++) atom_setlong(out + i, 0);
}

/* ---- patcher files ---- */

t_symbol *jpatcher_jsonhash_getkey(const char *name, short path)
{
    // The cache key is the name, "+" and the path id: "patch" in path -3 gives "patch+-3", and a
    // null name gives "+-3".
    std::string key = orempty(name);
    key += "+" + std::to_string(path);
    return gensym(key.c_str());
}

// Checks the dictionary holds a "patcher" dictionary, refuses too deep nesting, then rewrites that
// subdictionary in place (arguments, filename and vol, classnamespace) and makes a jpatcher from
// it. The dictionary stays the caller's; a cached one is rewritten again by each later load.
t_object *jpatcher_load_fromdictionary_namespace(const char *name, short path, t_object *dictionary, long argc,
                                                 t_atom *argv, t_symbol *name_space)
{
    if (!dictionary) return nullptr;
    t_object *sub = nullptr;
    t_dictionary *d = reinterpret_cast<t_dictionary *>(dictionary);
    // A JSON text whose top level is an array (or anything but an object) holds no patcher.
    if (object_classname(dictionary) != gensym("dictionary") ||
        dictionary_getdictionary(d, gensym("patcher"), &sub) || !sub ||
        object_classname(sub) != gensym("dictionary")) {
        error(str_trformat("patcher file %s missing patcher!"), orempty(name));
        return nullptr;
    }
    t_dictionary *p = reinterpret_cast<t_dictionary *>(sub);
    // Nesting is checked before anything in the dictionary is changed.
    if (patcher_refusenesting(patcherdict_nesting(p), name && *name ? name : "patcher dictionary")) return nullptr;
    // Deleted even with no arguments, so a cached dictionary reused by another load keeps none
    // from the one before.
    dictionary_deleteentry(p, gensym("arguments"));
    if (argc > 0) dictionary_appendatoms(p, gensym("arguments"), argc, argv);
    // filename and vol are replaced only for a named file with a nonzero path id.
    if (name && *name && path != 0) {
        dictionary_deleteentry(p, gensym("filename"));
        dictionary_deleteentry(p, gensym("vol"));
        dictionary_appendsym(p, gensym("filename"), gensym(name));
        dictionary_appendlong(p, gensym("vol"), path);
    }
    // A null or empty namespace becomes "box".
    if (!name_space || name_space == gensym("")) name_space = gensym("box");
    dictionary_deleteentry(p, gensym("classnamespace"));
    dictionary_appendsym(p, gensym("classnamespace"), name_space);
    t_atom a;
    atom_setobj(&a, sub);
    return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a));
}

t_object *jpatcher_load_fromdictionary(const char *name, short path, t_object *dictionary, long argc, t_atom *argv)
{
    return jpatcher_load_fromdictionary_namespace(name, path, dictionary, argc, argv, gensym("box"));
}

// Text goes through inflating (when compressed), a value count against PATCHER_MAXVALUES, parsing
// and jpatcher making; the parsed dictionary then goes to the cache or is freed. Each return frees
// the inflated text.
t_object *jpatcher_load_frombuffer_namespace(const char *name, short path, const char *text, long length,
                                             long argc, t_atom *argv, t_symbol *name_space)
{
    // A patcher file may hold the JSON as compressed patcher text; it is read unwrapped.
    t_handle unwrapped = nullptr;
    if (text && compression_istextcompressedjson(text, length)) {
        unwrapped = sysmem_newhandle(0);
        t_noxerr err = NOX_ERR_GENERIC;
        if (unwrapped) err = compression_decompressjson(text, length, unwrapped);
        if (err != NOX_ERR_NONE) {
            if (unwrapped) sysmem_freehandle(unwrapped);
            error(str_trformat("error parsing patcher file %s"), orempty(name));
            // An over-limit inflation is told apart from damaged compressed text.
            if (err == COMPRESSION_ERR_TOOLARGE)
                error(str_trformat("the compressed patcher text inflates to more than %ld bytes"),
                      static_cast<long>(COMPRESSION_MAX_INFLATED));
            else
                error("%s", str_tr("the compressed patcher text is damaged"));
            return nullptr;
        }
        text = *unwrapped;
        // The length leaves out the handle's last byte, taken as its terminating zero.
        length = (long)sysmem_handlesize(unwrapped) - 1;
    }
    // The values the text would make are counted before any is made.
    if (text && json_countvalues(text, length, PATCHER_MAXVALUES) > PATCHER_MAXVALUES) {
        if (unwrapped) sysmem_freehandle(unwrapped);
        error(str_trformat("error parsing patcher file %s"), orempty(name));
        error(str_trformat("the patcher text makes more than %ld values"), static_cast<long>(PATCHER_MAXVALUES));
        return nullptr;
    }
    t_jsonreader *reader = jsonreader_new();
    if (!reader) {
        if (unwrapped) sysmem_freehandle(unwrapped);
        return nullptr;
    }
    t_atom result;
    atom_setlong(&result, 0);
    t_object *patcher = nullptr;
    // A nonzero answer is a parse error; the reader's message is shown after the file's name.
    if (jsonreader_parse_len(reader, text, length, &result)) {
        char buf[512];
        buf[0] = 0;
        jsonreader_errorstring_len(reader, buf, sizeof(buf));
        error(str_trformat("error parsing patcher file %s"), orempty(name));
        error("%s", buf);
    } else {
        t_object *dict = result.type == atomtype_obj ? static_cast<t_object *>(atom_getobj(&result)) : nullptr;
        // A text that is a bare value (a number, a string) holds no patcher either: say so.
        if (!dict) error(str_trformat("patcher file %s missing patcher!"), orempty(name));
        // Called even when dict is null: jpatcher_load_fromdictionary_namespace then returns null
        // at once, after the message above.
        patcher = jpatcher_load_fromdictionary_namespace(name, path, dict, argc, argv, name_space);
        if (dict) {
            // The dictionary is cached only inside jpatcher_load_namespace's nest and only for a
            // named file whose key is not there yet; otherwise it is freed here, after the patcher
            // is made.
            t_symbol *key = name && *name ? jpatcher_jsonhash_getkey(name, path) : nullptr;
            // A file loaded again while it was being made is already cached: keep the first copy.
            if (s_loader_jsoncache && key && !s_loader_jsoncache->count(key))
                (*s_loader_jsoncache)[key] = dict;
            else
                object_free(dict);
        }
    }
    object_free(reader); // jsonreader_free is the class's free method: it only empties the reader
    if (unwrapped) sysmem_freehandle(unwrapped);
    return patcher;
}

t_object *jpatcher_load_frombuffer(const char *name, short path, const char *text, long length, long argc,
                                   t_atom *argv)
{
    // No text, or a zero length, gives an empty jpatcher without arguments rather than an error.
    if (!text || length == 0)
        return static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    return jpatcher_load_frombuffer_namespace(name, path, text, length, argc, argv, gensym("box"));
}

// The call that finds no cache makes one and frees it at its end, so every load made while it runs
// shares parsed files. A patcher holding two copies of "B" in path -3 reads and parses B once: the
// second copy is made from the dictionary cached under "B+-3".
t_object *jpatcher_load_namespace(const char *name, short path, long argc, t_atom *argv, t_symbol *name_space)
{
    g_jpatcher_loaddepth++;
    t_symbol *key = jpatcher_jsonhash_getkey(name, path);
    bool madecache = false;
    t_object *cached = nullptr;
    if (s_loader_jsoncache) {
        auto it = s_loader_jsoncache->find(key);
        if (it != s_loader_jsoncache->end()) cached = it->second;
    } else {
        s_loader_jsoncache = new t_jsoncache;
        madecache = true;
    }
    t_object *patcher = nullptr;
    if (cached) {
        // The cached dictionary is rewritten with this load's arguments before the jpatcher is
        // made from it.
        patcher = jpatcher_load_fromdictionary_namespace(name, path, cached, argc, argv, name_space);
    } else {
        t_sysfile *f = nullptr;
        short err = path_opensysfile(name, path, &f, kReadPermission);
        if (err || !f) {
            // An open that reports no error yet gives no file is shown as error -1.
            error(str_trformat("can't load patcher: error %d opening %s"), static_cast<int>(err ? err : -1),
                  orempty(name));
        } else {
            t_handle text = sysmem_newhandle(0);
            // -1 stands for a handle that could not be made.
            t_noxerr rerr = text ? sysfile_readtextfile(f, text, 0, 0) : -1;
            sysfile_close(f);
            // A read or termination failure is reported with the same "too big" message as an
            // empty handle.
            if (text && !rerr && !sysmem_nullterminatehandle(text)) {
                // The terminating zero is not part of the text.
                long size = static_cast<long>(sysmem_handlesize(text)) - 1;
                if (size < 0)
                    error(str_trformat("jpatcher_load_namespace: patcher [%s] is too big!"), orempty(name));
                else
                    patcher = jpatcher_load_frombuffer_namespace(name, path, *text, size, argc, argv, name_space);
            } else {
                error(str_trformat("jpatcher_load_namespace: patcher [%s] is too big!"), orempty(name));
            }
            if (text) sysmem_freehandle(text);
        }
    }
    // Every path ends here, so the depth and the cache never outlive a failed load.
    if (madecache) {
        // The static is cleared before the dictionaries are freed, so the next outermost load
        // starts with a new cache.
        t_jsoncache *cache = s_loader_jsoncache;
        s_loader_jsoncache = nullptr;
        free_cache(cache);
    }
    g_jpatcher_loaddepth--;
    return patcher;
}

t_object *jpatcher_load(const char *name, short path, long argc, t_atom *argv)
{
    return jpatcher_load_namespace(name, path, argc, argv, gensym("box"));
}

t_object *lowload_jpatcher_frombuffer(const char *text, long length)
{
    // Path 0 leaves the no-unlock flag clear; as an outermost call it also fires the result's
    // loadbang. Nameless text is never cached.
    bool outermost = lowload_preload(0);
    t_object *p = jpatcher_load_frombuffer(nullptr, 0, text, length, 0, nullptr);
    lowload_postload(p, outermost);
    return p;
}

t_object *lowload_jpatcher_frombuffer_withobexprototype(const char *text, long length, t_object *prototype)
{
    // The prototype is handed to the hook, when one is installed, before the load.
    if (s_hooks.setobexprototype) s_hooks.setobexprototype(prototype);
    return lowload_jpatcher_frombuffer(text, length);
}

/* ---- the recursion guard ---- */

void loader_startrecursecheck(void)
{
    // A call with a list present discards it and leaves none; a call with none makes an empty one.
    // loader_checkrecurse makes a list on demand either way.
    if (s_loader_recurselist) {
        delete s_loader_recurselist;
        s_loader_recurselist = nullptr;
    } else {
        s_loader_recurselist = new std::vector<t_symbol *>;
    }
}

long loader_checkrecurse(const char *name)
{
    // Symbols are interned, so equal names match whatever folder they come from.
    t_symbol *s = gensym(orempty(name));
    if (!s_loader_recurselist) s_loader_recurselist = new std::vector<t_symbol *>;
    for (t_symbol *e : *s_loader_recurselist) {
        if (e == s) {
            error(str_trformat("patcher attempting to load itself: %s"), s->name);
            error("%s", str_tr("perhaps you have mistakenly named a patcher file the same name as an object it "
                               "contains. this is not permitted."));
            // The name already on the list is refused and not pushed again, so no pop must follow.
            return 1;
        }
    }
    s_loader_recurselist->push_back(s);
    return 0;
}

void loader_collapserecurse(void)
{
    // Pops the name pushed by the last successful loader_checkrecurse; an empty or absent list is
    // left alone.
    if (s_loader_recurselist && !s_loader_recurselist->empty()) s_loader_recurselist->pop_back();
}

/* ---- the dispatcher ---- */

void *lowload_type(const char *name, short path, uint32_t type, long argc, t_atom *argv, long openother)
{
    // The type picks the route: T_JSON, or T_TEXT with a JSON suffix, loads as a patcher
    // dictionary; T_TEXT ending in ".xml" asks the "nox" object to show it, then reads it as text;
    // other T_TEXT, T_NOXB and T_LUXX read through a binbuf. Any other type returns null before
    // any flag changes.
    char suffix[512];
    suffix[0] = 0;
    fileformat_suffix(orempty(name), suffix);
    bool json = false, xml = false, editor = false;
    if (type == T_JSON) {
        json = true;
    } else if (type == T_TEXT) {
        if (suffix[0] && fileformat_suffixtotype(suffix) == T_JSON) {
            json = true;
        } else if (!strncasecmp(suffix, ".xml", 4)) {
            xml = true;
            char full[MAX_PATH_CHARS];
            t_object *nox = nox_object();
            // path_toabsolutesystempath answers 0 when it made the full path.
            if (nox && !path_toabsolutesystempath(path, name, full)) {
                t_atom a;
                atom_setsym(&a, gensym(full));
                object_method_typed(nox, gensym("showdoc"), 1, &a, nullptr);
            }
        } else {
            editor = true;
        }
    } else if (type == T_NOXB || type == T_LUXX) {
        editor = true;
    } else {
        return nullptr;
    }
    // Checked before lowload_preload, so a refused load changes no load flags and pops nothing.
    if (loader_checkrecurse(name)) return nullptr;
    bool outermost = lowload_preload(path);
    void *result = nullptr;
    long format = 0;
    t_binbuf *buffer = nullptr;
    if (json) {
        result = jpatcher_load_namespace(name, path, argc, argv, gensym("box"));
    } else {
        buffer = binbuf_new();
        long isnew = 0;
        bool fail = !buffer;
        bool fast = false;
        // bf_newformat decides the T_NOXB route: a nonzero answer fails the load; a file in the
        // new format is fast loaded (format 2) and never read into the buffer.
        if (!fail && type == T_NOXB) {
            if (bf_newformat(name, path, &isnew))
                fail = true;
            else if (isnew) {
                fast = true;
                result = bf_fastload(name, path, 1, argc, argv);
                format = 2;
            }
        }
        if (!fail && !fast) {
            long prev = 0;
            // The old-read-atom setting is turned on only for the read and the previous value put
            // back after.
            if (!s_loader_disablesetoldreadatom) prev = cmdlex_setoldreadatom(1);
            long rerr = binbuf_read(buffer, name, path, type == T_NOXB);
            if (!s_loader_disablesetoldreadatom) cmdlex_setoldreadatom(prev);
            if (!rerr) {
                // A buffer that is not a loadable patcher gives no result; with openother it goes
                // to the editor hooks, a binary as the buffer itself, text by name and path.
                if (!binbuf_chkload(buffer)) {
                    if (openother && editor && !xml) {
                        if (type == T_NOXB) {
                            if (s_hooks.jed_binbuf) s_hooks.jed_binbuf(buffer, name);
                        } else if (s_hooks.jed_openfile) {
                            s_hooks.jed_openfile(name, path);
                        }
                    }
                } else if (!patcher_refusenesting(binbuf_patchernesting(buffer), orempty(name))) {
                    // Cleared just before evaluation so the check below sees only what this
                    // evaluation sets.
                    g_nox_memislow = 0;
                    result = binbuf_loadeval(buffer, argc, argv, nullptr);
                    format = type == T_NOXB ? 1 : 0;
                }
            }
        }
    }
    // A result made while memory ran low is freed and null returned; the message shows only when
    // the flag is 1.
    if (g_nox_memislow && result) {
        if (g_nox_memislow == 1) error(str_trformat("%s: can't load, out of memory"), orempty(name));
        object_free(result);
        result = nullptr;
    } else {
        send_filename(result, name, path, format);
    }
    // Runs on every route past the recursion check: the buffer is freed, the name pushed by
    // loader_checkrecurse popped and the load ended.
    if (buffer) object_free(buffer);
    loader_collapserecurse();
    lowload_postload(result, outermost);
    return result;
}

void *lowload(const char *name, short path, long argc, t_atom *argv, long openother)
{
    uint32_t type = 0;
    // The file's type comes from getfiletype; a type lowload_type does not handle gives null.
    getfiletype(name, path, &type);
    return lowload_type(name, path, type, argc, argv, openother);
}

void *intload_type(const char *name, short path, uint32_t type, t_symbol *, long argc, t_atom *argv,
                   long openother)
{
    // No load starts while memory is low.
    if (g_nox_memislow) return nullptr;
    t_atom padded[10];
    // The caller's arguments become the ten-atom padded vector, taking one load-counter value.
    argpad(argc, argv, padded);
    return lowload_type(name, path, type, 10, padded, openother);
}

void *intload(const char *name, short path, t_symbol *classname, long argc, t_atom *argv, long openother)
{
    uint32_t types[TYPELIST_MAX];
    short n = 0;
    typelist_for(TYPELIST_PATCHERS, types, &n);
    // info starts zeroed; if no type is filled in, lowload_type gets 0 and returns null.
    t_fileinfo info = {};
    path_extendedfileinfo(name, path, &info, types, n, 1);
    return intload_type(name, path, info.type, classname, argc, argv, openother);
}

void *primload_type(const char *name, short path, uint32_t type)
{
    path_setdefault(path, 0);
    t_atom args[10];
    // Top-level loads get the symbols "#0" to "#9" as arguments instead of a padded vector.
    crosshatch(args);
    g_nox_no_unlock = path > 0;
    void *r = lowload_type(name, path, type, 10, args, 0);
    g_nox_no_unlock = 0;
    return r;
}

void *primload(const char *name, short path)
{
    uint32_t type = 0;
    path_getnoxfiletype(name, path, &type);
    return primload_type(name, path, type);
}

// While the file loads, the symbol "//" is bound to the "nox" object; its old binding returns
// afterwards, load or not. Returns 1 and brings the result to the front only when something
// loaded.
long startupfile(const char *name, short path, uint32_t type)
{
    t_symbol *slashes = gensym("//");
    t_object *previous = slashes->thing;
    slashes->thing = nox_object();
    void *r = primload_type(name, path, type);
    slashes->thing = previous;
    if (!r) return 0;
    send_plain(r, "front");
    return 1;
}

void *fileload_extended(const char *name, short path, uint32_t type, long argc, t_atom *argv, t_noxerr *err)
{
    // Names over 511 characters are cut off to fit the copy.
    char copy[512];
    strncpy(copy, orempty(name), sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = 0;
    path_setdefault(path, 0);
    g_nox_no_unlock = path > 0;
    // The type is taken as given, else from the nox file type, else from getfiletype.
    if (!type) path_getnoxfiletype(copy, path, &type);
    // The message-text types do not cover JSON patchers: ask for the file's own type then.
    if (!type) getfiletype(copy, path, &type);
    loader_startrecursecheck();
    void *r = lowload_type(copy, path, type, argc, argv, 1);
    g_nox_no_unlock = 0;
    // err is set to 0 whatever the load gives; the result shows success.
    if (err) *err = 0;
    return r;
}

void *fileload_unique(const char *name, short path, uint32_t type, long unique)
{
    // With unique set, a top-level window already open for the file is returned instead of a
    // second load.
    if (unique) {
        t_object *p = loader_findtoplevelwindow(name, path);
        if (p) return p;
    }
    t_atom args[10];
    crosshatch(args);
    t_noxerr err = 0;
    return fileload_extended(name, path, type, 10, args, &err);
}

void *fileload_type(const char *name, short path, uint32_t type) { return fileload_unique(name, path, type, 0); }

void *fileload(const char *name, short path) { return fileload_unique(name, path, 0, 0); }

void *stringload_unique(const char *name, long unique)
{
    // The name is looked up among patcher types in the search path; not found gives an error and
    // null, found loads it and makes it visible.
    char copy[2048];
    strncpy(copy, orempty(name), sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = 0;
    uint32_t types[TYPELIST_MAX];
    short n = 0;
    typelist_for(TYPELIST_PATCHERS, types, &n);
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(copy, &path, &type, types, n)) {
        error(str_trformat("%s: can't find file"), orempty(name));
        return nullptr;
    }
    void *r = fileload_unique(copy, path, type, unique);
    send_plain(r, "vis");
    return r;
}

void *stringload(const char *name) { return stringload_unique(name, 0); }

void *stringload_path_unique(const char *name, short path, long unique)
{
    // The type is left 0 for fileload_extended to resolve.
    void *r = fileload_unique(name, path, 0, unique);
    send_plain(r, "vis");
    return r;
}

void *nameload_unique_internal(const char *name, short path, uint32_t type, long argc, t_atom *argv, long show,
                               long unique, t_noxerr *err)
{
    // A null err points at a local, so each route can set it.
    t_noxerr dummy = 0;
    if (!err) err = &dummy;
    if (unique) {
        t_object *p = loader_findtoplevelwindow(name, path);
        if (p) {
            if (show) send_plain(p, "front");
            *err = 0;
            return p;
        }
    }
    // Patcher types load with padded arguments and without opening an editor; when shown, a file
    // with the suffix ".noxhelp" (any case) is marked as a help file before it is made visible.
    if (type == T_JSON || type == T_TEXT || type == T_NOXB) {
        loader_startrecursecheck();
        void *r = intload_type(name, path, type, nullptr, argc, argv, 0);
        if (r && show) {
            char suffix[512];
            suffix[0] = 0;
            fileformat_suffix(orempty(name), suffix);
            if (!strcasecmp(suffix, ".noxhelp")) object_attr_setlong(r, gensym("ishelpfile"), 1);
            send_plain(r, "vis");
        }
        *err = r ? 0 : -1;
        return r;
    }
    if (type == T_NOXC || type == T_KZC) {
        // A collective opens through its hook; err tells whether it opened, but null is returned
        // either way.
        void *c = s_hooks.xpcoll_open ? s_hooks.xpcoll_open(name, path, type, 1, argc, argv) : nullptr;
        *err = c ? 0 : -1;
        return nullptr;
    }
    *err = -1;
    return nullptr;
}

void *nameload_unique(const char *name, long argc, t_atom *argv, long show, long unique, t_noxerr *err)
{
    char copy[2048];
    strncpy(copy, orempty(name), sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = 0;
    uint32_t types[TYPELIST_MAX];
    short n = 0;
    typelist_for(TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, types, &n);
    short path = 0;
    uint32_t type = 0;
    // A name not found among patcher and collective types gives err -1 and null.
    if (locatefile_extended(copy, &path, &type, types, n)) {
        if (err) *err = -1;
        return nullptr;
    }
    return nameload_unique_internal(copy, path, type, argc, argv, show, unique, err);
}

void *nameload(const char *name, long argc, t_atom *argv, long show, t_noxerr *err)
{
    return nameload_unique(name, argc, argv, show, 0, err);
}

// Answers 1 when the dropped file's type was handled, even when a patcher then fails to load, and
// 0 when its info can't be read or its type is not one of these.
long dropload(const char *name, short path)
{
    uint32_t types[TYPELIST_MAX];
    short n = 0;
    typelist_for(TYPELIST_PATCHERS | TYPELIST_EXTERNALS | TYPELIST_COLLECTIVES, types, &n);
    t_fileinfo info = {};
    if (path_extendedfileinfo(name, path, &info, types, n, 1)) return 0;
    uint32_t type = info.type;
    if (type == T_NOXC || type == T_KZC) {
        path_setdefault(path, 0);
        t_atom args[10];
        crosshatch(args);
        if (s_hooks.xpcoll_open) s_hooks.xpcoll_open(name, path, type, 1, 10, args);
        if (s_hooks.recent_add) s_hooks.recent_add(name, path, type, 0);
        return 1;
    }
    if (type == T_INOX || type == T_KZ64) {
        // Loads the class without opening anything and without a recent-files entry.
        t_symbol *classname = nullptr;
        // The class name is looked up from the file name before the class is loaded.
        nametab_objectname(gensym(name), &classname);
        external_load(name, path, classname);
        return 1;
    }
    if (type == T_JSON || type == T_TEXT || type == T_NOXB) {
        void *r = fileload_unique(name, path, type, 0);
        if (r) {
            send_plain(r, "vis");
            if (s_hooks.recent_add) s_hooks.recent_add(name, path, type, 0);
        } else if (s_hooks.opened_load) {
            s_hooks.opened_load(name, path, type);
        }
        return 1;
    }
    if (type == T_MPRJ) {
        if (s_hooks.project_load) s_hooks.project_load(name, path);
        if (s_hooks.recent_add) s_hooks.recent_add(name, path, type, 0);
        return 1;
    }
    if (type == T_MZIP) {
        if (s_hooks.project_unpack) s_hooks.project_unpack(name, path);
        return 1;
    }
    if (s_hooks.opened_load) s_hooks.opened_load(name, path, type);
    return 0;
}

void menuload(void)
{
    uint32_t types[TYPELIST_MAX];
    short n = 0;
    typelist_for(TYPELIST_PATCHERS | TYPELIST_COLLECTIVES, types, &n);
    char name[MAX_PATH_CHARS];
    name[0] = 0;
    short path = 0;
    uint32_t type = 0;
    // Set before the dialog opens; a nonzero answer from open_dialog ends the call with nothing
    // loaded.
    dialog_setkey(NOX_FOURCC('m', 'o', 'p', 'n'));
    if (open_dialog(name, &path, &type, types, n)) return;
    t_fileinfo info = {};
    path_extendedfileinfo(name, path, &info, types, n, 1);
    // Projects and collectives go by the dialog's type; the patcher load and the recent-files
    // entry use the type from path_extendedfileinfo.
    if (type == T_MPRJ) {
        if (s_hooks.project_load) s_hooks.project_load(name, path);
    } else if (type == T_MZIP) {
        if (s_hooks.project_unpack) s_hooks.project_unpack(name, path);
    } else if (type == T_NOXC || type == T_KZC) {
        if (s_hooks.xpcoll_open) s_hooks.xpcoll_open(name, path, type, 1, 0, nullptr);
    } else {
        send_plain(fileload_unique(name, path, info.type, 0), "vis");
    }
    if (s_hooks.recent_add) s_hooks.recent_add(name, path, info.type, 0);
}

void *memload_type(t_handle h, long size, const char *name, uint32_t type, long argc, t_atom *argv)
{
    void *r = nullptr;
    // Neither type starts a load scope: no loadbang queue clearing or firing happens here. The
    // result is told path 0 and format 1.
    if (type == T_TEXT) {
        t_binbuf *buffer = binbuf_new();
        if (!buffer) return nullptr;
        // With no handle, or text that can't be read into the buffer, the buffer is freed and null
        // returned.
        if (!h || binbuf_text(buffer, h, size)) {
            object_free(buffer);
            return nullptr;
        }
        r = binbuf_binload(orempty(name), buffer, argc, argv); // frees the buffer
    } else if (type == T_NOXB) {
        g_nox_hidethisobject = 0;
        r = bf_singlefast(h, size, argc, argv);
    } else {
        return nullptr;
    }
    send_filename(r, name, 0, 1);
    return r;
}

void *memload(t_handle h, long size, long argc, t_atom *argv)
{
    // A load scope of its own: unlike lowload_postload it ignores the suspension count and ends by
    // running the queued loadbangs with loadbang_dequeue.
    bool outermost = !g_loader_inlowload;
    if (outermost) {
        loadbang_clearqueue();
        g_loader_inlowload = 1;
    }
    void *r = bf_singlefast(h, size, argc, argv);
    if (outermost) {
        g_loader_inlowload = 0;
        loadbang_dequeue();
    }
    return r;
}

/* ---- loadbang control ---- */

long loadbang_suspend(void)
{
    // Only the first suspension clears the queue; the new count is returned.
    if (s_loader_suspendcount == 0) loadbang_clearqueue();
    return ++s_loader_suspendcount;
}

void loadbang_resume(void)
{
    // Extra resumes are ignored; the last one runs the queue unless a load is running, whose end
    // then handles it.
    if (s_loader_suspendcount <= 0) return;
    if (--s_loader_suspendcount == 0 && !g_loader_inlowload) loadbang_dequeue();
}

/* ---- settings ---- */

void loader_setpath(uint32_t type, short path)
{
    // Stored for loader_getpath; nothing else here reads them.
    s_loader_usetype = type;
    s_loader_usepath = path;
}

void loader_getpath(uint32_t *type, short *path)
{
    if (type) *type = s_loader_usetype;
    if (path) *path = s_loader_usepath;
}

long loader_setdisablesetoldreadatom(long flag)
{
    // The previous flag is returned so the caller can put it back.
    long previous = s_loader_disablesetoldreadatom;
    s_loader_disablesetoldreadatom = flag;
    return previous;
}

t_object *loader_findtoplevelwindow(const char *name, short path)
{
    char full[2048];
    // A negative path id is turned into a full path name, and a failure gives null; any other id
    // uses the name as it is. Without a findwindow hook nothing is found.
    if (path < 0) {
        char buf[MAX_PATH_CHARS];
        if (path_topathname(path, name, buf)) return nullptr;
        snprintf(full, sizeof(full), "%s", buf);
    } else {
        strncpy(full, orempty(name), sizeof(full) - 1);
    }
    full[sizeof(full) - 1] = 0;
    return s_hooks.findwindow ? s_hooks.findwindow(full) : nullptr;
}

void loader_sethooks(const t_loader_hooks *hooks)
{
    // The hooks are copied in; null resets every hook to none.
    if (hooks)
        s_hooks = *hooks;
    else
        s_hooks = t_loader_hooks{};
}

void loader_gethooks(t_loader_hooks *hooks)
{
    // A null destination is ignored.
    if (hooks)
        *hooks = s_hooks;
}
