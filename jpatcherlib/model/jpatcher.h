/* The patcher document: the record of class "jpatcher", its creation, freeing, id, dirty state,
 * attributes, the patcher level of its dictionary form, its view notification channels and its
 * box ids, names and monikers. C-compatible. */
#ifndef NOX_MODEL_JPATCHER_H
#define NOX_MODEL_JPATCHER_H

#include "core/graphics/jgraphics_types.h"
#include "core/kernel/kernel_types.h"
#include "jpatcherlib/model/jbox.h"

NOX_EXTERN_C_BEGIN

struct _linklist;
struct _hashtab;
struct _dictionary;
struct _noxclass;
struct _jpatcher_boxids;

/* The font given by a legacy "window setfont" message. */
typedef struct _jpatcher_fontstate {
    t_symbol *fontname;
    short fontnum;
    double fontsize;
    t_atom_long reserved;
} t_jpatcher_fontstate;

/* jpatcher: the patcher record. The obex slot follows the header. */
typedef struct _jpatcher {
    t_object p_ob;
    struct _hashtab *p_obex;
    struct _linklist *p_boxes;        /* back-most first */
    struct _linklist *p_lines;
    struct _linklist *p_views;
    t_object *p_box;
    t_atom_long p_loadbangserial;
    t_object *p_nextloadbang;
    t_rect p_defrect;
    t_symbol *p_title;
    t_symbol *p_name;
    t_symbol *p_filename;
    t_atom_long p_vol;
    t_atom_long p_nextobjid;
    t_jrgba p_bgcolor;
    t_object *p_controller;
    t_object *p_redrawqueue;
    struct _hashtab *p_nametable;
    struct _dictionary *p_namechangelog;
    struct _linklist *p_newobjectlog;
    t_object *p_creatorpatcher;
    t_object *p_creatorbox;
    t_object *p_newestobject;
    t_jpatcher_fontstate *p_fontstate;
    t_object *p_newestline;
    t_atom_long p_hiddenmode;
    t_atom_long p_linecount;
    double p_pasteoffset[2];
    t_object *p_vismessages;
    char p_freeing;
    char p_locked;
    char p_noedit;
    char p_abstraction;
    char p_cansave;
    char p_bglocked;
    char p_compiled;
    char p_freed;
    t_object *p_assoc;
    double p_gridsize[2];
    double p_boxscale;
    double p_fontscale;
    double p_inlettargetwidth;
    double p_inletscaleratio;
    double p_iocornersize;
    t_jrgba p_locked_iocolor;
    t_jrgba p_unlocked_iocolor;
    t_jboxdrawparams p_drawparams;
    int32_t p_boxanimatetime;
    char p_presentation;
    char p_freebangdone;
    char p_windowexec[2];
    char p_enablehscroll;
    char p_enablevscroll;
    char p_openinpresentation;
    char p_toolbarvisible;
    t_symbol *p_toolbarid;
    t_symbol *p_default_fontname;
    double p_default_fontsize;
    int32_t p_default_fontface;
    t_symbol *p_globalpatchername;
    t_symbol *p_patcherid;
    t_object *p_collective;
    struct _linklist *p_pvars;
    t_symbol *p_defaultfocusbox;
    t_jrgba p_editing_bgcolor;
    t_jrgba p_default_plcolor;
    char p_allowmod;
    char p_dragging;
    char p_gridonopen;
    char p_gridsnaponopen;
    char p_imprint;
    char p_importing;
    char p_fromlegacyargs;
    char p_savingdefault;
    char p_visited;
    char p_save_frozen_text;
    char p_bulkupdate;
    char p_outletsdisabled;           /* the kernel's outlets-disabled byte for this patcher */
    double p_inletinset;
    t_jrgba p_default_sigplcolor;
    t_jrgba p_default_matrixplcolor;
    t_symbol *p_sourcefilename;
    struct _linklist *p_obtrusiveerrors;
    t_object *p_savingview;
    t_jrgba p_edit_framecolor;
    t_rect p_openrect;
    struct _linklist *p_boxlisteners;
    t_atom_long p_fileversion;
    t_atom_long p_tempmark;
    t_object *p_dspchain;
    struct _linklist *p_dependencies;
    t_object *p_dependencylist;
    double p_zoomfactor;
    double p_devicewidth;
    double p_deviceheight;
    t_object *p_filewatcher;
    t_atom_long p_savedserial;
    t_symbol *p_classnamespace;
    struct _linklist *p_tabs;
    char p_showrootpatcherontab;
    char p_showontab;                 /* kept until tab records exist */
    void *p_tab;
    t_object *p_mixerownerqueue;
    char p_lockededit;
    char p_statusbarvisible;
    char p_displayflag;               /* display constants, read by no model operation */
    t_atom_long p_displaylong;
    double p_displayvalues[11];
    t_object *p_project;
    char p_ownsproject;
    char p_showcpuusage;
    t_symbol *p_savetoolbarid;
    t_symbol *p_readonlytoolbarid;
    t_symbol *p_description;
    t_symbol *p_digest;
    t_symbol *p_tags;
    t_object *p_saver;
    short p_savepath;
    char p_ishelpfile;
    t_atom_long p_tempoverflow;       /* marking frames refused for depth, still to be popped */
    struct _jpatcher_boxids *p_boxids; /* box id -> box, beside the box list (jpatcher_boxids.cpp) */
    t_atom_long p_tempused;           /* every mark bit a box of the patcher may carry (a box's bits
                                         are set only through the patcher's marking functions);
                                         clearing a bit no box carries walks no box */
} t_jpatcher;

