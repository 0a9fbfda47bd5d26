// The quick-reference menu of a box, its item hints, the enumeration functions and the control
// maker that turns a chosen entry into a connected box. Main thread.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/inlet.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/shell/jclue.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jpopupmenu_internal.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jbox_ports.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/model/jpatchercontroller.h"
#include "jpatcherlib/model/jpatchercontroller_edits.h"
#include "jpatcherlib/ui/jbox_quickref_internal.h"

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Text, background, highlighted background and header colours shared by every quick-reference menu
// through jbox_quickref_stylemenu; s_frozen colours only the items that show frozen values.
const t_jrgba s_text = {0.239216, 0.207843, 0.207843, 1.};
const t_jrgba s_bg = {0.956863, 0.984314, 0.843137, 1.};
const t_jrgba s_hilitebg = {0.847059, 0.866667, 0.752941, 1.};
const t_jrgba s_header = {0.5, 0.5, 0.5, 1.};
const t_jrgba s_frozen = {0.2235294117647059, 0.36470588235294116, 0.615686274509804, 1.};

// A heading is a non-empty text ending in ':', e.g. "Messages:"; the empty test keeps strlen() - 1
// from reading before the text.
bool is_heading(t_symbol *s) { return s && *s->name && s->name[std::strlen(s->name) - 1] == ':'; }

// Finds the first position in [from, to) whose text equals text exactly, skipping attribute
// entries (their entry is only the attribute name, left for later); JBOX_QUICKREF_NOHEADING when
// absent, which is larger than any position below JBOX_QUICKREF_MAXENTRIES.
long find_heading(t_symbol **entries, const t_jbox_quickref_attrentry *attrs, long from, long to, const char *text)
{
    for (long i = from; i < to; i++)
        if (!attrs[i].attr && entries[i] && std::strcmp(entries[i]->name, text) == 0)
            return i;
    return JBOX_QUICKREF_NOHEADING;
}

// Whether position i lies in an attribute section: after its heading, before the messages heading
// of the same list (or the list's end).
bool in_section(long i, long heading, long next, long end)
{
    // Example: heading 3, next 10, end 20 gives true for 4 to 9; with no messages heading, next is
    // JBOX_QUICKREF_NOHEADING, so the section runs to end.
    return heading != JBOX_QUICKREF_NOHEADING && i > heading && i < std::min(next, end);
}

// What finishing the menu's items needs: the entries, the attributes of the entries left for
// later, the inlet the entries are tested against, and the flags each list was made with.
struct MenuItems {
    t_jbox_quickref_track *track;
    const t_jbox_quickref_attrentry *attrs;
    // Where the entry tests look for refusal: the object itself at inlet 0, else inlet_nth(obj,
    // inlet).
    void *inletptr;
    long inlet;
    bool methodobjects;
    // The flags the box's list and the object's list were made with, handed back to
    // jbox_quickref_attributetext for the entries of each list.
    long boxflags, objflags;
    std::string text; // each item's text is written here first
    // Sorted by address, as std::binary_search in complete_item needs; filled once, when the first
    // item is completed.
    std::vector<t_symbol *> refused; // words the inlet's method objects refuse, read with the first item
    bool refusedread = false;
};

