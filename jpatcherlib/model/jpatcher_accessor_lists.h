/* The accessor families as lists (jpatcher_accessors.h declares them, jpatcher_accessors.cpp
 * defines them): each row is (function, attribute) or (getter, setter, attribute). Adding an
 * accessor of a plain family is adding its row. C-compatible. */
#ifndef NOX_MODEL_JPATCHER_ACCESSOR_LISTS_H
#define NOX_MODEL_JPATCHER_ACCESSOR_LISTS_H

// Each row is X(function, attribute). The attribute must also appear in NOX_ACC_ATTRS, because the
// definitions read the symbol from a field generated from that list, and a row naming an absent
// attribute does not compile. Symbol getters return what object_attr_getsym reads. Two rows here
// use noxclass, one per object kind, and they share one interned symbol.
#define NOX_ACC_SYM_GET(X) \
    X(jbox_get_hint, hint) \
    X(jbox_get_fontname, fontname) \
    X(jbox_get_noxclass, noxclass) \
    X(textfield_get_emptytext, emptytext) \
    X(jpatcher_get_parentclass, parentclass) \
    X(jpatcher_get_noxclass, noxclass) \
    X(jpatcher_get_filename, filename) \
    X(jpatcher_get_filepath, filepath) \
    X(jpatcher_get_name, name) \
    X(jpatcher_get_title, title)
// Setters take a t_symbol and pass it on unchanged. Getters and setters are independent rows, so
// varname has a setter with no getter, and several attributes have a getter with no setter.
#define NOX_ACC_SYM_SET(X) \
    X(jbox_set_varname, varname) \
    X(jbox_set_hint, hint) \
    X(jbox_set_fontname, fontname) \
    X(textfield_set_emptytext, emptytext) \
    X(jpatcher_set_title, title)
// Flag getters read the attribute as a char and widen it through signed char, so a stored byte of
// 0xFF reads back as -1, not 255. Rows such as pending, drawinlast, nogrow, canhilite, cansave and
// noedit have no setter row, so they are read-only through this interface.
#define NOX_ACC_FLAG_GET(X) \
    X(textfield_get_autofixwidth, autofixwidth) \
    X(textfield_get_justification, justification) \
    X(textfield_get_underline, underline) \
    X(textfield_get_wantstab, wantstab) \
    X(textfield_get_wantsreturn, wantsreturn) \
    X(textfield_get_autoscroll, autoscroll) \
    X(textfield_get_useellipsis, useellipsis) \
    X(textfield_get_wordwrap, wordwrap) \
    X(textfield_get_readonly, readonly) \
    X(textfield_get_noactivate, noactivate) \
    X(textfield_get_selectallonedit, selectallonedit) \
    X(textfield_get_editonclick, editonclick) \
    X(patcherview_get_presentation, presentation) \
    X(patcherview_get_locked, locked) \
    X(patcherview_get_visible, visible) \
    X(jpatchline_get_straightend, straightend) \
    X(jpatchline_get_straightstart, straightstart) \
    X(jpatchline_get_hidden, hidden) \
    X(jpatchline_get_pending, pending) \
    X(jbox_get_presentation, presentation) \
    X(jbox_get_mousedragdelta, mousedragdelta) \
    X(jbox_get_drawinlast, drawinlast) \
    X(jbox_get_nogrow, nogrow) \
    X(jbox_get_growboth, growboth) \
    X(jbox_get_growy, growy) \
    X(jbox_get_outline, outline) \
    X(jbox_get_drawfirstin, drawfirstin) \
    X(jbox_get_ignoreclick, ignoreclick) \
    X(jbox_get_background, background) \
    X(jbox_get_canhilite, canhilite) \
    X(jbox_get_hinttrack, hinttrack) \
    X(jbox_get_hidden, hidden) \
    X(jpatcher_get_fghidden, fghidden) \
    X(jpatcher_get_bghidden, bghidden) \
    X(jpatcher_get_bglocked, bglocked) \
    X(jpatcher_get_dirty, dirty) \
    X(jpatcher_get_presentation, presentation) \
    X(jpatcher_get_locked, locked) \
    X(jpatcher_get_cansave, cansave) \
    X(jpatcher_get_noedit, noedit)