/* Library start-up. */
void jpatcher_syms_init(void);
void jpatcher_initclass(void);
struct _noxclass *jpatcher_class(void);
void jpatcher_registerfileformats(void);

/* Creation, freeing, identity. */
void *jpatcher_new(t_symbol *s, long argc, t_atom *argv);
void jpatcher_free(t_jpatcher *x);
void jpatcher_initdefaults(t_jpatcher *x);
void jpatcher_pop(t_jpatcher *x, long show);
t_symbol *jpatcher_newpatcherid(void);
t_symbol *jpatcher_getpatcherid(t_jpatcher *x);
t_jpatcher *jpatcher_frompatcherid(t_symbol *id);
long jpatcher_is_patcher(void *x);
void jpatcher_linkbox(t_jpatcher *x, t_jbox *b);
void jpatcher_unlinkbox(t_jpatcher *x, t_jbox *b);
void jpatcher_linkline(t_jpatcher *x, t_object *line);
void jpatcher_unlinkline(t_jpatcher *x, t_object *line);
void jpatcher_linkview(t_jpatcher *x, t_object *view);
void jpatcher_unlinkview(t_jpatcher *x, t_object *view);
t_jpatcher *jpatcher_getparentpatcher(t_jpatcher *x);
t_symbol *jpatcher_getparentclass(t_jpatcher *x);
t_jpatcher *jpatcher_gettoppatcher(t_jpatcher *x);
t_symbol *jpatcher_getnoxclass(t_object *x);
long jpatcher_getdirty(t_jpatcher *x);
void jpatcher_updatedirty(t_jpatcher *x);
void jpatcher_setabstraction(t_jpatcher *x, long flag);
void jpatcher_setobexprototype(struct _hashtab *table);
/* A new empty patcher named "Untitled%d", sent "vis"; null when it cannot be made. */
t_jpatcher *jpatcher_newdefault(void);
/* At quit: frees the global patcher name table. */
void jpatcher_quittask(void);

/* Attributes (direct accessors). */
long jpatcher_getcount(t_jpatcher *x);
long jpatcher_getfgcount(t_jpatcher *x);
long jpatcher_getbgcount(t_jpatcher *x);
long jpatcher_getnumviews(t_jpatcher *x);
long jpatcher_getpresentation(t_jpatcher *x);
void jpatcher_setpresentation(t_jpatcher *x, long on);
double jpatcher_getzoomfactor(t_jpatcher *x);
void jpatcher_setzoomfactor(t_jpatcher *x, double z);
void jpatcher_getrect(t_jpatcher *x, t_rect *r);
void jpatcher_setrect(t_jpatcher *x, const t_rect *r);
void jpatcher_setbgcolor(t_jpatcher *x, const t_jrgba *c);
void jpatcher_get_boguscolor(t_jrgba *c);
t_symbol *jpatcher_get_windowtitle(t_jpatcher *x, long *fromtitle);
t_symbol *jpatcher_get_default_fontname(t_jpatcher *x);
double jpatcher_get_default_fontsize(t_jpatcher *x);
long jpatcher_get_default_fontface(t_jpatcher *x);
long jpatcher_get_imprint(t_jpatcher *x);
void jpatcher_setdefaultgridsize(double x, double y);
void jpatcher_getdefaultgridsize(double *x, double *y);
t_noxerr jpatcher_getdefaultcolor(t_jpatcher *x, t_symbol *attrname, t_jrgba *c);
t_symbol *jpatcher_uniqueglobalpatchername(t_jpatcher *x, t_symbol *name);

/* Dictionary form. */
t_noxerr jpatcher_fromdictionary(t_jpatcher *x, struct _dictionary *d);
t_noxerr jpatcher_appendtodictionary(t_jpatcher *x, struct _dictionary *d);
t_noxerr jpatcher_appendappversiontodictionary(struct _dictionary *d);

/* Notification channels. */
void jpatcher_patchernotify(t_jpatcher *x, t_symbol *s);
void jpatcher_boxnotify(t_jpatcher *x, t_jbox *b, t_symbol *s);
void jpatcher_linenotify(t_jpatcher *x, t_object *line, t_symbol *s);
void jpatcher_redraw(t_jpatcher *x);
void jpatcher_redrawqfn(t_jpatcher *x);
void jpatcher_updatelines(t_jpatcher *x);
/* Cords of a moved box refreshed: numbers, fan-out order (inlet end moved), straight ends. */
void jpatcher_updateconnectedlines(t_jpatcher *x, t_jbox *b);
/* Between begin and finish a moved box is only marked; the finish refreshes each cord with a
 * marked end once. */