// An entry's item as the menu shows it: its text (an attribute's with type and value), disabled
// when the inlet refuses its word, and its frozen values in the frozen colour.
void complete_item(void *data, juce::PopupMenu::Item &item)
{
    // Called by the menu for each item; item IDs are entry position + 1, so the action items,
    // numbered past total, are left as they were added.
    auto *m = static_cast<MenuItems *>(data);
    const t_jbox_quickref_track &track = *m->track;
    const long i = item.itemID - 1;
    if (i < 0 || i >= track.total || !track.entries[i])
        return; // the actions are complete as added
    t_symbol *e = track.entries[i];
    const bool ofbox = i < track.boxcount;
    std::string &text = m->text;
    text.clear();
    t_symbol *word = nullptr;
    const t_jbox_quickref_attrentry &attr = m->attrs[i];
    // An attribute entry's owner and flags come from its list: positions below boxcount belong to
    // the box. The entry symbol is the attribute name, so it serves as the word directly.
    if (attr.attr) {
        jbox_quickref_attributetext(text, ofbox ? track.box : track.obj, e, attr, ofbox ? m->boxflags : m->objflags);
        word = e;
    } else {
        // Both entry tests read the entry's first word: it is made once.
        text = e->name;
        const std::string w = jbox_quickref_firstword(e->name);
        word = w.empty() ? nullptr : S(w.c_str());
    }
    // The class's method objects are walked once for the whole menu; worddisabled below is
    // therefore asked with false, which leaves only the inlet's own "checkin" to it.
    if (m->methodobjects && !m->refusedread) {
        m->refused = jbox_quickref_refusedwords(track.obj, m->inlet);
        m->refusedread = true;
    }
    // An entry with no first word (blank text) is never disabled.
    const bool disabled = word && (jbox_quickref_worddisabled(track.obj, m->inletptr, m->inlet, word, false) ||
                                   std::binary_search(m->refused.begin(), m->refused.end(), word));
    t_object *frozentarget = nullptr;
    // Only an attribute whose "frozen" attribute is set can show frozen values.
    if (!attr.attr || attr.maybefrozen) {
        // The box's attribute section ends at its messages heading or at boxcount; the object's
        // ends at its messages heading or at total.
        if (in_section(i, track.boxattributes, track.boxmessages, track.boxcount))
            frozentarget = track.box;
        else if (in_section(i, track.objattributes, track.objmessages, track.total))
            frozentarget = track.obj;
    }
    // jbox_quickref_wordfrozen returns a new text (freed below after conversion) or null when the
    // attribute has no frozen value.
    char *frozen = frozentarget && word ? jbox_quickref_wordfrozen(frozentarget, text.c_str(), word) : nullptr;
    // With its length given, the text is copied as it is instead of character by character.
    item.text = frozen ? juce::String::fromUTF8(frozen) : juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
    item.isEnabled = !disabled;
    if (frozen) {
        item.colour = juce_color_from_jrgba(&s_frozen);
        sysmem_freeptr(frozen);
    }
}

// Adapts the menu's item callback to jbox_quickref_itemtrack; userdata is the track record
// registered in jbox_quickref_show.
void itemcallback(void *userdata, const char *text, long itemid, long, long, long, void *)
{
    jbox_quickref_itemtrack(static_cast<t_jbox_quickref_track *>(userdata), text, itemid);
}

// Both parts give "label: description"; one part alone is written as it is; neither clears the
// hint.
void write_hint(t_symbol *word, t_symbol *label, t_symbol *description)
{
    if (label && description) {
        std::string t = std::string(label->name) + ": " + description->name;
        jclue_writetext(0, word->name, t.c_str());
    } else if (description || label) {
        jclue_writetext(0, word->name, (description ? description : label)->name);
    } else {
        jclue_clear();
    }
}

// The attribute's "label" attribute, or null when there is no object, no such attribute or an
// empty label.
t_symbol *attribute_label(t_object *x, t_symbol *word)
{
    t_object *attr = x ? object_attr_get(x, word) : nullptr;
    t_symbol *label = attr ? object_attr_getsym(attr, S("label")) : nullptr;
    return label && *label->name ? label : nullptr;
}

// Null when the lookup is not set; the dictionary answered is borrowed, not freed here.
t_dictionary *class_info(t_object *x)
{
    const auto &l = jbox_quickref_lookups();
    return x && l.classinfo ? l.classinfo(object_class(x)) : nullptr;
}

t_symbol *fallback_description(t_object *x, t_symbol *section, t_symbol *word)
{
    const auto &l = jbox_quickref_lookups();
    t_dictionary *d = l.fallback ? l.fallback(x, section, word) : nullptr;
    return d ? jbox_quickref_dictsym(d, S("description")) : nullptr;
}

