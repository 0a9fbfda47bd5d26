/* The interface bundle binding: at start-up the external-object interface bundle
 * ("NoxAPI.framework") is found, its shared object loaded, its optional "abi_set" called with 1,
 * and each of its setters "fset_<name>" handed the address of the kernel function of that name,
 * family by family in a fixed order (machoglue_list.h). External objects then call the kernel
 * through the bundle. The binding runs before the kernel's services start: it uses no symbols,
 * posts, kernel memory or dictionaries, only the application folder's path and the dynamic loader.
 * Main thread. C-compatible. (docs/interface-glue.md) */
#ifndef NOX_SYSTEM_MACHO_MACHOGLUE_H
#define NOX_SYSTEM_MACHO_MACHOGLUE_H

#include "system/sysbundle.h"

NOX_EXTERN_C_BEGIN

/* Finds and loads the interface bundle and runs every registration; nothing happens (and nothing
 * is posted) when there is no bundle or its shared object does not load. Called once, by the
 * start-up sequence. */
void machoglue_init(void);
/* A new bundle record (the caller releases it) for the framework folder of that name ("X.framework",
 * holding the shared object "X"): first in the application folder's "frameworks" folder, then in
 * the machine-wide frameworks folder; null when neither holds it. Nothing is loaded. */
t_sysbundle *machoglue_get(const char *name);
/* Unloads and releases the interface bundle; nothing when there is none. Called once, by the
 * shut-down sequence, after every other step. */
void machoglue_close(void);

/* The machine-wide frameworks folder (a constant of the build,
 * "/usr/local/lib/nox/frameworks"); tests point it elsewhere, null restores it. */
void machoglue_setsystemframeworks(const char *posixpath);
const char *machoglue_getsystemframeworks(void);

/* The family steps, run by machoglue_init in this order; each hands the bundle the addresses of
 * its family's functions. Nothing when no bundle is loaded. */
void machoglue_link1_basic(void);
void machoglue_link2_scheduler(void);
void machoglue_link3_binbuf(void);
void machoglue_link4_loading(void);
void machoglue_link5_patcher(void);
void machoglue_link6_windows(void);
void machoglue_link7_path(void);
void machoglue_link8_timeqtimage(void);
void machoglue_link9_systhread(void);
void machoglue_link10_linklist(void);
void machoglue_link11_sysmenu(void);
void machoglue_link12_obex(void);
void machoglue_link13_attribute(void);
void machoglue_link14_systhread(void);
void machoglue_link15_bitwrap(void);
void machoglue_link16_timeline(void);
void machoglue_link17_plugins(void);
void machoglue_link18_menus(void);
void machoglue_link19_obex_utils(void);
void machoglue_link20_xmltree(void);
void machoglue_link21_miscdict(void);
void machoglue_link22_jpatcherlib1(void);
void machoglue_link23_jpatcherlib2(void);
void machoglue_link24_jgraphics(void);
void machoglue_link25_jpatcherlib_misc1(void);
void machoglue_link26_jdataview(void);
void machoglue_link27_itm(void);
void machoglue_link28_parameter(void);
void machoglue_link29_usergesture(void);
void machoglue_link30_obsolete(void);

NOX_EXTERN_C_END

#endif
