// The code box and its per-view component (see codebox.h and docs/text-editor.md).
#include "jpatcherlib/components/codebox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/files/locatefile.h"
#include "core/files/path.h"
#include "core/files/translation.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/string_object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/model/jpatcher_accessors.h"

namespace {

t_noxclass *s_class = nullptr;
// The box's own flags: draw the first inlet, no box drawing, grow in both directions.
constexpr long kCodeBoxFlags = 67;
constexpr long kCodeBoxClassFlags = 0x40000;

template <typename F> method codebox_method(F f) { return nox_kernel_internal::as_method(f); }

using Views = std::vector<std::pair<t_object *, CodeBoxComponent *>>;
// x->views is a heap vector created in codebox_new and deleted in codebox_free. Each view appears
// at most once, because codebox_newpatcherview refuses a view that already has a component.
Views &views(t_codebox *x) { return *static_cast<Views *>(x->views); }

// Linear search by view pointer. Null means this box made no component for that view.
CodeBoxComponent *component_for(t_codebox *x, t_object *view)
{
    for (auto &[v, c] : views(x))
        if (v == view)
            return c;
    return nullptr;
}

// The first view's component is the one read by "updatecode" and "jsave". It is also the target of
// "highlight_range" and of a "paste" without an editor argument.
CodeBoxComponent *first_component(t_codebox *x) { return views(x).empty() ? nullptr : views(x).front().second; }

// The copy is made before the old code is freed, so a text that points into x->code is still valid
// while it is copied. A failed allocation keeps the old code, and a null text stores "".
void set_code(t_codebox *x, const char *text)
{
    const size_t n = text ? std::strlen(text) : 0;
    char *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
    if (!copy)
        return;
    if (n)
        std::memcpy(copy, text, n);
    copy[n] = 0;
    if (x->code)
        sysmem_freeptr(x->code);
    x->code = copy;
}

// The stored code becomes the whole text of the component's document.
void take_code(t_codebox *x, CodeBoxComponent *c)
{
    // A null component leaves the stored code as it was, for example when no view is open.
    if (c)
        set_code(x, c->getEditor().getDocument().getAllContent().toRawUTF8());
}

void annotate(CodeBoxComponent *c, t_dictionary *d)
{
    annotation_component_add_annotation_to_editor(&c->getEditor().getAnnotationComponent(), d);
}

// Drawer mode always lets the editor take clicks. Otherwise the view must exist and be unlocked.
bool editor_takes_clicks(t_codebox *x, t_object *view) { return x->drawermode || (view && !patcherview_get_locked(view)); }

// ---- messages ----

void *codebox_notify(t_codebox *x, t_symbol *s, t_symbol *msg, void *sender, void *data)
{
    // Only attribute changes coming from another object, with attribute data, are handled here.
    // Every notification is still passed to jbox_notify afterwards.
    if (msg == _sym_attr_modified && data && sender && sender != x) {
        auto *view = static_cast<t_object *>(sender);
        t_symbol *name = static_cast<t_symbol *>(object_method(data, gensym("getname")));
        // Zoom changes are resent as the "notifyzoom" message, which looks up the view's contained
        // component itself.
        if (name == gensym("zoomfactor")) {
            object_method(x, gensym("notifyzoom"), view);
        } else if (name == gensym("locked")) {
            if (CodeBoxComponent *c = component_for(x, view))
                c->updateMouseTaking(editor_takes_clicks(x, view));
        } else if (name == gensym("rect") && x->drawermode && component_for(x, view)) {
            t_rect r = {};
            patcherview_get_rect(view, &r);
            const t_rect fill = {0., 0., r.width, r.height};
            jbox_set_rect_for_view(x, view, &fill);
        }
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

void *codebox_nothing(t_codebox *, t_object *) { return nullptr; }

void *codebox_newpatcherview(t_codebox *x, t_object *view)
{
    // A null view, or a view that already has a component, creates nothing. This keeps one
    // component per view.
    if (!view || component_for(x, view))
        return nullptr;
    object_attach_byptr(x, view);
    juce::Component *unused = nullptr;
    object_method(view, _sym_getcomponent, &unused);
    auto *c = new CodeBoxComponent(x);
    c->updateMouseTaking(editor_takes_clicks(x, view));
    views(x).emplace_back(view, c);
    c->setVisible(true);
    c->setMargin(x->margin);
    c->resized();
    c->setInsideSidebar(x->insidebar != 0);
    // Inside the sidebar the code is shown read-only and the frame and button are not drawn (see
    // paint).
    c->getEditor().getCodeEditor().setReadOnly(x->insidebar != 0);
    // The view receives the component as the box's contained component. codebox_freepatcherview
    // expects the view to delete it.
    object_method(view, _sym_setcontainedcomponent, x, c);
    // The loaded code is the document's save point: a patcher just opened is not modified.
    if (x->code)
        c->getEditor().setText(jfont_string_from_utf8(x->code));
    // Errors stored earlier are replayed so that a view opened later shows the same annotations as
    // the others.
    for (t_atom_long i = 0, n = x->errors ? linklist_getsize(x->errors) : 0; i < n; i++)
        annotate(c, static_cast<t_dictionary *>(linklist_getindex(x->errors, i)));
    return nullptr;
}

void *codebox_freepatcherview(t_codebox *x, t_object *view)
{
    juce::Component *contained = nullptr;
    object_method(view, _sym_getcontainedcomponent, x, &contained);
    // With nothing contained, the view is left attached and untouched.
    if (!contained)
        return nullptr;
    Views &v = views(x);
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == view) {
            // The view's edits are kept before its component goes (the view deletes it next).
            take_code(x, it->second);
            v.erase(it);
            break;
        }
    object_detach_byptr(x, view);
    // After the closing view is removed, the code is taken again from the first remaining view, if
    // any. So the stored code follows a view that stays open.
    if (CodeBoxComponent *c = first_component(x))
        take_code(x, c);
    return nullptr;
}

void *codebox_cancopy_forview(t_codebox *x, t_object *view, long *out)
{
    CodeBoxComponent *c = component_for(x, view);
    // Copying is offered only while the view's editor has an active selection. out may be null.
    if (out)
        *out = c && c->getEditor().getCodeEditor().isHighlightActive() ? 1 : 0;
    return nullptr;
}

void *codebox_copy_forview(t_codebox *x, t_object *view)
{
    if (CodeBoxComponent *c = component_for(x, view)) {
        JedCodeEditorComponent &ed = c->getEditor().getCodeEditor();
        if (ed.isHighlightActive()) {
            // The selected range is read from the document and placed on the system clipboard as
            // UTF-8, its length counted in bytes.
            const juce::String text =
                c->getEditor().getDocument().getTextBetween(ed.getSelectionStart(), ed.getSelectionEnd());
            const char *utf8 = text.toRawUTF8();
            systemclip_puttext(utf8, static_cast<long>(std::strlen(utf8)));
        }
    }
    return nullptr;
}

void *codebox_selectall_forview(t_codebox *x, t_object *view)
{
    if (CodeBoxComponent *c = component_for(x, view))
        c->getEditor().getCodeEditor().selectAll();
    return nullptr;
}

void *codebox_paste(t_codebox *x, t_symbol *, long argc, t_atom *argv)
{
    JedCodeEditorComponent *ed = nullptr;
    // A non-null object argument is used as the editor directly, with no class check. Otherwise
    // the first view's editor is used.
    if (argc >= 1 && argv && atom_gettype(argv) == atomtype_obj && atom_getobj(argv))
        ed = static_cast<JedCodeEditorComponent *>(atom_getobj(argv));
    else if (CodeBoxComponent *c = first_component(x))
        ed = &c->getEditor().getCodeEditor();
    if (ed)
        ed->handlePaste();
    return nullptr;
}

void *codebox_updatecode(t_codebox *x)
{
    take_code(x, first_component(x));
    return nullptr;
}

void *codebox_jsave(t_codebox *x, t_dictionary *d)
{
    // The live text is read back first, so the saved "code" includes edits not yet stored. With no
    // code the key is left out.
    codebox_updatecode(x);
    if (d && x->code)
        dictionary_appendstring(d, gensym("code"), x->code);
    return nullptr;
}

void *codebox_notifyzoom(t_codebox *x, t_object *view)
{
    juce::Component *c = nullptr;
    object_method(view, _sym_getcontainedcomponent, x, &c);
    // dynamic_cast skips a contained component that is not a CodeBoxComponent. Such a component
    // gets no zoom.
    if (auto *cb = dynamic_cast<CodeBoxComponent *>(c))
        cb->zoomTo(static_cast<float>(patcherview_get_zoomfactor(view)));
    return nullptr;
}

void *codebox_compile(t_codebox *x)
{
    // Compiling only forwards "compile" to compiletarget. With none set, nothing happens.
    if (x->compiletarget)
        object_method(x->compiletarget, gensym("compile"));
    return nullptr;
}

void *codebox_setcode(t_codebox *x, t_object *string)
{
    // A null string object stores "". Every view's document is then replaced with the stored copy,
    // so all views show the same text.
    const char *text = string ? string_getptr(reinterpret_cast<t_string *>(string)) : nullptr;
    set_code(x, text ? text : "");
    const juce::String now = jfont_string_from_utf8(x->code ? x->code : "");
    for (auto &[v, c] : views(x))
        c->getEditor().getDocument().replaceAllContent(now);
    return nullptr;
}

void *codebox_clearerrors(t_codebox *x)
{
    // Annotations are cleared in each view, and the stored list is replaced by a new empty one.
    // Later views therefore replay no errors.
    for (auto &[v, c] : views(x))
        c->getEditor().getAnnotationComponent().clearAnnotations();
    if (x->errors)
        object_free(x->errors);
    x->errors = linklist_new();
    return nullptr;
}

void *codebox_seterror(t_codebox *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj)
        return nullptr;
    auto *d = static_cast<t_dictionary *>(atom_getobj(argv));
    // Only a dictionary object is accepted. It is cloned, so the caller keeps its own dictionary.
    if (!d || object_classname(d) != gensym("dictionary"))
        return nullptr;
    t_dictionary *copy = dictionary_clone(d);
    if (!copy)
        return nullptr;
    // The clone is shown in every current view, then kept for views opened later. Without a list
    // it is freed.
    for (auto &[v, c] : views(x))
        annotate(c, copy);
    if (x->errors)
        linklist_append(x->errors, copy);
    else
        object_free(copy);
    return nullptr;
}

void *codebox_highlight_range(t_codebox *x, t_symbol *, long argc, t_atom *argv)
{
    CodeBoxComponent *c = first_component(x);
    // Exactly four numbers are needed, and only the first view is highlighted. Floats are accepted
    // and truncated by atom_getlong, so 3.7 becomes 3.
    if (argc != 4 || !argv || !c)
        return nullptr;
    for (long i = 0; i < 4; i++)
        if (atom_gettype(argv + i) != atomtype_long && atom_gettype(argv + i) != atomtype_float)
            return nullptr;
    c->getEditor().getCodeEditor().addHighlightRange(
        static_cast<int>(atom_getlong(argv)), static_cast<int>(atom_getlong(argv + 1)),
        static_cast<int>(atom_getlong(argv + 2)), static_cast<int>(atom_getlong(argv + 3)));
    return nullptr;
}

void *codebox_repaint(t_codebox *x)
{
    for (auto &[v, c] : views(x))
        c->repaint();
    return nullptr;
}

void *codebox_clear_highlights(t_codebox *x)
{
    for (auto &[v, c] : views(x))
        c->getEditor().getCodeEditor().clearHighlightRanges();
    return nullptr;
}

// ---- attributes ----

t_noxerr codebox_setmargin(t_codebox *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    // Missing arguments and an unchanged margin are ignored. A new margin re-lays out and repaints
    // every view.
    const auto m = static_cast<int32_t>(atom_getlong(av));
    if (m == x->margin)
        return NOX_ERR_NONE;
    x->margin = m;
    for (auto &[v, c] : views(x)) {
        c->setMargin(m);
        c->resized();
        c->repaint();
    }
    return NOX_ERR_NONE;
}

t_noxerr codebox_setinsidebar(t_codebox *x, void *, long ac, t_atom *av)
{
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    // Any nonzero value becomes 1. This makes the equality test treat 2 and 1 as the same setting.
    const t_atom_long now = atom_getlong(av) != 0 ? 1 : 0;
    if (now == x->insidebar)
        return NOX_ERR_NONE;
    x->insidebar = now;
    for (auto &[v, c] : views(x))
        c->setInsideSidebar(now != 0);
    return NOX_ERR_NONE;
}

// ---- life ----

void *codebox_new(t_symbol *, long argc, t_atom *argv)
{
    auto *x = reinterpret_cast<t_codebox *>(jbox_alloc(s_class, kCodeBoxFlags, argc, argv));
    if (!x)
        return nullptr;
    // code must be null before set_code runs, because set_code frees any previous x->code.
    x->code = nullptr;
    // The dictionary is among the arguments (jbox_alloc made sure of it).
    for (long i = 0; i < argc; i++)
        if (atom_gettype(argv + i) == atomtype_obj && atom_getobj(argv + i) &&
            object_classname(atom_getobj(argv + i)) == gensym("dictionary")) {
            const char *code = nullptr;
            if (dictionary_getstring(static_cast<t_dictionary *>(atom_getobj(argv + i)), gensym("code"), &code) ==
                    NOX_ERR_NONE &&
                code)
                set_code(x, code);
            break;
        }
    x->compiletarget = nullptr;
    // The view list and the error list are created here and freed in codebox_free. The margin
    // default of 4 matches the attribute's "default".
    x->views = new Views();
    x->syntax = gensym(".js");
    x->margin = 4;
    x->insidebar = 0;
    x->drawermode = 0;
    x->dirty = 0;
    x->errors = linklist_new();
    return jbox_endnew(&x->box, argc, argv);
}

void codebox_free(t_codebox *x)
{
    if (x->views) {
        // Each component forgets the box and its editor's owner before the list goes. The
        // components themselves are not deleted here.
        for (auto &[v, c] : views(x))
            c->detach();
        delete static_cast<Views *>(x->views);
        x->views = nullptr;
    }
    if (x->code)
        sysmem_freeptr(x->code);
    x->code = nullptr;
    jbox_free(&x->box);
    if (x->errors)
        object_free(x->errors);
    x->errors = nullptr;
}

} // namespace

