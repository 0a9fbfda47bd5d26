// The patcher class's message table and its binding. One row per message of class "jpatcher", in
// the order the class binds them: "noedit" and "allowedit" right after the attribute "noedit"
// (jpatcher_attrs.cpp), then, with the sticky method attribute "undocumented" on, every other
// message from "assist" to "getoverriddenprototype", the fifteen legacy box kinds right after
// "scalefonts" (bound through jpatcher_registerinternals). A pending row names its handler and
// is not bound until the handler exists: turning it on is changing PENDING to ON in its row.
#include "jpatcherlib/model/jpatcher_messages.h"

#include <cstring>

#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/symbol.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_connect.h"
#include "jpatcherlib/model/jpatcher_drag.h"
#include "jpatcherlib/model/jpatcher_iterate.h"
#include "jpatcherlib/model/jpatcher_save.h"

using namespace nox_model;

namespace {

// A bound row holds the handler as a kernel method plus its name as text. PENDING and EDITROW
// leave the handler null, and bind_row skips a null handler. Pending rows therefore stay unbound,
// and edit rows only get a handler through register_edit_messages.
#define ON(fn) nox_kernel_internal::as_method(fn), #fn
#define PENDING(fn) nullptr, #fn
#define EDITROW(fn) nullptr, #fn

// Short aliases for the kernel's argument type codes, so that each row's type list fits inline.
constexpr unsigned char L = atomtype_long, F = atomtype_float, S = atomtype_sym, DL = atomtype_deflong,
                        G = atomtype_gimme, C = atomtype_private, GB = atomtype_gimmeback;
// Row flags. EDIT rows are bound only by register_edit_messages. LEGACY rows are skipped by
// register_messages in favour of jpatcher_registerinternals. LABEL rows get an "Open" label on
// their method.
constexpr unsigned char EDIT = MSGROW_EDIT, LEGACY = MSGROW_LEGACY, LABEL = MSGROW_LABEL_OPEN;

using namespace nox_model::msg;

// Each row holds the selector, the handler, the handler's name, the type codes that bind_row
// reads, and the flags. Table order is binding order, so a new row goes where it should be bound.
// Several selectors share one handler: "patcher" and "p"; "vis", "dblclick" and
// "mousedoubleclick"; "write" and "writeas" (m_nothing); "savetohandle" and "buildtohandle"
// (m_zero). The fifteen legacy box kinds all share m_newinstance. Handlers from other files appear
// under their own names, and the rest come from the msg and dragmsg namespaces.
const MessageRow kMessages[] = {
    {"noedit", EDITROW(jpatcher_noedit), {C}, EDIT},
    {"allowedit", EDITROW(jpatcher_allowedit), {C}, EDIT},
    {"assist", ON(msg::m_assist), {C}, 0},
    {"allowmod", ON(msg::m_allowmod), {C}, 0},
    {"setclass", ON(msg::m_setclass), {C}, 0},
    {"clearclass", ON(msg::m_clearclass), {C}, 0},
    {"dirty", ON(msg::m_dirty), {0}, 0},
    {"clean", ON(msg::m_clean), {0}, 0},
    {"setbglock", ON(msg::m_setbglock), {L}, 0},
    {"setcompiledflag", ON(msg::m_setcompiledflag), {C}, 0},
    {"getcompiledflag", ON(msg::m_getcompiledflag), {C}, 0},
    {"getfreed", ON(msg::m_getfreed), {C}, 0},
    {"getlocked", ON(msg::m_getlocked), {C}, 0},
    {"setclassnamespace", ON(msg::m_setclassnamespace), {S}, 0},
    {"imbed", ON(msg::m_imbed), {C}, 0},
    {"connect", ON(msg::m_connect), {G}, 0},
    {"fasten", ON(msg::m_fasten), {G}, 0},
    {"lcolor", ON(msg::m_lcolor), {L}, 0},
    {"hidden", ON(jpatcher_hidden), {G}, 0},
    {"noclick", ON(msg::m_noclick), {0}, 0},
    {"background", ON(msg::m_background), {0}, 0},
    {"objectname", ON(msg::m_objectname), {G}, 0},
    {"window", ON(msg::m_window), {G}, 0},
    {"brgb", ON(msg::m_brgb), {G}, 0},
    {"brgba", ON(msg::m_brgba), {G}, 0},
    {"patcher", ON(msg::m_patcher), {G}, 0},
    {"p", ON(msg::m_patcher), {G}, 0},
    {"pop", ON(msg::m_pop), {DL}, 0},
    {"origin", ON(msg::m_origin), {L,L}, 0},
    {"scale", ON(msg::m_scale), {C}, 0},
    {"scalefonts", ON(msg::m_scalefonts), {F}, 0},
    {"button", ON(msg::m_newinstance), {G}, LEGACY},
    {"toggle", ON(msg::m_newinstance), {G}, LEGACY},
    {"slider", ON(msg::m_newinstance), {G}, LEGACY},
    {"message", ON(msg::m_newinstance), {G}, LEGACY},
    {"newobj", ON(msg::m_newinstance), {G}, LEGACY},
    {"newex", ON(msg::m_newinstance), {G}, LEGACY},
    {"comment", ON(msg::m_newinstance), {G}, LEGACY},
    {"number", ON(msg::m_newinstance), {G}, LEGACY},
    {"flonum", ON(msg::m_newinstance), {G}, LEGACY},
    {"inlet", ON(msg::m_newinstance), {G}, LEGACY},
    {"outlet", ON(msg::m_newinstance), {G}, LEGACY},
    {"user", ON(msg::m_newinstance), {G}, LEGACY},
    {"bpatcher", ON(msg::m_newinstance), {G}, LEGACY},
    {"vpicture", ON(msg::m_newinstance), {G}, LEGACY},
    {"preset", ON(msg::m_newinstance), {G}, LEGACY},
    {"offset", ON(msg::m_offset), {L,L}, 0},
    {"border", ON(msg::m_border), {L}, 0},
    {"script", ON(msg::m_script), {G}, 0},
    {"newobject", ON(jpatcher_newobject), {GB}, 0},
    {"newpatchline", ON(msg::m_newpatchline), {GB}, 0},
    {"disconnect", ON(msg::m_disconnect), {G}, 0},
    {"remove", ON(msg::m_remove), {G}, 0},
    {"deleteobj", ON(msg::m_deleteobj), {C}, 0},
    {"replace", ON(jpatcher_replace), {G}, 0},
    {"moveboxes", ON(msg::m_moveboxes), {G}, 0},
    {"sizeboxes", ON(msg::m_sizeboxes), {G}, 0},
    {"bringtofront", ON(msg::m_bringtofront), {G}, 0},
    {"sendtoback", ON(msg::m_sendtoback), {G}, 0},
    {"bringforward", ON(msg::m_bringforward), {G}, 0},
    {"sendbackward", ON(msg::m_sendbackward), {G}, 0},
    {"includebg", ON(msg::m_includebg), {G}, 0},
    {"excludebg", ON(msg::m_excludebg), {G}, 0},
    {"grabfocus", ON(msg::m_grabfocus), {G}, 0},
    {"selectbox", ON(msg::m_selectbox), {G}, 0},
    {"dumpboxes", ON(jpatcher_dumpboxes), {0}, 0},
    {"getnamedbox", ON(msg::m_getnamedbox), {C}, 0},
    {"getboxnames", ON(msg::m_getboxnames), {C}, 0},
    {"linefromobjects", ON(msg::m_linefromobjects), {C}, 0},
    {"freelinesconnectedto", ON(msg::m_freelinesconnectedto), {C}, 0},
    {"baglines", ON(msg::m_baglines), {C}, 0},
    {"restorelines", ON(msg::m_restorelines), {C}, 0},
    {"findconnected", ON(msg::m_findconnected), {C}, 0},
    {"getneighbors", ON(msg::m_getneighbors), {C}, 0},
    {"boxspan", ON(msg::m_boxspan), {C}, 0},
    {"hittest", ON(msg::m_hittest), {C}, 0},
    {"setrock", ON(msg::m_setrock), {C}, 0},
    {"find", ON(jpatcher_find), {C}, 0},
    {"vis", ON(msg::m_vis), {C}, 0},
    {"dblclick", ON(msg::m_vis), {C}, 0},
    {"mousedoubleclick", ON(msg::m_vis), {C}, 0},
    {"editobject", ON(msg::m_editobject), {C}, LABEL},
    {"ownervis", ON(msg::m_ownervis), {C}, 0},
    {"front", ON(msg::m_front), {0}, 0},
    {"frontnocheck", ON(msg::m_frontnocheck), {0}, 0},
    {"select", ON(msg::m_select), {0}, 0},
    {"wclose", ON(msg::m_wclose), {0}, 0},
    {"fullscreen", ON(msg::m_fullscreen), {L}, 0},
    {"topmost", ON(msg::m_topmost), {L}, 0},
    {"savewindow", ON(msg::m_savewindow), {C}, 0},
    {"view", ON(msg::m_view), {G}, 0},
    {"makeview", ON(msg::m_makeview), {C}, 0},
    {"getnthview", ON(msg::m_getnthview), {0}, 0},
    {"dispose", ON(msg::m_dispose), {0}, 0},
    {"openoriginal", ON(msg::m_openoriginal), {C}, 0},
    {"openparent", ON(msg::m_openparent), {C}, 0},
    {"opentoppatcher", ON(msg::m_opentoppatcher), {C}, 0},
    {"contextmenu", ON(msg::m_contextmenu), {C}, 0},
    {"inspector_rect", ON(msg::m_inspector_rect), {C}, 0},
    {"inspector_color", ON(msg::m_inspector_color), {C}, 0},
    {"inspector_title", ON(msg::m_inspector_title), {C}, 0},
    {"inspector_customize", ON(msg::m_inspector_customize), {C}, 0},
    {"inspector_fontattr", ON(msg::m_inspector_fontattr), {C}, 0},
    {"inspector_toolbarid", ON(msg::m_inspector_toolbarid), {C}, 0},
    {"filename", ON(msg::m_filename), {C}, 0},
    {"path", ON(msg::m_path), {0}, 0},
    {"extension", ON(msg::m_extension), {C}, 0},
    {"write", ON(msg::m_nothing), {0}, 0},
    {"writeas", ON(msg::m_nothing), {0}, 0},
    {"savetohandle", ON(msg::m_zero), {C}, 0},
    {"buildtohandle", ON(msg::m_zero), {C}, 0},
    {"appendtodictionary", ON(msg::m_appendtodictionary), {C}, 0},
    {"listfiles", ON(jpatcher_listfiles), {0}, 0},
    {"helpname", ON(msg::m_helpname), {0}, 0},
    {"frontcoll", ON(msg::m_frontcoll), {C}, 0},
    {"setcoll", ON(msg::m_setcoll), {C}, 0},
    {"embedproject", ON(msg::m_embedproject), {C}, 0},
    {"showproject", ON(msg::m_showproject), {C}, 0},
    {"dependency", ON(jpatcher_dependency), {G}, 0},
    {"updatedependencies", ON(jpatcher_updatedependencies), {0}, 0},
    {"resolveconflicts", ON(jpatcher_resolveconflicts), {0}, 0},
    {"getdependencylist", ON(jpatcher_getdependencylist), {C}, 0},
    {"updatepathids", ON(msg::m_updatepathids), {C}, 0},
    {"filechanged", ON(jpatcher_filechanged), {C}, 0},
    {"pupdate", ON(jpatcher_pupdate), {C}, 0},
    {"classupdate", ON(jpatcher_classupdate), {C}, 0},
    {"loadbang", ON(jpatcher_loadbang), {0}, 0},
    {"closebang", ON(jpatcher_closebang), {0}, 0},
    {"getnextloadbang", ON(msg::m_getnextloadbang), {C}, 0},
    {"setnextloadbang", ON(msg::m_setnextloadbang), {C}, 0},
    {"notify", ON(msg::m_notify), {C}, 0},
    {"patchernotify", ON(msg::m_patchernotify), {C}, 0},
    {"snaptogrid_notify", ON(msg::m_snaptogrid_notify), {C}, 0},
    {"notifypreview", ON(msg::m_notifypreview), {C}, 0},
    {"addpvar", ON(msg::m_addpvar), {C}, 0},
    {"deletepvar", ON(msg::m_deletepvar), {C}, 0},
    {"iterate", ON(jpatcher_iterate), {C}, 0},
    {"traverse", ON(jpatcher_traverse), {C}, 0},
    {"traverseunique", ON(jpatcher_traverseunique), {C}, 0},
    {"traverseclear", ON(jpatcher_traverseclear), {C}, 0},
    {"getparent", ON(msg::m_getparent), {C}, 0},
    {"getvnewobj", ON(msg::m_getvnewobj), {C}, 0},
    {"getvnewobjparent", ON(msg::m_getvnewobjparent), {C}, 0},
    {"subpatcher", ON(msg::m_subpatcher), {C}, 0},
    {"getname", ON(msg::m_getname), {C}, 0},
    {"setname", ON(msg::m_setname), {C}, 0},
    {"settitle", ON(msg::m_settitle), {C}, 0},
    {"getassoc", ON(msg::m_getassoc), {C}, 0},
    {"setassoc", ON(msg::m_setassoc), {C}, 0},
    {"getlinecount", ON(msg::m_getlinecount), {0}, 0},
    {"getdspchain", ON(msg::m_getdspchain), {C}, 0},
    {"setdspchain", ON(msg::m_setdspchain), {C}, 0},
    {"signal_getcpuusage", ON(msg::m_signal_getcpuusage), {C}, 0},
    {"gethub", ON(msg::m_gethub), {C}, 0},
    {"makemixerpatcherowner", ON(msg::m_makemixerpatcherowner), {C}, 0},
    {"error", ON(msg::m_error), {G}, 0},
    {"errorwithlink", ON(msg::m_errorwithlink), {G}, 0},
    {"acceptsdrag", ON(dragmsg::m_acceptsdrag), {C}, 0},
    {"acceptsdrag_locked", ON(dragmsg::m_acceptsdrag_locked), {C}, 0},
    {"dragenter", ON(dragmsg::m_dragenter), {C}, 0},
    {"dragexit", ON(dragmsg::m_dragexit), {C}, 0},
    {"dragmove", ON(dragmsg::m_dragmove), {C}, 0},
    {"dragdrop", ON(dragmsg::m_dragdrop), {C}, 0},
    {"drag_attr_dollarargs", ON(jpatcher_drag_attr_dollarargs), {C}, 0},
    {"drag_attr_noargs", ON(jpatcher_drag_attr_noargs), {C}, 0},
    {"drag_attr_values", ON(jpatcher_drag_attr_values), {C}, 0},
    {"drag_attr_attrui", ON(jpatcher_drag_attr_attrui), {C}, 0},
    {"drag_message", ON(jpatcher_drag_message), {C}, 0},
    {"drag_patcher_abstraction", ON(jpatcher_drag_patcher_abstraction), {C}, 0},
    {"drag_patcher_subpatcher", ON(jpatcher_drag_patcher_subpatcher), {C}, 0},
    {"drag_patcher_insert", ON(jpatcher_drag_patcher_insert), {C}, 0},
    {"drag_clipping_patcher", ON(jpatcher_drag_clipping_patcher), {C}, 0},
    {"drag_patcher_bpatcher", ON(jpatcher_drag_patcher_bpatcher), {C}, 0},
    {"drag_clipping_bpatcher", ON(jpatcher_drag_clipping_bpatcher), {C}, 0},
    {"drag_cliping_bpatcher", ON(jpatcher_drag_clipping_bpatcher), {C}, 0},
    {"drag_patcher_open", ON(jpatcher_drag_patcher_open), {C}, 0},
    {"drag_clipping_open", ON(jpatcher_drag_clipping_open), {C}, 0},
    {"drag_object_new", ON(jpatcher_drag_object_new), {C}, 0},
    {"drag_prototype", ON(jpatcher_drag_prototype), {C}, 0},
    {"drag_file_message", ON(jpatcher_drag_file_message), {C}, 0},
    {"drag_image_fpic", ON(jpatcher_drag_image_fpic), {C}, 0},
    {"drag_image_embedded", ON(jpatcher_drag_image_embedded), {C}, 0},
    {"drag_audiofile_sfplay", ON(jpatcher_drag_audiofile_sfplay), {C}, 0},
    {"drag_audiofile_buffer", ON(jpatcher_drag_audiofile_buffer), {C}, 0},
    {"drag_patcher_pfft", ON(jpatcher_drag_patcher_pfft), {C}, 0},
    {"drag_patcher_poly", ON(jpatcher_drag_patcher_poly), {C}, 0},
    {"drag_audioplugin_vst", ON(jpatcher_drag_audioplugin_vst), {C}, 0},
    {"drag_movie_imovie", ON(jpatcher_drag_movie_imovie), {C}, 0},
    {"drag_movie_qtmovie", ON(jpatcher_drag_movie_qtmovie), {C}, 0},
    {"drag_javascript_jsui", ON(jpatcher_drag_javascript_jsui), {C}, 0},
    {"drag_javascript_js", ON(jpatcher_drag_javascript_js), {C}, 0},
    {"drag_text_text", ON(jpatcher_drag_text_text), {C}, 0},
    {"drag_shader_shader", ON(jpatcher_drag_shader_shader), {C}, 0},
    {"drag_shader_slab", ON(jpatcher_drag_shader_slab), {C}, 0},
    {"drag_luxdsp", ON(jpatcher_drag_luxdsp), {C}, 0},
    {"drag_luxqvr", ON(jpatcher_drag_luxqvr), {C}, 0},
    {"drag_webpage_jweb", ON(jpatcher_drag_webpage_jweb), {C}, 0},
    {"drag_folder_umenu", ON(jpatcher_drag_folder_umenu), {C}, 0},
    {"drag_folder_folder", ON(jpatcher_drag_folder_folder), {C}, 0},
    {"drag_color_bg", ON(jpatcher_drag_color_bg), {C}, 0},
    {"drag_color_editingbg", ON(jpatcher_drag_color_editingbg), {C}, 0},
    {"drag_module", ON(jpatcher_drag_module), {C}, 0},
    {"drag_patchermodule", ON(jpatcher_drag_patchermodule), {C}, 0},
    {"getoverriddenprototype", ON(jpatcher_getoverriddenprototype), {C}, 0},
};

#undef ON
#undef PENDING
#undef EDITROW

// Derived from the array, so adding or removing a row needs no other count to change.
constexpr long kCount = sizeof(kMessages) / sizeof(kMessages[0]);

// Binds one row under its selector, and a null handler binds nothing. Only types[0] and types[1]
// are passed, followed by the 0 that ends the kernel's list. So {L,L} gives two longs and {G} one
// gimme code, while {0} ends the list at once and binds the message with no typed arguments.
void bind_row(t_noxclass *c, const MessageRow &r, method fn)
{
    if (!fn)
        return;
    // The kernel's class_addmethod takes the type codes as a 0-terminated list of ints.
    class_addmethod(c, fn, r.selector, int(r.types[0]), int(r.types[1]), 0);
    // For LABEL rows, the method object just added gets a symbol attribute "label" with the value
    // "Open". When the class gives back no method object for the selector, the label is skipped
    // and the method stays bound.
    if (r.flags & MSGROW_LABEL_OPEN)
        if (t_object *mo = class_getmethod_object(c, gensym(r.selector))) {
            t_atom a;
            atom_setsym(&a, gensym("Open"));
            object_addattr_atoms(mo, "label", gensym("symbol"), 0, 1, &a);
        }
}

} // namespace