void jpatcher_beginbulkupdate(t_jpatcher *x);
void jpatcher_finishbulkupdate(t_jpatcher *x);
void jpatcher_notifybegintransaction(t_jpatcher *x, t_object *o);
void jpatcher_notifyendtransaction(t_jpatcher *x, t_object *o);
typedef void (*t_jpatcher_applyfn)(void *item, void *a, void *b, void *c);
void jpatcher_applytoboxes(t_jpatcher *x, t_jpatcher_applyfn fn, void *a, void *b, void *c);
void jpatcher_applytolines(t_jpatcher *x, t_jpatcher_applyfn fn, void *a, void *b, void *c);
long jpatcher_hasvisibleview(t_jpatcher *x);

/* Box ids, names and lookup. */
t_symbol *jpatcher_newobjid(t_jpatcher *x);
t_jbox *jpatcher_getboxfromid(t_jpatcher *x, t_symbol *id);
long jpatcher_findboxfromid(void *box, void *id);
t_noxerr jpatcher_beginlognamechanges(t_jpatcher *x);
t_noxerr jpatcher_endlognamechanges(t_jpatcher *x);
t_noxerr jpatcher_appendnamechange(t_jpatcher *x, t_symbol *oldname, t_symbol *newname);
t_symbol *jpatcher_getnamechange(t_jpatcher *x, t_symbol *name);
struct _dictionary *jpatcher_monikerforobject(t_jpatcher *x, t_object *o);
t_object *jpatcher_objectformoniker(t_jpatcher *x, t_object *thing);
t_object *jpatcher_boxfromatom(t_jpatcher *x, t_atom *a);
t_jbox *jpatcher_getjboxfromobj(void *ignored, t_object *o);
// Moves a box just made by the patcher's paste offset (nothing when the offset is 0 0).
void jpatcher_offsetobject(t_jpatcher *x, t_object *box);
t_jbox *jpatcher_getfirstobject(t_jpatcher *x);
t_jbox *jpatcher_getnthobject(t_jpatcher *x, long n);
t_jbox *jpatcher_getlastobject(t_jpatcher *x);
t_object *jpatcher_getfirstline(t_jpatcher *x);
t_noxerr jpatcher_getboxes(t_jpatcher *x, long *count, t_atom **atoms);
t_noxerr jpatcher_atomrealloc(long count, long *ac, t_atom **av);
long jpatcher_findbox(void *box, void *object);
long jpatcher_findnamedpatcher(void *patcher, void *name);
long jpatcher_findnamedextern(void *object, void *classname);
t_jbox *jpatcher_getnamedbox(t_jpatcher *x, t_symbol *name);
void jpatcher_getboxnames(t_jpatcher *x, long *count, t_symbol ***names);
t_symbol *jpatcher_uniqueboxname(t_jpatcher *x, t_symbol *name);
void jpatcher_forceboxname(t_jpatcher *x, t_jbox *b, t_symbol *name);
void jpatcher_deleteboxname(void *ignored, t_jbox *b);
void jpatcher_objectname(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);

/* Making boxes (the patcher's "newobject", the legacy kinds, placeholders, the class factory,
 * overridden prototypes and the new-object log). */
t_noxerr jpatcher_newobject(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv, t_atom *rv);
t_object *jpatcher_newinstance(t_jpatcher *x, t_symbol *kind, long argc, t_atom *argv);
t_object *jpatcher_makejuibogus(t_jpatcher *x, t_symbol *classname, struct _dictionary *boxdict);
typedef void *(*t_jpatcher_factoryfn)(t_symbol *name_space, t_symbol *classname, long argc, t_atom *argv,
                                      t_symbol *name_space_again);
t_object *jpatcher_getclassfactory(t_jpatcher *x);
t_object *jpatcher_classfactory_new(t_symbol *namespace_sym, t_jpatcher_factoryfn fn);
void jpatcher_classfactory_initclass(void);
void *jpatcher_classfactory_anything(void *f, t_symbol *s, long argc, t_atom *argv);
struct _dictionary *jpatcher_getoverriddenprototype(t_jpatcher *x, t_symbol **classname);
t_noxerr jpatcher_beginlognewobjects(t_jpatcher *x);
t_noxerr jpatcher_endlognewobjects(t_jpatcher *x);
void jpatcher_appendnewobject(t_jpatcher *x, t_object *box);
t_noxerr jpatcher_getnewobjects(t_jpatcher *x, long *count, t_atom **atoms);
long jpatcher_getnewobjectssize(t_jpatcher *x);