// ---- the component ---------------------------------------------------------------------------------

std::unique_ptr<juce::Drawable> CodeBoxComponent::m_compile;

void CodeBoxComponent::loadCompileIcon()
{
    // The icon is shared by all components and loaded once. If it cannot be found or parsed it
    // stays null and paint draws no icon.
    if (m_compile)
        return;
    char name[MAX_PATH_CHARS] = "compile.svg";
    short path = 0;
    uint32_t type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0))
        return;
    char full[MAX_PATH_CHARS] = "", native[MAX_PATH_CHARS] = "";
    if (path_topathname(path, name, full) || path_nameconform(full, native, 3, 3))
        return;
    std::unique_ptr<juce::XmlElement> xml = juce::parseXML(juce::File(juce::String::fromUTF8(native)));
    if (xml)
        m_compile = juce::Drawable::createFromSVG(*xml);
}

// The editor is created with the box's object as its owner. detach clears that owner again.
CodeBoxComponent::CodeBoxComponent(t_codebox *b) : box(b), editor(std::make_unique<JedTextEditor>(&b->box.b_ob))
{
    // The unzoomed font height is kept so that zoomTo scales from it. Example: a base of 12 at
    // zoom 2 gives 24 rather than compounding.
    baseFontHeight = editor->getCodeEditor().getFont().getHeight();
    addAndMakeVisible(editor->getAnnotationComponent());
    loadCompileIcon();
    resized();
    editor->getCodeEditor().addJedListener(this);
}

