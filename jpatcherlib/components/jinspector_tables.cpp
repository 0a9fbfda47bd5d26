// The inspector classes' tables (see jinspector_tables.h). Handlers that other files of the
// inspector define come with their rows turned on.
#include "jpatcherlib/components/jinspector_tables.h"

#include <cstddef>

#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/components/jdataview.h"
#include "jpatcherlib/components/jinspector.h"
#include "jpatcherlib/components/jinspector_box.h"
#include "jpatcherlib/components/jinspector_controller.h"
#include "jpatcherlib/components/jinspector_edit.h"
#include "jpatcherlib/components/jinspector_rows.h"
#include "jpatcherlib/components/jinspector_views.h"
#include "jpatcherlib/components/jsingleinspector.h"
#include "jpatcherlib/components/objectlist.h"
#include "jpatcherlib/model/jbox.h"

using nox_kernel_internal::as_method;

namespace nox_inspector {
namespace {

// The command "showattrdetails" is accepted and does nothing.
void *inspectorcontroller_showattrdetails(t_inspectorcontroller *, t_symbol *, long, t_atom *, t_atom *)
{
    return nullptr;
}

// Gives a null function followed by the handler's name, so the row still carries the name of a
// constructor it has no function pointer for.
#define PENDING(name) nullptr, name
// Expands to the cast function and its name as text, taken from the same token. The two fields can
// never name different handlers, and renaming a handler updates both.
#define ON(fn) as_method(fn), #fn
// Byte offset of a t_jinspector field, as a long. STORED and ARRAY rows use it to find the value
// inside each inspector object.
#define OFF(f) static_cast<long>(offsetof(t_jinspector, f))

// A message whose argument list is just P takes its own C arguments rather than typed atoms. Every
// message row in this file uses it except "editattr", which declares a symbol and a long.
constexpr unsigned char P = atomtype_private;
// 514 is 512 | 2, so NOSET carries the NOUSERSET bit plus the 2 bit. A NOSET row is therefore also
// closed to the user.
constexpr long NOSET = 514; // no setter, no user set
constexpr long NOUSERSET = 512;

// The only "box" class here. It and "singleinspector" take gimme arguments, while the "nobox"
// attreditor and controller take private ones.
const ClassRow kInspectorClass = {"inspector", "box", ON(jinspector_new), ON(jinspector_free),
                                  sizeof(t_jinspector), atomtype_gimme};
// The constructor field is filled only by name. attreditor_new is called directly on an inspector
// (it stores the row in the inspector's row table), not through this row.
const ClassRow kEditorClass = {"attreditor", "nobox", PENDING("attreditor_new"), ON(attreditor_free),
                               sizeof(t_attreditor), atomtype_private};
const ClassRow kControllerClass = {"inspectorcontroller", "nobox", ON(inspectorcontroller_new),
                                   ON(inspectorcontroller_free), sizeof(t_inspectorcontroller),
                                   atomtype_private};
const ClassRow kSingleClass = {"singleinspector", "nobox", ON(singleinspector_new),
                               ON(singleinspector_free), sizeof(t_singleinspector), atomtype_gimme};
// Made directly: the list by objectlist_new, symobj by object_alloc (objectlist.cpp).
const ClassRow kListClass = {"objectlist", nullptr, nullptr, "objectlist_new", ON(objectlist_free),
                             sizeof(t_objectlist), 0};
// Only a name and a size; there is no constructor, free function or class kind.
const ClassRow kSymobjClass = {"symobj", nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(t_symobj), 0};

// Fields in order: name, type, array size, flags, storage kind, offset, setter (function and name,
// or two nulls), default as text, and a final flag. That flag is true only on the three rgba
// colour rows. Each default width lies between its minimum and maximum: name 160 in 100–550,
// attrname 120 in 60–450, value 180 in 100–450. "inspectees" is the one OWN row: it has offset 0
// and its own setter, and it gets no default.
const AttrRow kInspectorAttrs[] = {
    {"dv", "object", 0, NOSET, STORED, OFF(dv), nullptr, nullptr, nullptr, false},
    {"autosize", "char", 0, 0, STORED, OFF(autosize), nullptr, nullptr, "0", false},
    {"boxtarget", "char", 0, 0, STORED, OFF(boxtarget), nullptr, nullptr, "0", false},
    {"attrvisible", "char", 0, 0, STORED, OFF(attrvisible), nullptr, nullptr, "0", false},
    {"inspectees", "atom", 0, NOUSERSET, OWN, 0, ON(jinspector_inspectees_setattr), nullptr, false},
    {"brgba", "float64", 4, 0, ARRAY, OFF(brgba), ON(jgraphics_attr_setrgba), "1. 1. 1. 1.", true},
    {"frgba", "float64", 4, 0, ARRAY, OFF(frgba), ON(jgraphics_attr_setrgba), "0.95 0.95 0.95 1.", true},
    {"frgba2", "float64", 4, 0, ARRAY, OFF(frgba2), ON(jgraphics_attr_setrgba), "0.65 0.67 0.75 1.", true},
    {"name_minwidth", "float64", 0, 0, STORED, OFF(name_minwidth), nullptr, nullptr, "100.", false},
    {"name_maxwidth", "float64", 0, 0, STORED, OFF(name_maxwidth), nullptr, nullptr, "550.", false},
    {"name_width", "float64", 0, 0, STORED, OFF(name_width), nullptr, nullptr, "160.", false},
    {"attrname_minwidth", "float64", 0, 0, STORED, OFF(attrname_minwidth), nullptr, nullptr, "60.", false},
    {"attrname_maxwidth", "float64", 0, 0, STORED, OFF(attrname_maxwidth), nullptr, nullptr, "450.", false},
    {"attrname_width", "float64", 0, 0, STORED, OFF(attrname_width), nullptr, nullptr, "120.", false},
    {"value_minwidth", "float64", 0, 0, STORED, OFF(value_minwidth), nullptr, nullptr, "100.", false},
    {"value_maxwidth", "float64", 0, 0, STORED, OFF(value_maxwidth), nullptr, nullptr, "450.", false},
    {"value_width", "float64", 0, 0, STORED, OFF(value_width), nullptr, nullptr, "180.", false},
    {"rowheight", "float64", 0, 0, STORED, OFF(rowheight), nullptr, nullptr, "18", false},
    {"clueclass", "symbol", 0, 0, STORED, OFF(clueclass), nullptr, nullptr, "inspector", false},
    {"cluelookupattr", "char", 0, 0, STORED, OFF(cluelookupattr), nullptr, nullptr, "0", false},
    {"showsaveable", "char", 0, 0, STORED, OFF(showsaveable), nullptr, nullptr, "0", false},
    {"objtype", "char", 0, 0, STORED, OFF(objtype), nullptr, nullptr, nullptr, false},
    {"top_inset", "int32", 0, 0, STORED, OFF(top_inset), ON(jinspector_attr_settopinset), nullptr, false},
    {"bottom_inset", "int32", 0, 0, STORED, OFF(bottom_inset), ON(jinspector_attr_setbottominset), nullptr,
     false},
    {"savelasttab", "char", 0, 0, STORED, OFF(savelasttab), nullptr, nullptr, "0", false},
    {"controller", "object", 0, 0, STORED, OFF(controller), nullptr, nullptr, nullptr, false},
    {"modal", "char", 0, 0, STORED, OFF(modal), nullptr, nullptr, nullptr, false},
};

// The cell, column and sort answers the data view asks the box for. Rows prefixed "name_" and
// "value_" belong to the per-column handlers of those two columns. "cut", "copy" and "paste" go to
// the box's text handlers under their command names.
const MessageRow kInspectorMessages[] = {
    {"notify", ON(jinspector_notify), {P}},
    {"newpatcherview", ON(jinspector_newpatcherview), {P}},
    {"freepatcherview", ON(jinspector_freepatcherview), {P}},
    {"containersizechange", ON(jdataview_containersizechange), {P}},
    {"selectview", ON(jinspector_selectview), {P}},
    {"selectcategory", ON(jinspector_selectcategory), {P}},
    {"getcelltextlength", ON(jinspector_getcelltextlength), {P}},
    {"getcelltext", ON(jinspector_getcelltext), {P}},
    {"getcellvalue", ON(jinspector_getcellvalue), {P}},
    {"getcellfiletypes", ON(jinspector_getcellfiletypes), {P}},
    {"getcellindentlevel", ON(jinspector_getcellindentlevel), {P}},
    {"getcellunits", ON(jinspector_getcellunits), {P}},
    {"setcellunits", ON(jinspector_setcellunits), {P}},
    {"getcellunitsyms", ON(jinspector_getcellunitsyms), {P}},
    {"getcellmenu", ON(jinspector_getcellmenu), {P}},
    {"getrowobject", ON(jinspector_getrowobject), {P}},
    {"selected", ON(jinspector_selected), {P}},
    {"getcelldescription", ON(jinspector_getcelldescription), {P}},
    {"getcellcolor", ON(jinspector_getcellcolor), {P}},
    {"getcellfilterval", ON(jinspector_getcellfilterval), {P}},
    {"name_rowcomponent", ON(jinspector_name_rowcomponent), {P}},
    {"name_textcolor", ON(jinspector_name_textcolor), {P}},
    {"name_textstyle", ON(jinspector_name_textstyle), {P}},
    {"name_setvalue", ON(jinspector_name_setvalue), {P}},
    {"name_sort", ON(jinspector_name_sort), {P}},
    {"value_rowcomponent", ON(jinspector_value_rowcomponent), {P}},
    {"value_setvalue", ON(jinspector_value_setvalue), {P}},
    {"value_endchange", ON(jinspector_value_endchange), {P}},
    {"value_beginchange", ON(jinspector_value_beginchange), {P}},
    {"sortdata", ON(jinspector_sortdata), {P}},
    {"clientfontsize", ON(jinspector_clientfontsize), {P}},
    {"clientfontname", ON(jinspector_clientfontname), {P}},
    {"clientfontface", ON(jinspector_clientfontface), {P}},
    {"attr_deleted", ON(jinspector_attr_deleted), {P}},
    {"attr_added", ON(jinspector_attr_added), {P}},
    {"columnheaderclue", ON(jinspector_columnheaderclue), {P}},
    {"cell_clue", ON(jinspector_cell_clue), {P}},
    {"getselected", ON(jinspector_getselected), {P}},
    {"editattr", ON(jinspector_editattr), {atomtype_sym, atomtype_long}},
    {"getfonttarget", ON(jinspector_getfonttarget), {P}},
    {"cut", ON(jinspector_textcut), {P}},
    {"copy", ON(jinspector_textcopy), {P}},
    {"paste", ON(jinspector_textpaste), {P}},
    {"textselected", ON(jinspector_textselected), {P}},
};

// Every row starts with the drag role "attribute", read from the t_attreditor field at this
// offset.
const AttrRow kEditorAttrs[] = {
    {"dragrole", "symbol", 0, 0, STORED, static_cast<long>(offsetof(t_attreditor, dragrole)), nullptr, nullptr,
     "attribute", false},
};

// The replies a dragged or dropped row gives, including its name, current and revert values, first
// object and format.
const MessageRow kEditorMessages[] = {
    {"dropaction", ON(attreditor_dropaction), {P}},
    {"getname", ON(attreditor_getname), {P}},
    {"getmsgname", ON(attreditor_getmsgname), {P}},
    {"selectdropped", ON(attreditor_selectdropped), {P}},
    {"getformat", ON(attreditor_getformat), {P}},
    {"getcurrentvalue", ON(attreditor_getcurrentvalue), {P}},
    {"sendboxattr", ON(attreditor_sendboxattr), {P}},
    {"candrag", ON(attreditor_candrag), {P}},
    {"getfirstobject", ON(attreditor_getfirstobject), {P}},
    {"getrevertvalues", ON(attreditor_getrevertvalues), {P}},
};

// Notifications and queries sent to the controller, including the common tab's name and the filter
// method used to fill that tab.
const MessageRow kControllerMessages[] = {
    {"notify", ON(inspectorcontroller_notify), {P}},
    {"updatecommand", ON(inspectorcontroller_updatecommand), {P}},
    {"patcherview_invis", ON(inspectorcontroller_patcherview_invis), {P}},
    {"updatelookandfeel", ON(inspectorcontroller_updatelookandfeel), {P}},
    {"getcommontabname", ON(inspectorcontroller_getcommontabname), {P}},
    {"getcommontabfiltermethod", ON(inspectorcontroller_getcommontabfiltermethod), {P}},
    {"matchinspectees", ON(inspectorcontroller_matchinspectees), {P}},
    {"getfontview", ON(inspectorcontroller_getfontview), {P}},
};

// Each command pairs a handler with an enabler. "undo" and "redo" share both functions, which
// works only because the handler receives the command symbol and passes it on to the patcher view.
// "copyattribute" reuses the "copy" handler but has its own enabler. "showattrdetails" goes to the
// do-nothing handler above.
const CommandRow kControllerCommands[] = {
    {"addattr", ON(inspectorcontroller_addattr), ON(inspectorcontroller_addattr_enable)},
    {"removeattr", ON(inspectorcontroller_removeattr), ON(inspectorcontroller_removeattr_enable)},
    {"attr_reveal", ON(inspectorcontroller_reveal), ON(inspectorcontroller_reveal_enable)},
    {"freeze", ON(inspectorcontroller_freeze), ON(inspectorcontroller_freeze_enable)},
    {"unfreeze", ON(inspectorcontroller_unfreeze), ON(inspectorcontroller_unfreeze_enable)},
    {"showattrs", ON(inspectorcontroller_showattrs), ON(inspectorcontroller_showattrs_enable)},
    {"showattrdetails", ON(inspectorcontroller_showattrdetails), ON(inspectorcontroller_showattrdetails_enable)},
    {"undo", ON(inspectorcontroller_undo), ON(inspectorcontroller_undo_enable)},
    {"redo", ON(inspectorcontroller_undo), ON(inspectorcontroller_undo_enable)},
    {"cut", ON(inspectorcontroller_cut), ON(inspectorcontroller_cut_enable)},
    {"copy", ON(inspectorcontroller_copy), ON(inspectorcontroller_copy_enable)},
    {"paste", ON(inspectorcontroller_paste), ON(inspectorcontroller_paste_enable)},
    {"attr_ref", ON(inspectorcontroller_attr_ref), ON(inspectorcontroller_attr_ref_enable)},
    {"makeselectedattr", ON(inspectorcontroller_makeselectedattr),
     ON(inspectorcontroller_makeselectedattr_enable)},
    {"copyattribute", ON(inspectorcontroller_copy), ON(inspectorcontroller_copyattribute_enable)},
    {"revert", ON(inspectorcontroller_revert), ON(inspectorcontroller_revert_enable)},
    {"setdefault", ON(inspectorcontroller_setdefault), ON(inspectorcontroller_setdefault_enable)},
    {"setnameddefault", ON(inspectorcontroller_setnameddefault),
     ON(inspectorcontroller_setnameddefault_enable)},
    {"setfrozen", ON(inspectorcontroller_setfrozen), ON(inspectorcontroller_setfrozen_enable)},
};

// "inspectee" is NOUSERSET and "inspector_patcher" is NOSET; only "canshowattrs" is open to the
// user.
const AttrRow kSingleAttrs[] = {
    {"inspectee", "object", 0, NOUSERSET, STORED, static_cast<long>(offsetof(t_singleinspector, inspectee)), nullptr,
     nullptr, nullptr, false},
    {"inspector_patcher", "object", 0, NOSET, STORED,
     static_cast<long>(offsetof(t_singleinspector, inspector_patcher)), nullptr, nullptr, nullptr, false},
    {"canshowattrs", "char", 0, 0, STORED, static_cast<long>(offsetof(t_singleinspector, canshowattrs)), nullptr,
     nullptr, nullptr, false},
};

const MessageRow kSingleMessages[] = {
    {"notify", ON(singleinspector_notify), {P}},
    {"updatecommand", ON(singleinspector_updatecommand), {P}},
    {"patcherview_invis", ON(singleinspector_patcherview_invis), {P}},
    {"getcommontabname", ON(singleinspector_getcommontabname), {P}},
    {"getcommontabfiltermethod", ON(singleinspector_getcommontabfiltermethod), {P}},
    {"fontinfochanged", ON(singleinspector_fontinfochanged), {P}},
    {"updatelookandfeel", ON(singleinspector_updatelookandfeel), {P}},
    {"getfontview", ON(singleinspector_getfontview), {P}},
};

// Add and remove use the "_single" names, kept apart from the controller's "addattr" and
// "removeattr". The five skin and preference commands share one handler and one enabler, which
// must tell them apart by the command name.
const CommandRow kSingleCommands[] = {
    {"addattr_single", ON(singleinspector_addattr), ON(singleinspector_addattr_enable)},
    {"removeattr_single", ON(singleinspector_removeattr), ON(singleinspector_removeattr_enable)},
    {"loadskin", ON(singleinspector_command), ON(singleinspector_command_enable)},
    {"saveskin", ON(singleinspector_command), ON(singleinspector_command_enable)},
    {"listpaths", ON(singleinspector_command), ON(singleinspector_command_enable)},
    {"defaultdefaults", ON(singleinspector_command), ON(singleinspector_command_enable)},
    {"showprefsfolder", ON(singleinspector_command), ON(singleinspector_command_enable)},
    {"copyattribute", ON(singleinspector_copyattribute), ON(singleinspector_copyattribute_enable)},
    {"revert", ON(singleinspector_revert), ON(singleinspector_revert_enable)},
    {"setdefault", ON(singleinspector_setdefault), ON(singleinspector_setdefault_enable)},
    {"setnameddefault", ON(singleinspector_setnameddefault), ON(singleinspector_setnameddefault_enable)},
    {"undo", ON(singleinspector_undo), ON(singleinspector_undo_enable)},
    {"redo", ON(singleinspector_undo), ON(singleinspector_undo_enable)},
    {"showattrs", ON(singleinspector_showattrs), ON(singleinspector_showattrs_enable)},
};

// Element count known at compile time. The argument must be a real array: given a pointer, it
// would divide the pointer's size instead.
#define N(a) static_cast<long>(sizeof(a) / sizeof((a)[0]))

// Six tables, one per class, each made of a class row, then attributes, messages and commands,
// each as a pointer with its count. Null with 0 marks a part the class lacks. The object list and
// symobj have only their class rows.
const Table kTables[] = {
    {&kInspectorClass, kInspectorAttrs, N(kInspectorAttrs), kInspectorMessages, N(kInspectorMessages), nullptr, 0},
    {&kEditorClass, kEditorAttrs, N(kEditorAttrs), kEditorMessages, N(kEditorMessages), nullptr, 0},
    {&kControllerClass, nullptr, 0, kControllerMessages, N(kControllerMessages), kControllerCommands,
     N(kControllerCommands)},
    {&kSingleClass, kSingleAttrs, N(kSingleAttrs), kSingleMessages, N(kSingleMessages), kSingleCommands,
     N(kSingleCommands)},
    {&kListClass, nullptr, 0, nullptr, 0, nullptr, 0},
    {&kSymobjClass, nullptr, 0, nullptr, 0, nullptr, 0},
};

// New boxes start 200 by 200 at the origin, in 10-point Arial; each default is text parsed by its
// type.
const BoxDefault kBoxDefaults[] = {
    {"patching_rect", "float64", "0. 0. 200. 200."},
    {"fontname", "symbol", "Arial"},
    {"fontsize", "float64", "10."},
};

} // namespace

// Returns the static table array, which lasts for the whole program and must not be freed. *count
// receives 6.
const Table *class_tables(long *count)
{
    // count may be null when the caller wants only the array.
    if (count)
        *count = N(kTables);
    return kTables;
}

// The default box attributes, three rows of name, type and text value, in the same static form as
// class_tables.
const BoxDefault *box_defaults(long *count)
{
    if (count)
        *count = N(kBoxDefaults);
    return kBoxDefaults;
}

// Returns the preferences handler and, through name, the client's name; either output can be
// ignored by passing null for name.
PreferencesClient preferences_client(const char **name)
{
    if (name)
        *name = "jinspector_preferences";
    return jinspector_preferences;
}

} // namespace nox_inspector