/* The marking frame: each nested marking owns one bit of `tempmark`. */
void jpatcher_box_pushtemp(t_jpatcher *x);
void jpatcher_box_poptemp(t_jpatcher *x);
void jpatcher_box_cleartemp(t_jpatcher *x);
void jpatcher_box_marktemp(t_jpatcher *x, long count, t_atom *atoms);
long jpatcher_box_checktemp(t_jpatcher *x, t_jbox *b);
void jpatcher_box_settemp(t_jpatcher *x, t_jbox *b, long flag);
void jbox_cleartemp(t_jbox *b, t_jpatcher *x);
/* Adds 1 to *count when the box carries the current bit. */
void jbox_counttemp(t_jbox *b, t_jpatcher *x, long *count);
void jpatcher_patchline_cleartemp(t_jpatcher *x);
void jpatcher_patchline_marktemp(t_jpatcher *x, long count, t_atom *atoms);
void jpatchline_cleartemp(t_object *line);
long jpatchline_checktemp(t_object *line);
/* Adds 1 to *count when the cord is marked. */
void jpatchline_counttemp(t_object *line, long *count);

/* Boxes and cords in the dictionary form. */
void jpatcher_pastefromdictionary(t_jpatcher *x, struct _dictionary *d);
void jpatcher_doappendboxestodictionary(t_jpatcher *x, struct _dictionary *d, long marked);
void jpatcher_doappendlinestodictionary(t_jpatcher *x, struct _dictionary *d, long marked);
void jpatcher_appendboxestodictionary(t_jpatcher *x, struct _dictionary *d, long count, t_atom *atoms);
void jpatcher_appendlinestodictionary(t_jpatcher *x, struct _dictionary *d, long count, t_atom *atoms);
t_noxerr jpatcher_linestodictionaries(t_jpatcher *x, long count, t_atom *atoms, t_atom **out);
t_noxerr jpatcher_sortdictionary(struct _dictionary *d);
t_noxerr jpatcher_replace(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);

/* Patcher utilities. */
struct _binbuf;
long ispatcher(t_object *x);
long isbpatcher(t_object *x);
long isnewex(t_object *x);
long newex_knows(t_object *box, t_symbol *selector);
t_noxerr patcher_boxname(t_object *patcher, t_object *box, t_symbol **name);
t_object *object_subpatcher(t_object *o, long *index, void *arg);
void patcher_eachdo(method fn, void *arg);
void patcher_cleareachdo(t_object *o);
void helpstring(void);
/* The "#N" maker's "vpatcher": the patcher waiting under "#PO" (unbound), else a new one. */
void *vpatcher_new(t_atom_long left, t_atom_long top, t_atom_long right, t_atom_long bottom);
/* Installs vpatcher_new as the "#N" maker's "vpatcher" (the model's start-up). */
void jpatcher_install_vpatcher(void);
/* Evaluates legacy patcher text into the patcher; with `into`, the text's own "#N vpatcher"
 * answers this patcher. */
t_noxerr jpatcher_pastefrombinbuf(t_jpatcher *x, struct _binbuf *b, long into);
void jpatcher_registerinternals(struct _noxclass *c);

/* Patcher domain information: what a domain's patchers are saved as, kept process-wide under
 * the domain's key. Records live for the whole process (the class has no free function). */
typedef struct _patcherdomain_info {
    t_object pdi_ob;
    void *pdi_data;
    t_symbol *pdi_key;
    t_symbol *pdi_extension; // default file extension
    uint32_t pdi_filetype;   // four-character file type, 0 when the type name names none
} t_patcherdomain_info;
void patcherdomain_info_initclass(void);
t_patcherdomain_info *patcherdomain_info_new(t_symbol *key, t_symbol *type_name, void *data);

/* Defaults scoped by patcher (null: the global entry). patcher_getdefault copies as many atoms as
 * were stored (external objects' form); patcher_getdefault_sized copies at most `room`. */
void patcher_initdefault(void);
t_noxerr patcher_setdefault(t_object *patcher, t_symbol *key, long argc, t_atom *argv);
t_noxerr patcher_getdefault(t_object *patcher, t_symbol *key, long *argc, t_atom *argv);
t_noxerr patcher_getdefault_sized(t_object *patcher, t_symbol *key, long room, long *argc, t_atom *argv);
t_noxerr patcher_removedefault(t_object *patcher, t_symbol *key);

/* The explicit dependency list (name and four-character type; type 0 in a probe matches any). */
t_noxerr jpatcher_adddependency(t_jpatcher *x, t_symbol *name, uint32_t type);
t_noxerr jpatcher_removedependency(t_jpatcher *x, t_symbol *name, uint32_t type);
t_noxerr jpatcher_removedependencyat(t_jpatcher *x, long index);
long jpatcher_getdependencyindex(t_jpatcher *x, t_symbol *name, uint32_t type);
t_noxerr jpatcher_getdependencyat(t_jpatcher *x, long index, t_symbol **name, uint32_t *type);
t_noxerr jpatcher_setdependencyat(t_jpatcher *x, long index, t_symbol *name, uint32_t type);
long jpatcher_getnumdependencies(t_jpatcher *x);
void jpatcher_cleardependencies(t_jpatcher *x);
void *jpatcher_updatedependencies(t_jpatcher *x);
void jpatcher_restoredependencies(t_jpatcher *x, struct _dictionary *d);
void jpatcher_savedependencies(t_jpatcher *x, struct _dictionary *d);
/* The computed list ("dependencylist", made by name on first use, refreshed when the patcher is
 * dirty); null without that class. */