CodeBoxComponent::~CodeBoxComponent()
{
    // The listener is removed before the editor is destroyed.
    editor->getCodeEditor().removeJedListener(this);
    editor.reset();
}

void CodeBoxComponent::detach()
{
    // With box null, evaluate sends nothing. A component that outlives its box therefore cannot
    // message it.
    box = nullptr;
    editor->getCodeEditor().setOwner(nullptr);
    editor->getCodeEditor().removeJedListener(this);
}

void CodeBoxComponent::setInsideSidebar(bool inside)
{
    insideSidebar = inside;
    resized();
    repaint();
}

void CodeBoxComponent::zoomTo(float z)
{
    zoom = z;
    juce::Font f = editor->getCodeEditor().getFont();
    f.setHeight(z * baseFontHeight);
    editor->getCodeEditor().setFont(f);
    resized();
    repaint();
}

void CodeBoxComponent::updateMouseTaking(bool editorTakesClicks)
{
    // Both the annotation component and its children follow the same setting.
    editor->getAnnotationComponent().setInterceptsMouseClicks(editorTakesClicks, editorTakesClicks);
}

bool CodeBoxComponent::inButton(juce::Point<float> p) const
{
    // b = 16z + 1. At zoom 1 the button accepts x from 10 to 23.6 and the bottom 13.6 pixels. This
    // is wider than the 0.6b icon drawn by paint.
    const float z = zoom, b = 16.f * z + 1.f, H = static_cast<float>(getHeight());
    return p.x >= 10.f * z && p.x <= 10.f * z + 0.8f * b && p.y >= H - 0.8f * b && p.y <= H;
}