// Flag setters take a char and store it through object_attr_setlong_internal, so the value arrives
// as a long. imprint is the one attribute in this list that has a setter but no getter.
#define NOX_ACC_FLAG_SET(X) \
    X(textfield_set_autofixwidth, autofixwidth) \
    X(textfield_set_justification, justification) \
    X(textfield_set_underline, underline) \
    X(textfield_set_wantstab, wantstab) \
    X(textfield_set_wantsreturn, wantsreturn) \
    X(textfield_set_autoscroll, autoscroll) \
    X(textfield_set_useellipsis, useellipsis) \
    X(textfield_set_wordwrap, wordwrap) \
    X(textfield_set_readonly, readonly) \
    X(textfield_set_noactivate, noactivate) \
    X(textfield_set_selectallonedit, selectallonedit) \
    X(textfield_set_editonclick, editonclick) \
    X(patcherview_set_presentation, presentation) \
    X(patcherview_set_locked, locked) \
    X(patcherview_set_visible, visible) \
    X(jpatchline_set_straightend, straightend) \
    X(jpatchline_set_straightstart, straightstart) \
    X(jpatchline_set_hidden, hidden) \
    X(jbox_set_presentation, presentation) \
    X(jbox_set_mousedragdelta, mousedragdelta) \
    X(jbox_set_outline, outline) \
    X(jbox_set_ignoreclick, ignoreclick) \
    X(jbox_set_background, background) \
    X(jbox_set_hinttrack, hinttrack) \
    X(jbox_set_hidden, hidden) \
    X(jpatcher_set_imprint, imprint) \
    X(jpatcher_set_fghidden, fghidden) \
    X(jpatcher_set_bghidden, bghidden) \
    X(jpatcher_set_bglocked, bglocked) \
    X(jpatcher_set_dirty, dirty) \
    X(jpatcher_set_presentation, presentation) \
    X(jpatcher_set_locked, locked)
// Object getters return whatever object_attr_getobj yields, cast to t_object *. None of these
// links has a setter row.
#define NOX_ACC_OBJ_GET(X) \
    X(textfield_get_owner, owner) \
    X(patcherview_get_topview, topview) \
    X(patcherview_get_patcher, patcher) \
    X(patcherview_get_nextview, nextview) \
    X(jpatchline_get_wiretap, wiretap) \
    X(jpatchline_get_nextline, nextline) \
    X(jpatchline_get_box1, box1) \
    X(jpatchline_get_box2, box2) \
    X(jpatcher_get_toppatcher, toppatcher) \
    X(jpatcher_get_controller, controller) \
    X(jpatcher_get_firstview, firstview) \
    X(jpatcher_get_firstline, firstline) \
    X(jpatcher_get_lastobject, lastobject) \
    X(jpatcher_get_firstobject, firstobject) \
    X(jpatcher_get_collective, collective) \
    X(jpatcher_get_box, box)
// Float getters return the double from object_attr_getfloat. Unlike the rectangle and colour
// setters, the float setters in the next list do no single-precision rounding of their own before
// storing.
#define NOX_ACC_FLOAT_GET(X) \
    X(patcherview_get_zoomfactor, zoomfactor) \
    X(jpatchline_get_straightthresh, straightthresh) \
    X(jbox_get_fontsize, fontsize)
#define NOX_ACC_FLOAT_SET(X) \
    X(patcherview_set_zoomfactor, zoomfactor) \
    X(jpatchline_set_straightthresh, straightthresh) \
    X(jbox_set_fontsize, fontsize)
// Long getters return t_atom_long. Only the wiretap flags can be written back, through the single
// row of NOX_ACC_LONG_SET.
#define NOX_ACC_LONG_GET(X) \
    X(wiretap_get_flags, flags) \
    X(wiretap_get_id, id) \
    X(jpatchline_get_inletnum, inletnum) \
    X(jpatchline_get_outletnum, outletnum) \
    X(jpatchline_get_nummidpoints, nummidpoints) \
    X(jpatcher_get_count, count)
#define NOX_ACC_LONG_SET(X) \
    X(wiretap_set_flags, flags)