t_object *jpatcher_getdependencylist(t_jpatcher *x);
void jpatcher_cleardependencylist(t_jpatcher *x);
/* The match of list searches: (entry, probe) name equal, probe type 0 or equal. */
long jpatcher_finddependency(void *entry, void *probe);
/* "dependency": add, addfolder, remove, removeat, clear (undoable), dump, dumpall,
 * cleardependencylist, build. */
void jpatcher_dependency(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
void *jpatcher_resolveconflicts(t_jpatcher *x);
/* Appends "dependency_cache" (an empty array when nothing is listed). */
t_noxerr jpatcher_doappenddependencycachetodictionary(t_jpatcher *x, struct _dictionary *d, long filtered);
/* Writing collectives for "dependency build" (the collectives layer sets them); without them a
 * build posts an error. */
typedef struct _jpatcher_collectivehooks {
    t_noxerr (*beginwrite)(const char *name, short path, t_object **collective);
    void (*endwrite)(t_object *collective);
} t_jpatcher_collectivehooks;
void jpatcher_setcollectivehooks(const t_jpatcher_collectivehooks *hooks);

/* Hooks other layers set at start-up. Null: the service is missing and skipped. */
typedef struct _jpatcher_hooks {
    /* The font layer: the height-to-character-height ratio of a font (0: no font made). */
    double (*font_heightratio)(t_symbol *fontname, long italic, long bold, double size);
    /* The view layer: makes a patcher show itself in a window. */
    void (*show)(t_jpatcher *x);
    /* The clue table: the text of a class's element, or null. */
    const char *(*cluetext)(const char *classname, const char *element);
} t_jpatcher_hooks;
void jpatcher_sethooks(const t_jpatcher_hooks *hooks);

/* The named-value objects' entry points, installed by the built-in objects: connect a pvar to,
 * or disconnect it from, the box of a scripting name. Null: nothing is called. */
typedef struct _jpatcher_pvarhooks {
    void (*connectsym)(t_object *pvar, t_symbol *name);
    void (*disconnectsym)(t_object *pvar, t_symbol *name);
} t_jpatcher_pvarhooks;
void jpatcher_setpvarhooks(const t_jpatcher_pvarhooks *hooks);

/* ---- views and windows ---- */
/* The view flags of jpatcher_getview: only a visible view; only a view in a window frame (it
 * answers "getframecomponent" with a frame); ask the parent patchers outward when none here. */
enum { JPATCHER_VIEW_VISIBLE = 1, JPATCHER_VIEW_FRAMED = 2, JPATCHER_VIEW_OUTWARD = 4 };
/* A new view of class "patcherview" ("nobox") for the patcher, with the owner when given. */
t_object *jpatcher_makeview(t_jpatcher *x, t_object *owner);
/* Shows the patcher: a view when no view owns a window, the queued window messages replayed,
 * "moveifoffdisplay" to every view when `correct`, views notified "vis". Answers the first view. */
t_object *jpatcher_vis_imp(t_jpatcher *x, long correct);
long jpatcher_numwindowviews(t_jpatcher *x);
t_object *jpatcher_getview(t_jpatcher *x, long flags);
/* Keeps a window message for the first window view. */
void jpatcher_appendvismessage(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
/* Shows the ancestor index + 1 levels up (0: the parent); nothing for a negative index. */
void jpatcher_openparentindex(t_jpatcher *x, long index);
/* The open top-level patcher of that file (any folder when path is 0), found through the windows. */
t_jpatcher *jpatcher_windowalreadyopen(const char *filename, short path);
/* The loader's unique search: a top-level patcher with a window view whose "filepath" is fullpath. */
t_object *jpatcher_findtoplevelwindow(const char *fullpath);
void jpatcher_preventwindow(t_jpatcher *x);
void jpatcher_unpreventwindow(t_jpatcher *x);
void jpatcher_clearsetfont(t_jpatcher *x);
void jpatcher_clearlinecount(t_jpatcher *x);
long jpatcher_save_disabled(t_jpatcher *x);
long jpatcher_saveas_disabled(t_jpatcher *x);
/* The help name into a buffer of 512 bytes. */
void jpatcher_helpname(t_jpatcher *x, char *buf);
/* What the window layer tells the model: the application's active top window (null when none is
 * active) and the nth window (null past the last). */
typedef struct _jpatcher_windowhooks {
    t_object *(*activetopwindow)(void);
    t_object *(*nthwindow)(long n);
} t_jpatcher_windowhooks;
void jpatcher_setwindowhooks(const t_jpatcher_windowhooks *hooks);

/* ---- scripting ---- */
/* "script": a sub-command and its arguments (an optional leading "hidden"). */
void jpatcher_script(t_jpatcher *x, t_symbol *s, long argc, t_atom *argv);
/* 1 when at least `required` atoms are given and each has exactly the type listed (1 integer,
 * 2 float, 3 symbol). */
long jpatcher_script_validate_args(long argc, t_atom *argv, long required, const char *types);
/* A symbol first atom as that message, else "int"/"float" for one number, "list" for more. */
void *jpatcher_sendmessage(t_object *target, long argc, t_atom *argv);
void *jpatcher_sendbox(void *ignored, t_jbox *box, long argc, t_atom *argv);
void *jpatcher_sendobj(void *ignored, t_jbox *box, long argc, t_atom *argv);

/* ---- name paths ---- */
/* A name path holds at most this many names, each shorter than this many characters; a longer
 * path is refused (no names). */
#define JPATCHER_NAMEPATH_MAXNAMES 255
#define JPATCHER_NAMEPATH_MAXNAME 512
/* The separator text of name paths (its first character separates). */
const char *jpatcher_namepath_separator(void);
/* "name.N" / "id.N": instance N of a "poly~" box, in *sub. The id form needs the out-pointer and
 * answers none for a missing instance; the name form answers the box. */
t_jbox *jpatcher_getboxfromid_ex(t_jpatcher *x, t_symbol *id, t_object **sub);
t_jbox *jpatcher_getnamedbox_ex(t_jpatcher *x, t_symbol *name, t_object **sub);
/* Splits at runs of the separator (a leading one adds "global"): the count, and a null-ended
 * array freed with jpatcher_namepath_symarray_free; 0 and no array for an empty or too long path. */
long jpatcher_namepath_symarray_new(const char *path, t_symbol ***out);
void jpatcher_namepath_symarray_free(t_symbol **names);
t_object *jpatcher_subpatcherfrombox(t_jbox *b);
t_jbox *jpatcher_resolvebox(t_jpatcher *x, t_symbol *path, t_symbol **attr);
t_jbox *jpatcher_resolvebox_ex(t_jpatcher *x, t_symbol *path, t_symbol **attr, t_jpatcher **patcher);
t_jbox *jpatcher_resolvebox_symarray(t_jpatcher *x, t_symbol **names, t_symbol **attr);
t_jbox *jpatcher_resolvebox_symarray_ex(t_jpatcher *x, t_symbol **names, t_symbol **attr, t_jpatcher **patcher);
t_object *jpatcher_resolveobj(t_jpatcher *x, t_symbol *path, t_symbol **attr);
t_jpatcher *jpatcher_resolvepatcher(t_jpatcher *x, t_symbol *path);
t_jbox *jpatcher_resolvebox_boxpath(t_jpatcher *x, t_symbol *path);
t_jbox *jpatcher_resolvebox_boxpath_symarray(t_jpatcher *x, t_symbol **ids);
t_object *jpatcher_resolveobj_boxpath(t_jpatcher *x, t_symbol *path);
/* The first patcher anywhere below whose "filename" is the name. */
t_object *jpatcher_findnamedsubpatcher(t_jpatcher *x, t_symbol *filename, void *ignored);

/* ---- box queries ---- */
/* Filters keep, in order and in place, the atoms naming boxes that pass; 0, or -1 when a
 * required argument is missing. Searches hand out arrays the caller frees with sysmem_freeptr. */
typedef long (*t_jpatcher_selectorfn)(t_jpatcher *x, t_jbox *b, void *data);
t_noxerr jpatcher_queryattr(t_jpatcher *x, t_symbol *name, long op, long negate, long valuecount, t_atom *values,
                            long *count, t_atom *atoms);
t_noxerr jpatcher_ptintersectsboxrect(t_jpatcher *x, t_pt pt, t_symbol *which, long *count, t_atom *atoms);
t_noxerr jpatcher_rectintersectsboxrect(t_jpatcher *x, t_rect rect, t_symbol *which, long *count, t_atom *atoms);
t_noxerr jpatcher_inletcanconnect(t_jpatcher *x, t_jbox *to, long inletnum, long *count, t_atom *atoms);
t_noxerr jpatcher_outletcanconnect(t_jpatcher *x, t_jbox *from, long outletnum, long *count, t_atom *atoms);
t_noxerr jpatcher_apply_selector(t_jpatcher *x, t_jpatcher_selectorfn fn, void *data, long *count, t_atom *atoms);
t_noxerr jpatcher_excludemarkedboxes(t_jpatcher *x, long *count, t_atom *atoms);
t_noxerr jpatcher_excludeboxes(t_jpatcher *x, long excount, t_atom *exatoms, long *count, t_atom *atoms);
t_noxerr jpatcher_sortboxes_byxpos_sym(t_jpatcher *x, t_symbol *which, long ascending, long count, t_atom *atoms);
t_noxerr jpatcher_sortboxes_byypos_sym(t_jpatcher *x, t_symbol *which, long ascending, long count, t_atom *atoms);
t_noxerr jpatcher_sortboxes_byxpos(t_jpatcher *x, t_object *view, long ascending, long count, t_atom *atoms);
t_noxerr jpatcher_sortboxes_byypos(t_jpatcher *x, t_object *view, long ascending, long count, t_atom *atoms);
t_noxerr jpatcher_sortboxes_byzorder(t_jpatcher *x, long frontfirst, long count, t_atom *atoms);
t_noxerr jpatcher_nearestbox(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **out, double px,
                             double py);
t_noxerr jpatcher_hittest(t_jpatcher *x, t_object *view, long *code, t_jbox **box, long *part, double px, double py);
long jpatcher_nearestinlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **box, long *num,
                           double px, double py);
long jpatcher_nearestoutlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox **box, long *num,
                            double px, double py);