void CodeBoxComponent::setOver(bool over)
{
    // Only a real change repaints, which avoids a repaint on every mouse move.
    if (over == overButton)
        return;
    overButton = over;
    repaint();
}

void CodeBoxComponent::mouseMove(const juce::MouseEvent &e)
{
    if (!insideSidebar)
        setOver(inButton(e.position));
}

void CodeBoxComponent::mouseExit(const juce::MouseEvent &)
{
    if (!insideSidebar)
        setOver(false);
}

void CodeBoxComponent::mouseDown(const juce::MouseEvent &e)
{
    if (insideSidebar || !inButton(e.position))
        return;
    pressed = true;
    repaint();
}

void CodeBoxComponent::mouseUp(const juce::MouseEvent &e)
{
    if (insideSidebar)
        return;
    // Compiles only when the press began on the button and the release is on it too. Releasing
    // elsewhere also drops the hover state.
    if (inButton(e.position)) {
        if (pressed)
            evaluate();
    } else {
        overButton = false;
    }
    pressed = false;
    repaint();
}

void CodeBoxComponent::evaluate()
{
    if (box)
        object_method(box, gensym("compile"));
}

void CodeBoxComponent::resized()
{
    const float z = zoom;
    auto r = getLocalBounds();
    // The margin is applied at each side, scaled by zoom. Outside the sidebar 16z is also taken
    // off the top and the bottom for the frame's bands. Example: margin 4 at zoom 1.5 gives 6
    // pixels at each side and 24 at the top and bottom.
    r = r.reduced(juce::roundToInt(static_cast<float>(margin) * z), 0);
    if (!insideSidebar)
        r = r.reduced(0, juce::roundToInt(16.f * z));
    // The editor's size is clamped at 0 for a component smaller than its margins.
    editor->getAnnotationComponent().setBounds(r.getX(), r.getY(), std::max(0, r.getWidth()), std::max(0, r.getHeight()));
}

