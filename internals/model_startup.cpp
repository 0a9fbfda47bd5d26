// The model layer's start-up steps and the scheduler hooks it installs.
#include "internals/model_startup.h"

#include <atomic>

#include "core/files/xpcoll.h"
#include "core/kernel/bus.h"
#include "core/kernel/object.h"
#include "core/sched/qelem.h"
#include "core/shell/appcmds.h"
#include "core/shell/nox_files.h"
#include "core/shell/startup.h"
#include "internals/internals.h"
#include "internals/key.h"
#include "internals/opened.h"
#include "internals/picture.h"
#include "internals/recent.h"
#include "itmlib/itm.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_save.h"
#include "jpatcherlib/model/jpatcher_startup.h"
#include "jpatcherlib/model/wiretap.h"
#include "jpatcherlib/projects/project.h"
#include "midisystem/sysmidi.h"
#include "noxpcre/noxpcre.h"
#include "noxremote/noxserver.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"
#include "timing/systimer.h"

void nox_startup_register_model(void)
{
    systimer_installschedhooks();
    sched_setmidisystemhooks(sysmidi_init, sysmidi_stop);
    // The picture class starts with the object system (obex_init); documents the loader does not
    // open go to the opened objects.
    g_nox_objecthooks.init_pictures = picture_initclass;
    // The parameter record and hub classes start and stop with the object system too.
    g_nox_objecthooks.init_parameters = parameter_init;
    g_nox_objecthooks.shutdown_parameters = parameter_free;
    // Box classes with a value getter and setter get parameter mode at registration, and their
    // objects their saved parameter settings when they are allocated.
    g_nox_objecthooks.class_parameter_init = class_parameter_init;
    g_nox_objecthooks.object_parameter_alloc = object_parameter_alloc;
    // Projects start and end with the object system too.
    g_nox_objecthooks.init_projects = project_init;
    g_nox_objecthooks.shutdown_projects = project_shutdown;
    opened_sethook();
    // The global receiver's remote-control messages and the search path's peer reach the server.
    noxremote_installhooks();
    // The application commands walk patchers, count watchpoints, open the MIDI setup and the
    // recent files through the model layer.
    t_appcmds_modelhooks commands = {patcher_eachdo,  wiretap_count,          sysmidi_setup,
                                     recent_enumerate, recent_project_enumerate,
                                     [](t_atom_long id) -> void * { return recent_fromcmd(id); },
                                     [](t_atom_long id) -> void * { return recent_project_fromcmd(id); },
                                     [](t_symbol *path) -> void * { return recent_fromname(path); },
                                     [](t_symbol *path) -> void * { return recent_project_fromname(path); }};
    appcmds_setmodelhooks(&commands);
    // A bus's double-click menu walks the patchers of the open windows.
    through_seteachdohook(patcher_eachdo);
    // A merge that writes a patcher file makes the open patchers of that name update.
    xpcoll_setupdatehook(jpatcher_collectiveupdate);
    // "dependency build" writes its collective through the collectives layer; the record is freed
    // once its directory is written.
    static const t_jpatcher_collectivehooks collectives = {
        [](const char *name, short path, t_object **collective) -> t_noxerr {
            t_xpcoll *x = nullptr;
            short err = xpcoll_beginwrite(name, path, &x);
            *collective = reinterpret_cast<t_object *>(x);
            return err ? t_noxerr(NOX_ERR_GENERIC) : t_noxerr(NOX_ERR_NONE);
        },
        [](t_object *collective) {
            xpcoll_endwrite(reinterpret_cast<t_xpcoll *>(collective));
            object_free(collective);
        }};
    jpatcher_setcollectivehooks(&collectives);
    nox_startup_bind("noxpcre_init", noxpcre_init);
    nox_startup_bind("key_initclass", key_initclass);
    nox_startup_bind("keyup_initclass", keyup_initclass);
    nox_startup_bind("itm_initclass", itm_initclass);
    nox_startup_bind("internals_initclass", internals_initclass);
    nox_shutdown_bind("recent_save", recent_save);
    nox_setrecentlisthooks(recent_getlist, recent_project_getlist);
    // The patcher library starts with one step; its own table is filled by each layer by name.
    jpatcher_api_register_model();
    nox_startup_bind("jpatcher_api_init", jpatcher_api_init);
}