long jpatcher_nearestconnectableinlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox *source,
                                      long outletnum, t_jbox **box, long *num, double px, double py);
long jpatcher_nearestconnectableoutlet(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_jbox *source,
                                       long inletnum, t_jbox **box, long *num, double px, double py);
/* Directions 1 up, 2 down, 3 left, 4 right. */
t_jbox *jpatcher_findnextbox(t_jpatcher *x, t_object *view, t_jbox *from, long direction, long count, t_atom *atoms);
t_noxerr jpatcher_boxspan(t_jpatcher *x, t_object *view, long count, t_atom *atoms, t_rect *out);
t_noxerr jpatcher_getneighbors(t_jpatcher *x, t_jbox *box, long flags, long maxcount, t_symbol **skip, long *count,
                               t_atom **out);
t_noxerr jpatcher_findconnected(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out);
t_noxerr jpatcher_getsemiconnectedlines(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out);
t_noxerr jpatcher_getfullyconnectedlines(t_jpatcher *x, long count, t_atom *atoms, long *outcount, t_atom **out);
t_noxerr jpatcher_baglines(t_jpatcher *x, t_jbox *box, long *outcount, t_atom **out);
t_noxerr atom_copyargv(long count, const t_atom *atoms, t_atom **dest);
/* Key lists end with a null entry. */
t_noxerr jpatcher_dictionary_query(struct _dictionary *patcherdict, t_symbol **required, t_symbol **optional,
                                   long *outcount, t_atom **out);