void CodeBoxComponent::paint(juce::Graphics &g)
{
    if (!framed || insideSidebar)
        return;
    const float z = zoom, m = static_cast<float>(margin), W = static_cast<float>(getWidth()),
                H = static_cast<float>(getHeight()), b = 16.f * z + 1.f;
    const juce::Font font(juce::Font::getDefaultMonospacedFontName(), 12.5f * z, juce::Font::bold);
    const juce::String label = String_tr("CodeBox");

    g.setColour(juce::Colours::lightgrey);
    juce::Path top;
    // The top band, b high, with 10z rounded corners, is filled under the outline.
    top.startNewSubPath(0.f, b);
    top.lineTo(0.f, 10.f * z);
    top.quadraticTo(0.f, 0.f, 10.f * z, 0.f);
    top.lineTo(W - 10.f * z, 0.f);
    top.quadraticTo(W, 0.f, W, 10.f * z);
    top.lineTo(W, b);
    top.closeSubPath();
    g.fillPath(top);
    // The side bars cover the margins between the top and bottom bands and overlap each band by z.
    const float side = m * z + 1.f, sideHeight = 2.f * z + H - 2.f * b;
    g.fillRect(0.f, b - z, side, sideHeight);
    g.fillRect(W - side, b - z, side, sideHeight);
    g.fillRect(0.f, H - b, W, b);

    juce::Path outline;
    outline.startNewSubPath(0.f, H);
    outline.lineTo(0.f, 10.f * z);
    outline.quadraticTo(0.f, 0.f, 10.f * z, 0.f);
    outline.lineTo(W - 10.f * z, 0.f);
    outline.quadraticTo(W, 0.f, W, 10.f * z);
    outline.lineTo(W, H);
    outline.closeSubPath();
    g.setColour(juce::Colours::darkgrey.withAlpha(0.7f));
    g.strokePath(outline, juce::PathStrokeType(z));

    g.setFont(font);
    const float labelWidth = font.getStringWidthFloat(label);
    // The label is placed 5z from the right edge. Its rectangle starts at (16z − H)/2 with height
    // H, which centres the text at y = 8z, the middle of the top band.
    g.drawText(label,
               juce::Rectangle<float>(static_cast<float>(juce::roundToInt(W - labelWidth - 5.f * z)),
                                      static_cast<float>(juce::roundToInt((16.f * z - H) * 0.5f)), labelWidth, H),
               juce::Justification::centredLeft, false);

    const juce::Rectangle<float> button(10.f * z, H - 0.8f * b, 0.6f * b, 0.6f * b);
    if (overButton) {
        g.setColour(juce::Colours::white.withAlpha(0.8f));
        g.fillRoundedRectangle(button.getX() - 2.f, button.getY() - 2.f, button.getWidth() + 4.f, button.getHeight() + 4.f, 6.f);
    }
    if (m_compile)
        m_compile->drawWithin(g, button, juce::RectanglePlacement::centred, 1.f);
    // The dark overlay shows only while the pointer is over the button and the press started on
    // it.
    if (overButton && pressed) {
        g.setColour(juce::Colours::black.withAlpha(0.2f));
        g.fillRoundedRectangle(button, 0.6f);
    }
}