// Where the made box goes: above the box, at the inlet's x for an inlet other than 0.
t_pt control_position(t_object *box, t_object *view, long inlet)
{
    // Example: a box at (100, 200) puts the control at (100, 170) for inlet 0; for other inlets
    // the x follows the inlet's placement less the patcher's inlet inset, never left of the box.
    // If placement fails, the box's x stays.
    t_rect r = {0, 0, 0, 0};
    jbox_get_patching_rect(box, &r);
    t_pt p = {r.x, r.y - 30.};
    if (inlet != 0) {
        t_rect io = {0, 0, 0, 0};
        auto *patcher = reinterpret_cast<t_jpatcher *>(jbox_get_patcher(reinterpret_cast<t_jbox *>(box)));
        if (jbox_ioplacement(reinterpret_cast<t_jbox *>(box), view, inlet, &io, nullptr, 0) == 0)
            p.x = std::max(r.x, r.x + io.x - (patcher ? patcher->p_inletinset : 0.));
    }
    return p;
}

// Escapes quotes and backslashes and wraps the text in quotes, e.g. a"b becomes "a\"b".
std::string quote_text(const std::string &text)
{
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

// getformat writes into av or hands back another block in p, which is freed here; with no atoms
// the single placeholder "$1" is used.
std::string format_text(t_object *attr, t_object *target)
{
    t_atom av[20];
    long ac = 20;
    t_atom *p = av;
    std::memset(av, 0, sizeof av);
    object_method(attr, S("getformat"), target, &ac, &p);
    const std::string out = jbox_quickref_atomstext(std::min(ac, 20L), p);
    if (p && p != av)
        sysmem_freeptr(p);
    return out.empty() ? "$1" : out;
}

// The description of the control for the name, and the text to edit afterwards (empty: no edit).
std::string control_description(t_object *box, t_symbol *name, t_pt at, std::string &edittext, bool &edit)
{
    // Chooses in order: button, number or flonum for bang, int and float; an attrui for an
    // attribute of the object, else of the box (sent through "sendbox "); otherwise a message box,
    // with placeholders when the method takes arguments. "anything" names no word of its own.
    char pos[128];
    std::snprintf(pos, sizeof pos, "@patching_position %.6f %.6f", at.x, at.y);
    edit = false;
    if (name == S("bang"))
        return std::string("@noxclass button ") + pos;
    if (name == S("int"))
        return std::string("@noxclass number ") + pos;
    if (name == S("float"))
        return std::string("@noxclass flonum ") + pos;
    t_object *obj = jbox_get_object(box);
    t_object *target = obj;
    t_object *attr = obj ? object_attr_get(obj, name) : nullptr;
    const char *prefix = "";
    if (!attr && (attr = object_attr_get(box, name)) != nullptr) {
        target = box;
        prefix = "sendbox ";
    }
    if (attr) {
        // A non-empty "msgattrname" replaces the attribute's name both in the attrui's @attr and
        // in the text to edit.
        t_symbol *msgname = object_attr_getsym(attr, S("msgattrname"));
        if (!msgname || !*msgname->name)
            msgname = name;
        edittext = std::string(prefix) + msgname->name + " " + format_text(attr, target);
        edit = true;
        return std::string("@noxclass attrui ") + pos + " @attr " + msgname->name;
    }
    const std::string word = name == S("anything") ? std::string() : std::string(name->name);
    t_messlist *m = jbox_quickref_findmethod(obj, name);
    long nargs = 0;
    // Counts the method's argument types until the first empty slot, at most NOX_MESSLIST_MAXARGS.
    while (m && nargs < NOX_MESSLIST_MAXARGS && m->m_type[nargs])
        nargs++;
    if (nargs == 0)
        return std::string("@noxclass message ") + pos + (word.empty() ? "" : " @text " + quote_text(word));
    static const char *const placeholders[] = {"$1", "$1 $2", "$1 $2 $3", "$1 $2 $3 $4", "$1 $2 $3 $4 $5"};
    // At most five placeholders: a method named set with two argument types gives "set $1 $2",
    // with seven types "set $1 $2 $3 $4 $5".
    edittext = word + " " + placeholders[std::min(nargs, 5L) - 1];
    edit = true;
    return std::string("@noxclass message ") + pos + " @text " + quote_text(edittext);
}

} // namespace