/* ---- grid, moving, sizing, scaling ---- */
/* A value is stored only when above 1; the views hear "snaptogrid" when either differs. */
void jpatcher_setgridsize(t_jpatcher *x, double gx, double gy);
/* Each given coordinate goes to the nearest grid multiple, halves away from zero. */
void jpatcher_snappointtogrid(t_jpatcher *x, double *px, double *py);
/* Snaps one coordinate of the point to a line of the nearest box within the tolerance (modes: 1
 * left, 2 top, 3 right, 4 bottom, 5 vertical centre, 6 horizontal centre); the box, or null. */
t_jbox *jpatcher_snappointtoobject(t_jpatcher *x, t_object *view, double *px, double *py, long count, t_atom *atoms,
                                   double tolerance, long excount, t_atom *exatoms, long mode);
/* The last cord of the box, without bend points and not to a box moving with it, that runs down
 * with its ends at most the tolerance apart across: its number at the box (-1 none), whether the
 * box is its inlet end, and its two ends. */
void jpatcher_snapobjecttoconnection(t_jpatcher *x, t_jbox *box, long count, t_atom *atoms, long skipfirst,
                                     double tolerance, long *num, long *isinlet, t_pt *boxend, t_pt *otherend);
long jpatcher_movebox(t_jpatcher *x, t_jbox *b, t_symbol *which, double dx, double dy);
long jpatcher_sizebox(t_jpatcher *x, t_jbox *b, t_symbol *which, double dw, double dh);
void jpatcher_setoffset(t_jpatcher *x, double dx, double dy);
void jpatcher_getoffset(t_jpatcher *x, double *dx, double *dy);
/* The factor clamped to 1 to 10, applied as its ratio to the factor applied last. */
void jpatcher_scale(t_jpatcher *x, double factor);
void jpatcher_scalefonts(t_jpatcher *x, double factor);

/* ---- obtrusive errors ---- */
/* Installs the patcher's obtrusive errors as the kernel's obtrusive-error handler and the
 * stack-overflow listener's error (the model's start-up). */
void jpatcher_obtrusive_install(void);
/* Raises an error in the message bar of the window showing the patcher (or an ancestor); a
 * console error when no visible framed view exists; a text already pending is dropped. */
void jpatcher_error_obtrusive_owner(t_jpatcher *x, t_object *o, const char *text, t_object *owner,
                                    t_atom_long param, const char *hyperlink);
/* The kernel's call for an object: 1 when a patcher showing it took the error, else 0. */
long jpatcher_error_obtrusive(t_object *o, const char *text);
/* The overflow listener's error: an entry whose dismissal sends the listener "errordismissed". */
void jpatcher_overflow_obtrusive(t_object *patcher, t_object *object, const char *text, t_object *listener);
t_noxerr jpatcher_get_obtrusiveerror(t_jpatcher *x, long index, t_object **o, const char **text, t_object **owner,
                                     t_atom_long *param, const char **hyperlink);