// Each row is X(getter, setter, attribute) and yields both functions. The getter succeeds only
// when the attribute holds exactly four numbers (x, y, width, height), and it leaves the caller's
// rectangle untouched otherwise. The setter rounds each of the four numbers to single precision
// and stores them as float atoms.
#define NOX_ACC_RECT(X) \
    X(patcherview_get_rect, patcherview_set_rect, rect) \
    X(jpatcher_get_rect, jpatcher_set_rect, rect) \
    X(jpatcher_get_defrect, jpatcher_set_defrect, defrect) \
    X(jbox_get_presentation_rect, jbox_set_presentation_rect, presentation_rect) \
    X(jbox_get_patching_rect, jbox_set_patching_rect, patching_rect)
// Pair rows also yield a getter and a setter on two numbers. The getter writes neither output
// unless exactly two numbers come back. The setter stores both as doubles through
// object_attr_setdouble_array, with no rounding. jbox_set_size and jbox_set_position call the
// presentation and then the patching setters of these rows.
#define NOX_ACC_PAIR(X) \
    X(jbox_get_presentation_size, jbox_set_presentation_size, presentation_size) \
    X(jbox_get_patching_size, jbox_set_patching_size, patching_size) \
    X(jbox_get_presentation_position, jbox_set_presentation_position, presentation_position) \
    X(jbox_get_patching_position, jbox_set_patching_position, patching_position)
// Colour getters fill a t_jrgba from exactly four numbers in red, green, blue, alpha order, and
// fail otherwise. editing_bgcolor has a getter here but no setter row.
#define NOX_ACC_COLOR_GET(X) \
    X(textfield_get_bgcolor, bgcolor) \
    X(textfield_get_textcolor, textcolor) \
    X(jpatchline_get_color, color) \
    X(jbox_get_color, color) \
    X(jpatcher_get_bgcolor, bgcolor) \
    X(jpatcher_get_editing_bgcolor, editing_bgcolor)
// Colour setters round each component to single precision, so 0.1 is stored as
// 0.100000001490116..., and a colour read back can differ in its last digits from the one that was
// set.
#define NOX_ACC_COLOR_SET(X) \
    X(textfield_set_bgcolor, bgcolor) \
    X(textfield_set_textcolor, textcolor) \
    X(jpatchline_set_color, color) \
    X(jbox_set_color, color) \
    X(jpatcher_set_bgcolor, bgcolor)
// Every attribute the accessors name, interned once by jpatcher_syms_init.
#define NOX_ACC_ATTRS(X) \
    X(hint) \
    X(fontname) \
    X(noxclass) \
    X(emptytext) \
    X(parentclass) \
    X(filename) \
    X(filepath) \
    X(name) \
    X(title) \
    X(varname) \
    X(autofixwidth) \
    X(justification) \
    X(underline) \
    X(wantstab) \
    X(wantsreturn) \
    X(autoscroll) \
    X(useellipsis) \
    X(wordwrap) \
    X(readonly) \
    X(noactivate) \
    X(selectallonedit) \
    X(editonclick) \
    X(presentation) \
    X(locked) \
    X(visible) \
    X(straightend) \
    X(straightstart) \
    X(hidden) \
    X(pending) \
    X(mousedragdelta) \
    X(drawinlast) \
    X(nogrow) \
    X(growboth) \
    X(growy) \
    X(outline) \
    X(drawfirstin) \
    X(ignoreclick) \
    X(background) \
    X(canhilite) \
    X(hinttrack) \
    X(fghidden) \
    X(bghidden) \
    X(bglocked) \
    X(dirty) \
    X(cansave) \
    X(noedit) \
    X(imprint) \
    X(owner) \
    X(topview) \
    X(patcher) \
    X(nextview) \
    X(wiretap) \
    X(nextline) \
    X(box1) \
    X(box2) \
    X(toppatcher) \
    X(controller) \
    X(firstview) \
    X(firstline) \
    X(lastobject) \
    X(firstobject) \
    X(collective) \
    X(box) \
    X(zoomfactor) \
    X(straightthresh) \
    X(fontsize) \
    X(flags) \
    X(id) \
    X(inletnum) \
    X(outletnum) \
    X(nummidpoints) \
    X(count) \
    X(bgcolor) \
    X(textcolor) \
    X(color) \
    X(editing_bgcolor) \
    X(rect) \
    X(defrect) \
    X(presentation_rect) \
    X(patching_rect) \
    X(presentation_size) \
    X(patching_size) \
    X(presentation_position) \
    X(patching_position) \
    X(gridsize) \
    X(textmargins) \
    X(startpoint) \
    X(endpoint) \
    X(classnamespace)

#endif