// ---- the class -------------------------------------------------------------------------------------

void codebox_initclass(void)
{
    // Repeated calls do nothing. s_class is set only after registration.
    if (s_class)
        return;
    t_noxclass *c = class_new("codebox", codebox_method(codebox_new), codebox_method(codebox_free), sizeof(t_codebox),
                              nullptr, atomtype_gimme, 0);
    // With this flag the new method receives the box dictionary among its arguments. codebox_new
    // reads "code" from it.
    c->flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, kCodeBoxClassFlags);
    constexpr int P = atomtype_private;
    struct Message {
        const char *name;
        method fn;
        int type;
    };
    const Message messages[] = {
        {"notify", codebox_method(codebox_notify), P},
        {"patcherview_vis", codebox_method(codebox_nothing), P},
        {"patcherview_invis", codebox_method(codebox_nothing), P},
        {"newpatcherview", codebox_method(codebox_newpatcherview), P},
        {"freepatcherview", codebox_method(codebox_freepatcherview), P},
        {"cancopy_forview", codebox_method(codebox_cancopy_forview), P},
        {"copy_forview", codebox_method(codebox_copy_forview), P},
        {"selectall_forview", codebox_method(codebox_selectall_forview), P},
        {"updatecode", codebox_method(codebox_updatecode), P},
        {"jsave", codebox_method(codebox_jsave), P},
        {"notifyzoom", codebox_method(codebox_notifyzoom), P},
        {"compile", codebox_method(codebox_compile), P},
        {"setcode", codebox_method(codebox_setcode), P},
        {"clearerrors", codebox_method(codebox_clearerrors), P},
        {"seterror", codebox_method(codebox_seterror), atomtype_gimme},
        {"highlight_range", codebox_method(codebox_highlight_range), atomtype_gimme},
        {"repaint", codebox_method(codebox_repaint), P},
        {"clear_highlights", codebox_method(codebox_clear_highlights), P},
    };
    for (const Message &m : messages)
        class_addmethod(c, m.fn, m.name, m.type, 0);
    // "paste" (the code editor's paste key) is left out of the documentation.
    t_atom one;
    atom_setlong(&one, 1);
    // The undocumented marker is sticky only around "paste". It is cleared right after, so it is
    // not applied to methods or attributes added later.
    if (t_object *undocumented = attribute_new_atoms("undocumented", _sym_long, 0, 1, &one))
        class_sticky(c, gensym("sticky_method"), gensym("undocumented"), undocumented);
    class_addmethod(c, codebox_method(codebox_paste), "paste", atomtype_gimme, 0);
    class_sticky_clear(c, gensym("sticky_method"), gensym("undocumented"));

    // A new code box is 200 × 200 at the origin unless its dictionary says otherwise.
    class_attr_addattr_parse(c, gensym("patching_rect"), "default", _sym_float64, 0, "0. 0. 200. 200.");
    class_addattr(c, attr_offset_new("syntax", _sym_symbol, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_codebox, syntax))));
    class_attr_addattr_parse(c, gensym("syntax"), "default", _sym_symbol, 0, ".js");
    class_addattr(c, attr_offset_new("margin", _sym_int32, 0, nullptr, codebox_method(codebox_setmargin),
                                     static_cast<long>(offsetof(t_codebox, margin))));
    class_attr_addattr_parse(c, gensym("margin"), "default", _sym_int32, 0, "4");
    class_addattr(c, attr_offset_new("dirty", _sym_char, 0, nullptr, nullptr, static_cast<long>(offsetof(t_codebox, dirty))));
    class_addattr(c, attr_offset_new("insidebar", _sym_long, 0, nullptr, codebox_method(codebox_setinsidebar),
                                     static_cast<long>(offsetof(t_codebox, insidebar))));
    class_attr_addattr_parse(c, gensym("insidebar"), "default", _sym_long, 0, "0");
    class_addattr(c, attr_offset_new("drawermode", _sym_char, 0, nullptr, nullptr,
                                     static_cast<long>(offsetof(t_codebox, drawermode))));
    // "drawermode" is hidden from the inspector and has no setter, so a change to it reaches the
    // components only through later notifications or new views.
    class_attr_addattr_parse(c, gensym("drawermode"), "invisible", _sym_long, 0, "1");
    class_register(_sym_box, c);
    s_class = c;
}