long jpatcher_obtrusiveerror_count(t_jpatcher *x);
void jpatcher_clear_obtrusiveerror(t_jpatcher *x, long index);
void jpatcher_clearall_obtrusiveerrors(t_jpatcher *x);
/* The object on the debugger's stack that forbids closing (after raising the error), or null. */
t_object *jpatcher_forbidclose(t_jpatcher *x);

/* ---- tabs ---- */
typedef struct _patchertabimpl t_patchertabimpl;
void patchertabimpl_initclass(void);
t_patchertabimpl *patchertabimpl_new(t_jpatcher *tabpatcher);
t_symbol *patchertabimpl_getname(t_patchertabimpl *t);
long patchertabimpl_getshowontab(t_patchertabimpl *t);
/* The patcher whose tab list holds the record, or null. */
t_jpatcher *patchertabimpl_getowner(t_patchertabimpl *t);
void patchertabimpl_setshowontab(t_patchertabimpl *t, long flag);
/* Takes the record out of its list and, when shown, puts it on the patcher's tabs. */
void patchertabimpl_placeon(t_patchertabimpl *t, t_jpatcher *x);
void patchertabimpl_removetab(t_jpatcher *x, t_patchertabimpl *t);
void jpatcher_addtab(t_jpatcher *x, t_patchertabimpl *t);
void jpatcher_removetab(t_jpatcher *x, t_patchertabimpl *t);
void jpatcher_resorttabs(t_jpatcher *x);
/* Records in the tab list (-1 without a list) and the record at an index. */
long jpatcher_gettabcount(t_jpatcher *x);
t_patchertabimpl *jpatcher_gettab(t_jpatcher *x, long index);
long jpatcher_attrget_showontab(t_jpatcher *x);
void jpatcher_attrset_showontab(t_jpatcher *x, long flag);
void jpatcher_set_showrootpatcherontab(t_jpatcher *x, long flag);
/* At free: the tab list and the patcher's own record. */
void jpatcher_freetabs(t_jpatcher *x);

/* ---- permissions and other services ---- */
long jpatcher_getnoedit(t_jpatcher *x);
void jpatcher_applyedit(t_jpatcher *x);
void jpatcher_clearvisited(t_jpatcher *x);
void jpatcher_allowmod(t_jpatcher *x);
void jpatcher_addpvar(t_jpatcher *x, t_object *pvar);
void jpatcher_deletepvar(t_jpatcher *x, t_object *pvar);
void jpatcher_setdspchain(t_jpatcher *x, t_object *chain);
t_object *jpatcher_getdspchain(t_jpatcher *x);
void jpatcher_setcoll(t_jpatcher *x, t_object *coll);
void jpatcher_setproject(t_jpatcher *x, t_object *project);
long jpatcher_containedwithin(t_jpatcher *x, t_symbol *classname, long nearest);
long jpatcher_sortbyobjectname_cb(t_object *a, t_object *b);
void jpatcher_longestobjectname_cb(t_object *o, long *longest);
/* The legacy box font: the font's name, *size converted when a "setfont" was given. */
t_symbol *jpatcher_getboxfont(t_jpatcher *x, long fontnum, double *size);
void jpatcher_viewnotify(t_jpatcher *x, t_object *view, t_symbol *s);
/* The box listeners: objects told "boxmouseenter", "boxmousemove" and "boxmouseleave" (listener,
 * box) by the box views. The list is made on the first addition and freed when the last listener is
 * removed; removing takes the first occurrence. */
void jpatcher_addboxlistener(t_jpatcher *x, t_object *listener);
void jpatcher_removeboxlistener(t_jpatcher *x, t_object *listener);
/* "setrock": "enable" with the value to every object of the patcher (and below when descend). */
void jpatcher_setrock(t_jpatcher *x, t_atom_long value, t_atom_long descend);
void jpatcher_notifypreview(t_jpatcher *x, void *data);

/* Set: patchers made visible are not shown. */
extern char g_dont_show_subpatchers;
const t_jpatcher_hooks *jpatcher_gethooks(void);

/* Kernel symbols read by the model (interned by jpatcher_syms_init). */
extern t_symbol *ps_patchernotify, *ps_boxnotify, *ps_linenotify, *ps_free, *ps_redraw,
    *ps_redrawcontents, *ps_newobject, *ps_title, *ps_bgcolor, *ps_patching_rect,
    *ps_presentation_rect, *ps_varname_set, *ps_varname_unset, *ps_zorder, *ps_background,
    *ps_linechanged, *ps_snaptogrid, *ps_textchanged, *ps_fontchanged, *ps_jpatcher, *ps_box;

NOX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(t_jpatcher, p_obex) == sizeof(t_object), "the patcher's obex slot follows the header");
#endif

#endif