// Hands out the whole table, edit and legacy rows included. count may be null when the caller only
// needs the rows.
const MessageRow *nox_model::message_table(long *count)
{
    if (count)
        *count = kCount;
    return kMessages;
}

// Binds only the EDIT rows, apart from the rest, with handlers supplied by the caller. "noedit"
// gets noedit, and any other EDIT row, here "allowedit", gets allowedit. A null argument leaves
// its message unbound.
void nox_model::register_edit_messages(t_noxclass *c, method noedit, method allowedit)
{
    for (const MessageRow &r : kMessages) {
        // Rows without the EDIT flag are skipped, so legacy and ordinary rows never bind here.
        if (!(r.flags & MSGROW_EDIT))
            continue;
        bind_row(c, r, !std::strcmp(r.selector, "noedit") ? noedit : allowedit);
    }
}

// Binds every LEGACY row with its own handler, in table order. register_messages does not call
// this; it passes the legacy kinds to jpatcher_registerinternals instead.
void nox_model::register_legacy_messages(t_noxclass *c)
{
    for (const MessageRow &r : kMessages)
        if (r.flags & MSGROW_LEGACY)
            bind_row(c, r, r.fn);
}

// Binds every row that is neither EDIT nor LEGACY, in table order. The legacy block is replaced by
// a single call to jpatcher_registerinternals at its first row, so whatever that call binds lands
// between "scalefonts" and "offset", as in the table.
void nox_model::register_messages(t_noxclass *c)
{
    bool legacy_done = false;
    for (const MessageRow &r : kMessages) {
        // Edit rows are left to register_edit_messages even though they open the table.
        if (r.flags & MSGROW_EDIT)
            continue;
        // Every legacy row is skipped here. legacy_done keeps jpatcher_registerinternals to one
        // call, however many legacy rows follow.
        if (r.flags & MSGROW_LEGACY) {
            if (!legacy_done)
                jpatcher_registerinternals(c);
            legacy_done = true;
            continue;
        }
        // Pending rows reach bind_row with a null handler and are left unbound.
        bind_row(c, r, r.fn);
    }
}