// The look-and-feel is shared rather than owned by each menu, so destroying a menu leaves it in
// place.
void jbox_quickref_stylemenu(t_jpopupmenu *menu)
{
    // Every quick-reference menu has the same look: one look-and-feel serves them all, for the
    // life of the process.
    static JPopupMenuLookAndFeel *const look = new JPopupMenuLookAndFeel();
    jpopupmenu_sharelookandfeel(menu, look);
    t_jrgba header = s_header;
    jpopupmenu_setheadercolor(menu, &header);
    jpopupmenu_setcolors(menu, s_text, s_bg, s_text, s_hilitebg);
    // The font is made again only when the preference names another one.
    static t_symbol *madefor = nullptr;
    // The font is cached with the name it was made for; an unset or empty preference falls back to
    // "Arial", bold at 11.5.
    static t_jfont *font = nullptr;
    t_symbol *fontname = preferences_getsym("system_fontname");
    if (!fontname || !*fontname->name)
        fontname = gensym("Arial");
    if (!font || fontname != madefor) {
        if (font)
            jfont_destroy(font);
        font = jfont_create(fontname->name, 0, 1, 11.5);
        madefor = fontname;
    }
    if (font)
        jpopupmenu_setfont(menu, font);
}

extern "C" {

// The control is created and connected inside one "New Object" transaction. It is selected only
// when no edit follows; its outlet 0 goes to the box's inlet.
void jbox_quickref_makeobject(t_object *box, t_object *view, long inlet, t_symbol *name)
{
    if (!box || !name)
        return;
    auto *patcher = reinterpret_cast<t_jpatcher *>(jbox_get_patcher(reinterpret_cast<t_jbox *>(box)));
    auto *c = patcher ? reinterpret_cast<t_jpatchercontroller *>(patcher->p_controller) : nullptr;
    if (!c) {
        object_error(box, "no patcher to make the control in");
        return;
    }
    std::string edittext;
    bool edit = false;
    const std::string description = control_description(box, name, control_position(box, view, inlet), edittext, edit);
    t_dictionary *d = dictionary_sprintf("%s", description.c_str());
    if (!d)
        return;
    if (view)
        jpatchercontroller_setpatcherview(c, view);
    jpatchercontroller_begintransaction(c, "New Object");
    t_object *made = jpatchercontroller_createobject(c, d, JPC_NEW_AVOID | (edit ? 0 : JPC_NEW_SELECT));
    if (made)
        jpatchercontroller_connectobjects(c, made, 0, box, inlet);
    jpatchercontroller_endtransaction(c);
    // The edit needs a view and a made control; the caret goes to the end and the placeholders are
    // highlighted. Example: "set $1 $2" finds " $" at 3, so start is 4, end 9, and "$1 $2" (5
    // characters) is highlighted; with no placeholder the region is empty at the end.
    if (!made || !edit || !view)
        return;
    object_method(view, S("begineditbox"), made);
    const long end = static_cast<long>(edittext.size());
    const size_t dollar = edittext.find(" $");
    const long start = dollar == std::string::npos ? end : static_cast<long>(dollar) + 1;
    object_method(view, S("seteditboxcaretposition"), reinterpret_cast<void *>(static_cast<t_ptr_int>(end)));
    object_method(view, S("seteditboxhighlightedregion"), reinterpret_cast<void *>(static_cast<t_ptr_int>(start)),
                  reinterpret_cast<void *>(static_cast<t_ptr_int>(end - start)));
}

// Always connects at inlet 0, unlike the menu, which uses the inlet it was shown for.
void jbox_quickref_action(t_object *box, t_object *view, const char *text)
{
    const std::string word = jbox_quickref_firstword(text);
    if (!word.empty())
        jbox_quickref_makeobject(box, view, 0, S(word.c_str()));
}

// own: the box has no separate object, so a single list is made from the box. Otherwise the box's
// list (only with mode bit 0) comes first with renamed headings, and the object's list is appended
// after boxcount.
void jbox_quickref_show(t_object *box, t_object *view, long mode, long inlet)
{
    if (!box)
        return;
    t_object *obj = jbox_get_object(box);
    const bool own = !obj || obj == box;
    if (!obj)
        obj = box;
    std::vector<t_symbol *> entries(JBOX_QUICKREF_MAXENTRIES, nullptr);
    // Every listed entry writes its place (an attribute or nothing), so the list is not cleared.
    const auto attrs = std::make_unique_for_overwrite<t_jbox_quickref_attrentry[]>(JBOX_QUICKREF_MAXENTRIES);
    long count = 0;
    t_jbox_quickref_track track{};
    track.box = box;
    track.obj = obj;
    // Every heading starts absent, so the section tests stay false for lists that are never made.
    track.boxmessages = track.objmessages = track.boxattributes = track.objattributes = JBOX_QUICKREF_NOHEADING;
    track.entries = entries.data();
    const long base = QUICKREF_ATTRIBUTES | QUICKREF_MESSAGES | QUICKREF_HEADINGS | QUICKREF_TYPED | QUICKREF_TEXTFLAG;
    const long unsettable = (mode & 2) ? QUICKREF_UNSETTABLE : 0;
    const long boxflags = base | unsettable | ((mode & 1) ? QUICKREF_BOXATTRS : 0);
    // Both lists write into the same arrays: count carries the box's total into the object's
    // listing, which appends from there.
    if (own || (mode & 1)) {
        jbox_quickref_listentries(box, boxflags, &count, entries.data(), attrs.get());
        track.boxattributes = find_heading(entries.data(), attrs.get(), 0, count, "Attributes:");
        track.boxmessages = find_heading(entries.data(), attrs.get(), 0, count, "Messages:");
        if (!own) {
            if (track.boxattributes != JBOX_QUICKREF_NOHEADING)
                entries[track.boxattributes] = S("Box Attributes:");
            if (track.boxmessages != JBOX_QUICKREF_NOHEADING)
                entries[track.boxmessages] = S("Box Messages:");
        }
    }
    // Set after the box's list and before the object's, so positions below boxcount are the box's
    // entries.
    track.boxcount = count;
    if (!own) {
        jbox_quickref_listentries(obj, base | unsettable, &count, entries.data(), attrs.get());
        track.objattributes = find_heading(entries.data(), attrs.get(), track.boxcount, count, "Attributes:");
        track.objmessages = find_heading(entries.data(), attrs.get(), track.boxcount, count, "Messages:");
    }
    track.total = count;
    track.boxinfo = class_info(box);
    track.objinfo = own ? track.boxinfo : class_info(obj);

    // The entries' texts, enabled states and frozen values are read when the menu is shown (or a
    // reader completes it): building stays cheap for objects with many attributes.
    MenuItems items{&track, attrs.get(), inlet == 0 ? static_cast<void *>(obj) : inlet_nth(obj, inlet), inlet,
                    jbox_quickref_hasmethodobjects(obj), boxflags, base | unsettable, {}, {}, false};
    t_jpopupmenu *menu = jpopupmenu_create();
    jbox_quickref_stylemenu(menu);
    jpopupmenu_setcompleter(menu, complete_item, &items);
    // Items are added with empty text and completed by complete_item when shown; empty or null
    // entries become separators and headings become headers, so only items can be chosen.
    for (long i = 0; i < count; i++) {
        t_symbol *e = entries[i];
        if (attrs[i].attr) {
            jpopupmenu_additem(menu, static_cast<int>(i + 1), "", nullptr, 0, 0, nullptr);
        } else if (!e || !*e->name) {
            jpopupmenu_addseperator(menu);
        } else if (is_heading(e)) {
            jpopupmenu_addheader(menu, e->name);
        } else {
            jpopupmenu_additem(menu, static_cast<int>(i + 1), "", nullptr, 0, 0, nullptr);
        }
    }
    // The four actions take IDs count + 1 to count + 4 and are added only when the box has a
    // non-empty description.
    jpopupmenu_addheader(menu, str_tr("Actions:"));
    t_symbol *description = jbox_getdescription(reinterpret_cast<t_jbox *>(box));
    if (description && *description->name) {
        static const char *const actions[] = {"Open %s Help File", "Open %s Reference", "Search for %s in File Browser"};
        for (int k = 0; k < 3; k++) {
            char text[512];
            std::snprintf(text, sizeof text, str_tr(actions[k]), description->name);
            jpopupmenu_additem(menu, static_cast<int>(count + 1 + k), text, nullptr, 0, 0, nullptr);
        }
        jpopupmenu_additem(menu, static_cast<int>(count + 4), str_tr("Send Message..."), nullptr, 0, 0, nullptr);
    }
    // The item callback is global: it is cleared right after the popup, since track and items live
    // only during this call.
    jpopupmenu_setitemcallback(itemcallback, &track);
    const int chosen = jpopupmenu_popup_abovebox(menu, box, view, 0, 0);
    jpopupmenu_setitemcallback(nullptr, nullptr);
    jclue_clear();
    jpopupmenu_destroy(menu);

    // Below 1: the menu was dismissed without a choice.
    if (chosen < 1)
        return;
    // An entry's first word goes to the maker at the inlet the menu was shown for.
    if (chosen <= count) {
        const std::string word = jbox_quickref_firstword(entries[chosen - 1]->name);
        if (!word.empty())
            jbox_quickref_makeobject(box, view, inlet, S(word.c_str()));
    } else if (chosen == count + 1) {
        object_method(box, S("help"));
    } else if (chosen == count + 2) {
        object_method(box, S("reference"));
    } else if (chosen == count + 3) {
        // The file browser is asked for through the object bound to the symbol "nox", with a query
        // on the object's class name; nothing happens when no object is bound.
        auto *nox = static_cast<t_object *>(S("nox")->thing);
        if (nox) {
            char query[512];
            std::snprintf(query, sizeof query, "ezquery name contains %s", object_classname(obj)->name);
            t_atom av[2];
            atom_setsym(av, S("@default_query"));
            atom_setsym(av + 1, S(query));
            object_method_typed(nox, S("newfilebrowser"), 2, av, nullptr);
        }
    } else if (chosen == count + 4 && view) {
        object_method(view, S("sendboxmsg"), reinterpret_cast<void *>(1), box);
    }
}

// Finds the entry's section by comparing its position with the heading positions from the last
// list back: object messages, object attributes, box messages, box attributes. Absent headings
// hold JBOX_QUICKREF_NOHEADING, which no position reaches. Example: object headings at 20 and 40
// put position 25 among the object's attributes.
void jbox_quickref_itemtrack(t_jbox_quickref_track *record, const char *, long itemid)
{
    const long pos = itemid - 1;
    if (!record || pos < 0 || pos >= record->total || !record->entries || !record->entries[pos]) {
        jclue_clear();
        return;
    }
    bool messages;
    bool ofobject = true;
    if (pos >= record->objmessages) {
        messages = true;
    } else if (pos >= record->objattributes) {
        messages = false;
    } else if (pos >= record->boxmessages) {
        messages = true;
        ofobject = false;
    } else if (pos >= record->boxattributes) {
        messages = false;
        ofobject = false;
    } else {
        jclue_clear();
        return;
    }
    const std::string w = jbox_quickref_firstword(record->entries[pos]->name);
    if (w.empty()) {
        jclue_clear();
        return;
    }
    t_symbol *word = S(w.c_str());
    t_symbol *section = S(messages ? "methods" : "attributes");
    t_object *x = ofobject ? record->obj : record->box;
    // Only attributes have labels; the description comes from the class information of the entry's
    // list, then from the fallback lookup.
    t_symbol *label = messages ? nullptr : attribute_label(x, word);
    t_symbol *description = jbox_quickref_infodescription(ofobject ? record->objinfo : record->boxinfo, section, word);
    if (!description)
        description = fallback_description(x, section, word);
    write_hint(word, label, description);
}

// For enumerated entries, which carry no positions: the label and description are looked for on
// the object first, then on the box, and the description finally through the fallback lookup.
void jbox_quickref_trackitem(t_object *box, t_symbol *entry, t_symbol *section, void *itemcomponent)
{
    if (!box || !entry) {
        jclue_clear();
        return;
    }
    const std::string w = jbox_quickref_firstword(entry->name);
    if (w.empty()) {
        jclue_clear();
        return;
    }
    t_symbol *word = S(w.c_str());
    t_object *obj = jbox_get_object(box);
    if (!obj)
        obj = box;
    t_symbol *label = nullptr;
    if (section == S("attributes")) {
        label = attribute_label(obj, word);
        if (!label && obj != box)
            label = attribute_label(box, word);
    }
    t_symbol *description = jbox_quickref_infodescription(class_info(obj), section, word);
    if (!description && obj != box)
        description = jbox_quickref_infodescription(class_info(box), section, word);
    if (!description)
        description = fallback_description(obj, section, word);
    // With a description, the label becomes the item's tooltip when an item component is given;
    // otherwise the label alone is the hint.
    if (description) {
        jclue_writetext(0, word->name, description->name);
        if (label && itemcomponent)
            jpopupmenu_setitemtooltip(itemcomponent, label->name);
    } else if (label) {
        jclue_writetext(0, word->name, label->name);
    } else {
        jclue_clear();
    }
}

// Outputs are reset first so every early return leaves 0 entries and null arrays. The entries are
// copied into arrays of exactly n places; when an allocation fails, both arrays and all the icons
// are freed.
static void enumerate(t_object *box, long flags, long *count, t_symbol ***names, t_jsurface ***icons)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    if (icons)
        *icons = nullptr;
    if (!box || !count || !names || jbox_numinlets(reinterpret_cast<t_jbox *>(box)) <= 0)
        return;
    std::vector<t_symbol *> entries(JBOX_QUICKREF_MAXENTRIES, nullptr);
    std::vector<t_jsurface *> images(JBOX_QUICKREF_MAXENTRIES, nullptr);
    long n = 0;
    t_object *obj = jbox_get_object(box);
    object_obex_quickref_extended(obj ? obj : box, flags, &n, entries.data(), images.data());
    if (n <= 0)
        return;
    *names = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(n * sizeof(t_symbol *))));
    if (icons)
        *icons = static_cast<t_jsurface **>(sysmem_newptr(static_cast<t_ptr_size>(n * sizeof(t_jsurface *))));
    if (!*names || (icons && !*icons)) {
        if (*names)
            sysmem_freeptr(*names);
        if (icons && *icons)
            sysmem_freeptr(*icons);
        *names = nullptr;
        if (icons)
            *icons = nullptr;
        jbox_quickref_freeicons(n, images.data());
        return;
    }
    std::copy(entries.begin(), entries.begin() + n, *names);
    if (icons)
        std::copy(images.begin(), images.begin() + n, *icons);
    else
        jbox_quickref_freeicons(n, images.data());
    *count = n;
}

void jbox_quickref_enumerate_attributes(t_object *box, long *count, t_symbol ***names, t_jsurface ***icons)
{
    // QUICKREF_ATTRIBUTES | QUICKREF_ICONS | QUICKREF_TEXTFLAG, i.e. 0x40 + 0x80 + 0x4 = 196.
    enumerate(box, QUICKREF_ATTRIBUTES | QUICKREF_ICONS | QUICKREF_TEXTFLAG, count, names, icons);
}

void jbox_quickref_enumerate_messages(t_object *box, long *count, t_symbol ***names, void *)
{
    // QUICKREF_MESSAGES | QUICKREF_TEXTFLAG, i.e. 0x20 + 0x4 = 36; the last argument is not read,
    // so no icons are asked for.
    enumerate(box, QUICKREF_MESSAGES | QUICKREF_TEXTFLAG, count, names, nullptr);
}

} // extern "C"
