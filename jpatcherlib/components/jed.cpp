// The text editor window object (see jed.h and docs/text-editor.md).
#include "jpatcherlib/components/jed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <juce_gui_extra/juce_gui_extra.h>

#include "core/files/filedialog.h"
#include "core/files/fileformat.h"
#include "core/files/fileops.h"
#include "core/files/loader.h"
#include "core/files/sysfile.h"
#include "core/formats/binbuf.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/attr_typed.h"
#include "core/kernel/charset.h"
#include "core/kernel/class.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/registry.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/shell/alerts.h"
#include "core/shell/appcmds.h"
#include "core/shell/post.h"
#include "core/shell/preferences.h"
#include "jpatcherlib/components/JedFrameComponent.h"
#include "jpatcherlib/components/JedTextEditor.h"
#include "jpatcherlib/components/codebox.h"
#include "jpatcherlib/components/systemclip.h"
#include "jpatcherlib/graphics/fontpanel.h"
#include "jpatcherlib/graphics/jfont.h"
#include "jpatcherlib/graphics/jfont_internal.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "jpatcherlib/ui/jwind.h"

namespace {

// Built once by jed_initclass; until then jed_new returns null.
t_noxclass *s_class = nullptr;
// Every live editor in order of creation: jed_new appends, jed_free removes, and jed_getcount and
// jed_getat index it.
std::vector<t_jed *> s_editors;
// Follow the last font any editor applied; exposed as the preferences "jed_fontname" and
// "jed_fontsize".
t_symbol *s_fontname = nullptr;
// Reset to 12 by jed_initclass; the preference setter takes only finite positive sizes.
double s_fontsize = 12.;

// One suffix of a file name and the syntax symbol it selects.
struct SyntaxEntry {
    const char *suffix, *syntax;
};
// Matched on the whole suffix, dot and letter case included, in this order.
constexpr SyntaxEntry kSyntaxTable[] = {
    {".cp", ".cpp"}, {".cpp", ".cpp"}, {".js", ".js"}, {".lua", ".lua"}, {".luxexpr", ".luxexpr"}};

// The type given to files that jed_saveto creates, and the only type offered when the owner
// supplies no type list.
constexpr uint32_t kTypeText = 0x54455854;   // 'TEXT'
// Files of this type are read as message buffers and shown as their text.
constexpr uint32_t kTypeBinary = 0x6e6f7862; // 'noxb'
// Passed to dialog_setkey just before jed_open shows the open panel.
constexpr uint32_t kDialogKey = 0x6f747874;  // 'otxt'

// Turns any handler into the kernel's method type so it can be registered.
template <typename F> method jed_method(F f) { return nox_kernel_internal::as_method(f); }

// Shorthand for gensym.
t_symbol *S(const char *s) { return gensym(s); }
// Puts a status number into the pointer-sized result of a message handler: 0 for success, -1 or an
// error code for failure.
void *as_result(t_ptr_int v) { return reinterpret_cast<void *>(v); }

// True only when there is an owner and it has a method of that name; each delegation to the owner
// asks this first.
bool owner_has(t_jed *x, const char *name)
{
    return x->owner && zgetfn(x->owner, S(name)) != nullptr;
}

// The code editor of the current document, or null before the frame is made.
JedCodeEditorComponent *code_editor(t_jed *x) { return x->editor ? &x->editor->getCodeEditor() : nullptr; }

// The whole document as UTF-8 in a new handle (not terminated); null when memory cannot be had.
t_handle text_handle(t_jed *x, long *length)
{
    // Without an editor the text is empty and a zero-length handle is still made.
    const juce::String all = x->editor ? x->editor->getDocument().getAllContent() : juce::String();
    const char *utf8 = all.toRawUTF8();
    const size_t n = std::strlen(utf8);
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(n));
    if (!h)
        return nullptr;
    if (n)
        std::memcpy(*h, utf8, n);
    *length = static_cast<long>(n);
    return h;
}

// Builds the font from the editor's name, face and size; face 1 or 3 sets the first style flag, 2
// or 3 the second, and the size is scaled by the graphics font scale. The name and size become the
// shared ones that new editors start from.
void apply_font(t_jed *x)
{
    JedCodeEditorComponent *ed = code_editor(x);
    if (!ed)
        return;
    const juce::String name = juce::String::fromUTF8(x->fontname ? x->fontname->name : "");
    juce::Font f = jfont_make_juce_font(name, x->fontface == 1 || x->fontface == 3, x->fontface == 2 || x->fontface == 3,
                                        x->fontsize * jgraphics_getfontscale());
    // The editor's text is always drawn without underline, whatever the built font carries.
    f.setUnderline(false);
    ed->setFont(f);
    s_fontname = x->fontname;
    s_fontsize = x->fontsize;
}

// Rebuilds every annotation from the stored error dictionaries; it is needed after the editor
// components are remade, since new ones start empty.
void apply_errors(t_jed *x)
{
    if (!x->editor || !x->errors)
        return;
    JedCodeAnnotationComponent &ac = x->editor->getAnnotationComponent();
    ac.clearAnnotations();
    for (t_atom_long i = 0, n = linklist_getsize(x->errors); i < n; i++)
        annotation_component_add_annotation_to_editor(
            &ac, static_cast<t_dictionary *>(linklist_getindex(x->errors, i)));
}

// The frame remakes its editor components for the syntax now; text, font and annotations are kept,
// the undo history is not.
void reconstruct_editor(t_jed *x)
{
    if (!x->frame)
        return;
    // The text is taken before the components are deleted, since it lives in them.
    const juce::String text = x->editor ? x->editor->getDocument().getAllContent() : juce::String();
    x->frame->deleteEditorComponents();
    // Cleared between the delete and the remake so nothing reaches the deleted editor.
    x->editor = nullptr;
    x->frame->makeEditorComponents();
    x->editor = x->frame->getEditor();
    // The font is applied before the text goes in.
    apply_font(x);
    if (x->editor)
        x->editor->setText(text);
    apply_errors(x);
}

// Rebuilds only when the syntax symbol differs from the stored one, because a rebuild throws away
// the undo history.
void update_syntax(t_jed *x)
{
    t_symbol *now = jed_getsyntax(x);
    if (now == x->syntax)
        return;
    x->syntax = now;
    reconstruct_editor(x);
}

// A null title becomes the empty symbol.
void set_title(t_jed *x, t_symbol *title) { object_attr_setsym(x, S("title"), title ? title : _sym_nothing); }

// Name, folder and title change together; a null name becomes the empty name.
void set_filename(t_jed *x, const char *name, short path)
{
    x->filename = gensym(name ? name : "");
    x->path = path;
    set_title(x, x->filename);
}

// The match of the search text (ignoring case) at or after `from`, or -1.
int find_from(const juce::String &all, const juce::String &what, int from)
{
    // An empty search text never matches, and a negative start counts as 0.
    if (what.isEmpty())
        return -1;
    return all.indexOfIgnoreCase(std::max(0, from), what);
}

void select_match(t_jed *x, int at, int length)
{
    JedCodeEditorComponent *ed = code_editor(x);
    if (!ed)
        return;
    juce::CodeDocument &doc = x->editor->getDocument();
    // The caret jumps to the start without selecting, then extends to the end, which selects the
    // match.
    ed->moveCaretTo(juce::CodeDocument::Position(doc, at), false);
    ed->moveCaretTo(juce::CodeDocument::Position(doc, at + length), true);
    // Focus is taken only when the editor is on screen, so a hidden window does not grab the
    // keyboard.
    if (ed->isShowing())
        ed->grabKeyboardFocus();
}

// Searches from the caret and wraps around to the start. After a match is selected, the caret sits
// at its end, so the next search begins past it; e.g. with the caret at 10 and the only match at
// 3, the second search finds 3.
void find_next(t_jed *x)
{
    JedCodeEditorComponent *ed = code_editor(x);
    FindComponent *bar = x->frame ? x->frame->getFindBar() : nullptr;
    if (!ed || !bar)
        return;
    const juce::String what = bar->getFindText();
    const juce::String all = x->editor->getDocument().getAllContent();
    const int p = ed->getCaretPos().getPosition();
    int at = find_from(all, what, p);
    if (at < 0)
        at = find_from(all, what, 0);
    if (at >= 0)
        select_match(x, at, what.length());
}

void find_previous(t_jed *x)
{
    JedCodeEditorComponent *ed = code_editor(x);
    FindComponent *bar = x->frame ? x->frame->getFindBar() : nullptr;
    if (!ed || !bar)
        return;
    const juce::String what = bar->getFindText();
    if (what.isEmpty())
        return;
    const juce::String all = x->editor->getDocument().getAllContent();
    // The character just before the caret is left out, so a match just found is skipped.
    const int p = ed->getCaretPos().getPosition();
    // In "abab" searching "ab" with the caret at 4, only "aba" is searched, which finds 0. With
    // the caret at 0 or 1, the search wraps at once to the last match in the whole text.
    int at = p > 1 ? all.substring(0, p - 1).lastIndexOfIgnoreCase(what) : -1;
    if (at < 0)
        at = all.lastIndexOfIgnoreCase(what);
    if (at >= 0)
        select_match(x, at, what.length());
}

// ---- attribute accessors ---------------------------------------------------------------------------

t_noxerr sym_out(t_symbol *s, long *ac, t_atom **av)
{
    char alloc = 0;
    // atom_alloc either uses the caller's array or makes one; any failure is reported as
    // out-of-memory.
    if (!ac || !av || atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    // A null symbol is reported as the empty symbol.
    atom_setsym(*av, s ? s : _sym_nothing);
    *ac = 1;
    return NOX_ERR_NONE;
}

t_noxerr rect_out(const double r[4], long *ac, t_atom **av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc_array(4, ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    for (int i = 0; i < 4; i++)
        atom_setfloat(*av + i, r[i]);
    *ac = 4;
    return NOX_ERR_NONE;
}

// The owner takes part only when it has the method and answers non-null.
bool owner_rect_call(t_jed *x, const char *name, t_rect *r)
{
    return owner_has(x, name) && object_method(x->owner, S(name), x, r) != nullptr;
}

// The rectangle comes from the owner's "getrect" when it answers, else from the window's
// "getrect", else from the stored rect; the stored values are written back into r because the
// failed calls may have changed it.
t_noxerr attr_getrect(t_jed *x, void *, long *ac, t_atom **av)
{
    t_rect r = {x->rect[0], x->rect[1], x->rect[2], x->rect[3]};
    if (!owner_rect_call(x, "getrect", &r)) {
        t_rect w = r;
        if (x->wind && object_method(x->wind, S("getrect"), &w))
            r = w;
        else
            r = {x->rect[0], x->rect[1], x->rect[2], x->rect[3]};
    }
    const double v[4] = {r.x, r.y, r.width, r.height};
    return rect_out(v, ac, av);
}

// The owner's "getwindowrect" wins; otherwise the answer is the same as for "rect".
t_noxerr attr_getwindowrect(t_jed *x, void *attr, long *ac, t_atom **av)
{
    t_rect r = {x->rect[0], x->rect[1], x->rect[2], x->rect[3]};
    if (owner_rect_call(x, "getwindowrect", &r)) {
        const double v[4] = {r.x, r.y, r.width, r.height};
        return rect_out(v, ac, av);
    }
    return attr_getrect(x, attr, ac, av);
}

// Needs at least four atoms; any after the fourth are ignored.
bool rect_in(long ac, t_atom *av, t_rect *r)
{
    if (ac < 4 || !av)
        return false;
    *r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}

t_noxerr attr_setrect(t_jed *x, void *, long ac, t_atom *av)
{
    t_rect r;
    if (!rect_in(ac, av, &r))
        return NOX_ERR_GENERIC;
    // The stored rect is updated when the owner accepted it or when there is no window yet;
    // otherwise only the window is moved and the stored rect keeps its old value.
    if (owner_rect_call(x, "setrect", &r) || !x->wind) {
        x->rect[0] = r.x;
        x->rect[1] = r.y;
        x->rect[2] = r.width;
        x->rect[3] = r.height;
    } else {
        object_method(x->wind, S("setrect"), &r);
    }
    return NOX_ERR_NONE;
}

t_noxerr attr_setwindowrect(t_jed *x, void *, long ac, t_atom *av)
{
    t_rect r;
    if (!rect_in(ac, av, &r))
        return NOX_ERR_GENERIC;
    // With neither an owner method nor a window, the rectangle is dropped.
    if (!owner_rect_call(x, "setwindowrect", &r) && x->wind)
        object_method(x->wind, S("setrect"), &r);
    return NOX_ERR_NONE;
}

t_noxerr attr_getsyntax(t_jed *x, void *, long *ac, t_atom **av) { return sym_out(jed_getsyntax(x), ac, av); }

// Only stores the symbol, without rebuilding the editor. The getter recomputes the syntax anyway,
// but the stored symbol decides whether the next update_syntax rebuilds.
t_noxerr attr_setsyntax(t_jed *x, void *, long ac, t_atom *av)
{
    if (ac >= 1 && av)
        x->syntax = atom_getsym(av);
    return NOX_ERR_NONE;
}

t_noxerr attr_getfilepath(t_jed *x, void *, long *ac, t_atom **av)
{
    t_symbol *out = x->filename;
    char full[MAX_PATH_CHARS];
    // The full path is built only for a negative path id with a non-empty name and a successful
    // conversion; otherwise the bare file name is reported.
    if (x->path < 0 && x->filename && x->filename->name[0] && !path_topathname(x->path, x->filename->name, full))
        out = gensym(full);
    return sym_out(out, ac, av);
}

void show(t_jed *x)
{
    if (x->wind)
        object_method(x->wind, S("vis"));
    // Any non-zero value means shown.
    x->visible = 255;
    if (JedCodeEditorComponent *ed = code_editor(x))
        if (ed->isShowing())
            ed->grabKeyboardFocus();
}

void hide(t_jed *x)
{
    // Hiding a hidden editor does not message the window.
    if (!x->visible)
        return;
    if (x->wind)
        object_method(x->wind, S("invis"));
    x->visible = 0;
}

t_noxerr attr_setvisible(t_jed *x, void *, long ac, t_atom *av)
{
    // Without an argument, visibility is left unchanged and no error is returned.
    if (ac < 1 || !av)
        return NOX_ERR_NONE;
    if (atom_getlong(av))
        show(x);
    else
        hide(x);
    return NOX_ERR_NONE;
}

// ---- messages --------------------------------------------------------------------------------------

void *m_filename(t_jed *x, const char *name, t_ptr_int path)
{
    // Every message below that needs the document answers -1 before the frame has made an editor.
    if (!x->editor)
        return as_result(-1);
    set_filename(x, name, static_cast<short>(path));
    return as_result(0);
}

void *m_gettypelist(t_jed *x, long *count, uint32_t **types)
{
    if (!count || !types)
        return as_result(-1);
    // The owner's answer is returned as it is; otherwise the result is a new cleared pointer
    // holding just the text type.
    if (owner_has(x, "gettypelist"))
        return object_method(x->owner, S("gettypelist"), count, types);
    *types = static_cast<uint32_t *>(sysmem_newptrclear(sizeof(uint32_t)));
    if (!*types)
        return as_result(-1);
    (*types)[0] = kTypeText;
    *count = 1;
    return as_result(0);
}

void *m_getdefext(t_jed *x, char *ext)
{
    if (!ext)
        return as_result(-1);
    if (owner_has(x, "getdefext"))
        return object_method(x->owner, S("getdefext"), ext);
    // Writes 5 bytes, the terminator included, into ext.
    std::strcpy(ext, ".txt");
    return as_result(0);
}

void *m_getdeftype(t_jed *x, uint32_t *type)
{
    if (!type)
        return as_result(-1);
    if (owner_has(x, "getdeftype"))
        return object_method(x->owner, S("getdeftype"), type);
    *type = kTypeText;
    return as_result(0);
}

void *m_getwind(t_jed *x, t_object **out)
{
    if (out)
        *out = x->wind;
    // The window is returned both through out and as the result.
    return x->wind;
}

void *m_getcomponent(t_jed *x, juce::Component **out)
{
    // The frame goes out through out; the result is always null.
    if (out)
        *out = x->frame;
    return nullptr;
}

void *m_vis(t_jed *x) { return show(x), nullptr; }
void *m_invis(t_jed *x) { return hide(x), nullptr; }

void *m_normalize(t_jed *x)
{
    if (x->editor)
        x->editor->normalize();
    return nullptr;
}

void *m_settext(t_jed *x, const char *text, t_symbol *encoding)
{
    if (!x->editor || !text)
        return as_result(-1);
    return as_result(jed_settext(x, text, encoding));
}

void *m_gettext(t_jed *x, char **out)
{
    if (!x->editor || !out)
        return as_result(-1);
    const juce::String all = x->editor->getDocument().getAllContent();
    const char *utf8 = all.toRawUTF8();
    const size_t n = std::strlen(utf8);
    *out = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(n + 1)));
    if (!*out)
        return as_result(-1);
    std::memcpy(*out, utf8, n);
    return as_result(0);
}

void *m_getpath(t_jed *x, short *out)
{
    if (!x->editor || !out)
        return as_result(-1);
    *out = x->path;
    return as_result(0);
}

// The text as UTF-8 (converted from the encoding unless that is "utf-8"); the error of a failed
// conversion.
t_noxerr to_utf8(const char *text, t_symbol *encoding, juce::String &out)
{
    // With no encoding, the text's encoding is guessed: valid UTF-8 is taken as utf-8, anything
    // else as macroman. Only the exact symbol "utf-8" skips charset_convert.
    const long length = static_cast<long>(std::strlen(text));
    if (!encoding || encoding == _sym_nothing)
        encoding = charset_isvalidutf8(text, length, nullptr) ? S("utf-8") : S("macroman");
    if (encoding == S("utf-8")) {
        out = jfont_string_from_utf8(text, length);
        return NOX_ERR_NONE;
    }
    char *converted = nullptr;
    long convertedlength = 0;
    const t_noxerr err = charset_convert(encoding, text, length, S("utf-8"), &converted, &convertedlength);
    // Any partial output of a failed conversion is freed before the error is returned.
    if (err != NOX_ERR_NONE) {
        if (converted)
            sysmem_freeptr(converted);
        return err;
    }
    out = jfont_string_from_utf8(converted ? converted : "", converted ? convertedlength : 0);
    if (converted)
        sysmem_freeptr(converted);
    return NOX_ERR_NONE;
}

void *m_inserttext(t_jed *x, const char *text, t_symbol *encoding)
{
    if (!x->editor || !text)
        return as_result(-1);
    // Here a missing encoding means utf-8, while settext guesses it.
    if (!encoding)
        encoding = S("utf-8");
    juce::String utf8;
    if (const t_noxerr err = to_utf8(text, encoding, utf8))
        return as_result(err);
    x->editor->getCodeEditor().insertTextAtCaret(utf8);
    return as_result(0);
}

void *m_okclose(t_jed *x, char *prompt, short *answer)
{
    if (!answer)
        return nullptr;
    *answer = x->scratch ? 3 : 0;
    if (owner_has(x, "okclose"))
        object_method(x->owner, S("okclose"), prompt, answer);
    return nullptr;
}

void *m_close(t_jed *x)
{
    // Freeing runs jed_free, which hands the text to the owner through "edclose".
    object_free(x);
    return nullptr;
}

void *m_wclose(t_jed *x) { return x->wind ? object_method(x->wind, S("close")) : nullptr; }

void *m_saveto(t_jed *x, const char *name, t_ptr_int path) { return as_result(jed_saveto(x, name, static_cast<short>(path))); }

void *m_updatecommand(t_jed *x, t_symbol *command)
{
    if (owner_has(x, "updatecommand")) {
        long handled = 0;
        // The owner's result counts only when it sets handled; otherwise the class's enabler for
        // the command answers.
        void *r = object_method(x->owner, S("updatecommand"), command, &handled);
        if (handled)
            return r;
    }
    return as_result(object_commandenabled(x, command));
}

void *m_fontinfochanged(t_jed *x)
{
    t_symbol *name = nullptr;
    double size = 0.;
    long face = 0;
    // The font panel's current name, size and face are copied into the editor and applied at once.
    fontpanel_clientwindow_getfontinfo(&x->ob, &name, &size, &face);
    x->fontname = name;
    x->fontsize = size;
    x->fontface = static_cast<char>(face);
    apply_font(x);
    return nullptr;
}

void *m_errorstatuschanged(t_jed *x)
{
    if (x->frame && x->frame->getStatusLine())
        x->frame->getStatusLine()->repaint();
    return nullptr;
}

void *m_geterrorstatus(t_jed *x, char **out)
{
    // Without an owner method, out is left as the caller set it.
    if (x->owner && owner_has(x, "geterrorstatus"))
        object_method(x->owner, S("geterrorstatus"), out);
    return nullptr;
}

void *m_scroll(t_jed *x, t_ptr_int a, t_ptr_int b)
{
    JedCodeEditorComponent *ed = code_editor(x);
    if (!ed)
        return nullptr;
    juce::CodeDocument &doc = x->editor->getDocument();
    // Selects from a to the larger of a and b - a: a 10, b 25 selects 10 to 15; a 10, b 5 only
    // places the caret at 10.
    const t_ptr_int end = std::max(a, b - a);
    ed->moveCaretTo(juce::CodeDocument::Position(doc, static_cast<int>(a)), false);
    ed->moveCaretTo(juce::CodeDocument::Position(doc, static_cast<int>(end)), true);
    return nullptr;
}

void *m_findnext(t_jed *x) { return find_next(x), nullptr; }
void *m_findprev(t_jed *x) { return find_previous(x), nullptr; }
void *m_ignore(t_jed *) { return nullptr; }

void *m_finddone(t_jed *x)
{
    // The find bar is hidden and the frame lays itself out again without it.
    if (x->frame && x->frame->getFindBar()) {
        x->frame->getFindBar()->setVisible(false);
        x->frame->resized();
    }
    return nullptr;
}

void *m_selectline(t_jed *x, t_ptr_int n)
{
    JedCodeEditorComponent *ed = code_editor(x);
    if (!ed)
        return nullptr;
    juce::CodeDocument &doc = x->editor->getDocument();
    const int line = std::max<t_ptr_int>(0, n - 1) > doc.getNumLines() ? doc.getNumLines()
                                                                       : static_cast<int>(std::max<t_ptr_int>(0, n - 1));
    const juce::CodeDocument::Position start(doc, line, 0);
    // To the line's end, without its line break, however long the line.
    const juce::String text = doc.getLine(line);
    const int length = text.trimCharactersAtEnd("\r\n").length();
    ed->moveCaretTo(start, false);
    ed->moveCaretTo(juce::CodeDocument::Position(doc, line, length), true);
    ed->scrollToKeepCaretOnScreen();
    return nullptr;
}

void *m_clearerrors(t_jed *x)
{
    if (x->editor)
        x->editor->getAnnotationComponent().clearAnnotations();
    if (x->errors)
        object_free(x->errors);
    // The old list and its dictionaries are freed and a fresh empty list takes their place.
    x->errors = linklist_new();
    return as_result(0);
}

// Only a dictionary object is accepted; it is cloned, so the caller keeps its own. The clone is
// shown now and stored to survive an editor rebuild. The result is 0 even when the argument is
// ignored.
void *m_seterror(t_jed *x, t_symbol *, long argc, t_atom *argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != atomtype_obj)
        return as_result(0);
    auto *d = static_cast<t_dictionary *>(atom_getobj(argv));
    if (!d || object_classname(d) != S("dictionary"))
        return as_result(0);
    t_dictionary *copy = dictionary_clone(d);
    if (!copy)
        return as_result(0);
    if (x->editor)
        annotation_component_add_annotation_to_editor(&x->editor->getAnnotationComponent(), copy);
    if (x->errors)
        linklist_append(x->errors, copy);
    else
        object_free(copy);
    return as_result(0);
}

// ---- commands --------------------------------------------------------------------------------------

bool has_selection(t_jed *x)
{
    JedCodeEditorComponent *ed = code_editor(x);
    return ed && ed->isHighlightActive();
}

void copy_selection(t_jed *x)
{
    JedCodeEditorComponent *ed = code_editor(x);
    if (!ed || !ed->isHighlightActive())
        return;
    const juce::String text = x->editor->getDocument().getTextBetween(ed->getSelectionStart(), ed->getSelectionEnd());
    const char *utf8 = text.toRawUTF8();
    // The selected text goes to the system clipboard as UTF-8 bytes.
    systemclip_puttext(utf8, static_cast<long>(std::strlen(utf8)));
}

using Command = t_noxerr (*)(t_jed *, t_symbol *, long, t_atom *, t_atom *);
using Enabler = long (*)(t_jed *, t_symbol *);

t_noxerr c_cut(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (has_selection(x)) {
        copy_selection(x);
        // Replacing the selection with empty text removes it after the copy.
        code_editor(x)->insertTextAtCaret({});
    }
    return NOX_ERR_NONE;
}
t_noxerr c_copy(t_jed *x, t_symbol *, long, t_atom *, t_atom *) { return copy_selection(x), NOX_ERR_NONE; }
// The code editor's own paste key sends "paste" with itself as the argument.
t_noxerr c_paste(t_jed *x, t_symbol *, long ac, t_atom *av, t_atom *)
{
    // When an editor comes in the argument, that editor pastes instead of the document's own.
    JedCodeEditorComponent *ed = code_editor(x);
    if (ac >= 1 && av && atom_gettype(av) == atomtype_obj && atom_getobj(av))
        ed = static_cast<JedCodeEditorComponent *>(atom_getobj(av));
    if (ed)
        ed->handlePaste();
    return NOX_ERR_NONE;
}
t_noxerr c_clr(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    // Deletes the selection without copying it.
    if (has_selection(x))
        code_editor(x)->insertTextAtCaret({});
    return NOX_ERR_NONE;
}
t_noxerr c_selectall(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (JedCodeEditorComponent *ed = code_editor(x))
        ed->selectAll();
    return NOX_ERR_NONE;
}
t_noxerr c_windsave(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    // The window carries out the saving; the editor only forwards the command.
    if (x->wind)
        object_method(x->wind, S("save"));
    return NOX_ERR_NONE;
}
t_noxerr c_windsaveas(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->wind)
        object_method(x->wind, S("saveas"));
    return NOX_ERR_NONE;
}
t_noxerr c_undo(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (JedCodeEditorComponent *ed = code_editor(x))
        ed->undo();
    return NOX_ERR_NONE;
}
t_noxerr c_redo(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (JedCodeEditorComponent *ed = code_editor(x))
        ed->redo();
    return NOX_ERR_NONE;
}
t_noxerr c_find(t_jed *x, t_symbol *, long, t_atom *, t_atom *)
{
    if (x->frame && x->frame->getFindBar()) {
        // The bar is shown with its find mode on, then the frame lays itself out again to make
        // room for it.
        x->frame->getFindBar()->activateFind(true);
        x->frame->resized();
    }
    return NOX_ERR_NONE;
}
t_noxerr c_findnext(t_jed *x, t_symbol *, long, t_atom *, t_atom *) { return find_next(x), NOX_ERR_NONE; }
t_noxerr c_findprev(t_jed *x, t_symbol *, long, t_atom *, t_atom *) { return find_previous(x), NOX_ERR_NONE; }

long e_selection(t_jed *x, t_symbol *) { return has_selection(x) ? 1 : 0; }
long e_always(t_jed *, t_symbol *) { return 1; }
// Enabled only when at least one of the two tested clipboard type bits is set.
long e_paste(t_jed *, t_symbol *) { return (jclipboard_datatypes() & (1 | 4)) ? 1 : 0; }
long e_undo(t_jed *x, t_symbol *)
{
    return x->editor && x->editor->getDocument().getUndoManager().canUndo() ? 1 : 0;
}
long e_redo(t_jed *x, t_symbol *)
{
    return x->editor && x->editor->getDocument().getUndoManager().canRedo() ? 1 : 0;
}

// Every command goes to the owner first: it handles one when it has a method of the command's name
// and answers a non-zero long; otherwise the editor's own command runs.
t_noxerr jed_command(t_jed *x, t_symbol *s, long ac, t_atom *av, t_atom *rv)
{
    // Callers may pass no result atom, so a local one takes the answer.
    t_atom local;
    if (!rv)
        rv = &local;
    atom_setlong(rv, 0);
    if (!x->owner)
        return object_handlecommand(x, s, ac, av, rv);
    bool context = false;
    t_object *patcher = nullptr;
    // The owner's patcher is found through its "#P" obex entry, and the owner's method runs inside
    // a UI event context of that patcher's top patcher, ended after the command whichever way it
    // went.
    if (object_obex_lookup(x->owner, S("#P"), &patcher) == NOX_ERR_NONE && patcher) {
        if (t_jpatcher *top = jpatcher_gettoppatcher(reinterpret_cast<t_jpatcher *>(patcher))) {
            eventcontext_begin(EVENTCONTEXT_CLASS_UI, 0, 0, top);
            context = true;
        }
    }
    bool handled = false;
    // A method that fails or answers 0 leaves the command to the editor's own handler.
    if (zgetfn(x->owner, s) && object_method_typed(x->owner, s, ac, av, rv) == NOX_ERR_NONE)
        handled = atom_getlong(rv) != 0;
    const t_noxerr err = handled ? static_cast<t_noxerr>(NOX_ERR_NONE) : object_handlecommand(x, s, ac, av, rv);
    if (context)
        eventcontext_end();
    return err;
}

// The find keys of the window, taken by the frame itself: Ctrl-F shows the find bar, Ctrl-G finds
// the next match and Ctrl-Shift-G the previous one, each as the command of that name (so an owner
// may take it over).
class FindKeys : public juce::KeyListener {
public:
    explicit FindKeys(t_jed *e) : x(e) {}
    bool keyPressed(const juce::KeyPress &key, juce::Component *) override
    {
        const juce::ModifierKeys m = key.getModifiers();
        // Only combinations with the command modifier and without Alt count; Ctrl-Shift-F is
        // passed on.
        if (!m.isCommandDown() || m.isAltDown())
            return false;
        // Lower-casing lets Shift-G match "g".
        const int c = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode()));
        const char *command = c == 'f' && !m.isShiftDown() ? "find"
                              : c == 'g'                   ? (m.isShiftDown() ? "findprev" : "findnext")
                                                           : nullptr;
        if (!command)
            return false;
        t_atom rv;
        jed_command(x, S(command), 0, nullptr, &rv);
        // The key is consumed once it names a command, whatever the command did.
        return true;
    }

private:
    // Not owned; the editor deletes this listener in jed_free.
    t_jed *x;
};

// ---- preferences -----------------------------------------------------------------------------------

t_noxerr pref_getfontname(void *, void *, long *ac, t_atom **av) { return sym_out(s_fontname, ac, av); }
t_noxerr pref_setfontname(void *, void *, long ac, t_atom *av)
{
    // Non-symbols are ignored; the name passes through fontpanel_enforce_fixedwidth before it is
    // kept.
    if (ac >= 1 && av && atom_gettype(av) == atomtype_sym)
        s_fontname = fontpanel_enforce_fixedwidth(atom_getsym(av));
    return NOX_ERR_NONE;
}
t_noxerr pref_getfontsize(void *, void *, long *ac, t_atom **av)
{
    char alloc = 0;
    if (!ac || !av || atom_alloc(ac, av, &alloc) != NOX_ERR_NONE)
        return NOX_ERR_OUT_OF_MEM;
    atom_setfloat(*av, s_fontsize);
    *ac = 1;
    return NOX_ERR_NONE;
}
t_noxerr pref_setfontsize(void *, void *, long ac, t_atom *av)
{
    if (ac >= 1 && av && (atom_gettype(av) == atomtype_float || atom_gettype(av) == atomtype_long)) {
        const double v = atom_getfloat(av);
        // Zero, negative, infinite and NaN sizes are ignored, and the setter still reports no
        // error.
        if (std::isfinite(v) && v > 0.)
            s_fontsize = v;
    }
    return NOX_ERR_NONE;
}

// ---- life ------------------------------------------------------------------------------------------

void *jed_new_entry(t_object *owner, t_ptr_int flags) { return jed_new(owner, static_cast<long>(flags)); }

void jed_free(t_jed *x)
{
    // Removed from the list first, so jed_getcount no longer counts an editor being torn down.
    s_editors.erase(std::remove(s_editors.begin(), s_editors.end(), x), s_editors.end());
    hide(x);
    if (x->owner) {
        long length = 0;
        // The owner receives the whole text with "edclose" and the handle is freed right after, so
        // the owner must copy what it keeps. When memory fails, the owner is not told and only an
        // error is posted.
        if (t_handle h = text_handle(x, &length)) {
            object_method(x->owner, S("edclose"), h, as_result(length));
            sysmem_freehandle(h);
        } else {
            error("jed_free: error allocating memory");
        }
    }
    // Cleared before the frame that holds it is deleted.
    x->editor = nullptr;
    // The key listener is removed before the frame and the listener are deleted.
    if (x->frame && x->findkeys)
        x->frame->removeKeyListener(static_cast<FindKeys *>(x->findkeys));
    delete x->frame;
    x->frame = nullptr;
    delete static_cast<FindKeys *>(x->findkeys);
    x->findkeys = nullptr;
    if (x->wind)
        object_free(x->wind);
    x->wind = nullptr;
    object_unregister(x);
    if (x->errors)
        object_free(x->errors);
    x->errors = nullptr;
}

// The message buffer as text, terminated, in a new pointer; null after the memory alert.
char *binbuf_text(t_binbuf *b)
{
    t_handle h = sysmem_newhandle(0);
    long size = 0;
    // On failure the buffer is cleared and the memory alert is shown, with null returned.
    if (!h || binbuf_totext(b, h, &size) != 0) {
        if (h)
            sysmem_freehandle(h);
        binbuf_clear(b);
        memouch();
        return nullptr;
    }
    // One byte longer than the text and cleared, so the text is terminated.
    char *text = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(size + 1)));
    if (text && size > 0)
        std::memcpy(text, *h, static_cast<size_t>(size));
    sysmem_freehandle(h);
    if (!text)
        memouch();
    return text;
}

} // namespace

// ---- the class -------------------------------------------------------------------------------------

long jed_getcount(void) { return static_cast<long>(s_editors.size()); }

t_jed *jed_getat(long index)
{
    // An index outside 0 to count minus 1 gives null.
    return index >= 0 && index < jed_getcount() ? s_editors[static_cast<size_t>(index)] : nullptr;
}

t_symbol *jed_getsyntax(t_jed *x)
{
    if (!x)
        return _sym_nothing;
    // A non-null answer from the owner's "getsyntax" wins.
    if (owner_has(x, "getsyntax")) {
        t_symbol *answer = nullptr;
        object_method(x->owner, S("getsyntax"), &answer);
        if (answer)
            return answer;
    }
    if (x->filename && x->filename->name[0]) {
        char suffix[MAX_PATH_CHARS] = "";
        fileformat_suffix(x->filename->name, suffix);
        // The suffix must match an entry exactly: "patch.js" gives ".js", "PATCH.JS" gives
        // nothing.
        for (const SyntaxEntry &e : kSyntaxTable)
            if (!std::strcmp(suffix, e.suffix))
                return S(e.syntax);
    }
    return _sym_nothing;
}

t_noxerr jed_settext(t_jed *x, const char *text, t_symbol *encoding)
{
    if (!x || !x->editor || !text)
        return NOX_ERR_GENERIC;
    juce::String utf8;
    // Replaces the whole document; a null encoding is guessed as in to_utf8.
    if (const t_noxerr err = to_utf8(text, encoding, utf8))
        return err;
    x->editor->setText(utf8);
    return NOX_ERR_NONE;
}

long jed_saveto(t_jed *x, const char *name, short path)
{
    if (!x || !name)
        return -1;
    long length = 0;
    t_handle h = text_handle(x, &length);
    if (!h) {
        error("%s: error allocating memory to write file", name);
        return -1;
    }
    bool failed = false;
    method edsave = x->owner ? zgetfn(x->owner, S("edsave")) : nullptr;
    // The owner's "edsave" is called directly through its function pointer with the text; a
    // non-null result means the owner saved it and no file is written.
    const bool ownersaved =
        edsave && reinterpret_cast<void *(*)(t_object *, t_handle, long, const char *, t_ptr_int)>(edsave)(
                      x->owner, h, length, name, path) != nullptr;
    if (!ownersaved) {
        t_sysfile *f = nullptr;
        // Otherwise a file of the text type is created and the text handle is written to it.
        if (const short err = path_createsysfile(name, path, kTypeText, &f); err || !f) {
            error("%s: error %d creating file", name, static_cast<int>(err ? err : -1));
            failed = true;
        } else {
            if (const t_noxerr err = sysfile_writetextfile(f, h, 1)) {
                error("%s: error %d writing file", name, static_cast<int>(err));
                failed = true;
            }
            sysfile_close(f);
        }
    }
    sysmem_freehandle(h);
    // A failed save leaves the editor as it was: its name, folder, title and dirty state.
    if (failed)
        return -1;
    // After a save the editor takes the new name and folder, becomes clean, marks the undo save
    // point and recomputes its syntax, so saving as "x.js" switches to the ".js" syntax.
    set_filename(x, name, path);
    object_attr_setchar(x, S("dirty"), 0);
    if (x->editor)
        x->editor->getDocument().setSavePoint();
    update_syntax(x);
    return 0;
}

t_jed *jed_new(t_object *owner, long flags)
{
    // Returns null until jed_initclass has run.
    if (!s_class)
        return nullptr;
    auto *x = static_cast<t_jed *>(object_alloc(s_class));
    if (!x)
        return nullptr;
    s_editors.push_back(x);
    // Registered under a unique name in the nobox namespace; jed_free unregisters it.
    object_register(_sym_nobox, symbol_unique(), x);
    object_attr_setchar(x, S("fontpanel_isfixedwidth"), 1);
    x->owner = owner;
    // The file name is set before the syntax is computed, since jed_getsyntax reads it.
    x->filename = _sym_nothing;
    x->syntax = jed_getsyntax(x);
    x->frame = new JedFrameComponent(&x->ob);
    auto *keys = new FindKeys(x);
    x->findkeys = keys;
    x->frame->addKeyListener(keys);
    x->editor = x->frame->getEditor();
    x->title = _sym_nothing;
    x->path = 0;
    x->dirty = 0;
    x->visible = 0;
    x->scratch = 0;
    x->rect[0] = 0.;
    x->rect[1] = 0.;
    // A new editor's rect is 640 by 480 at the origin, and the frame is sized to match.
    x->rect[2] = 640.;
    x->rect[3] = 480.;
    x->errors = linklist_new();
    x->fontname = s_fontname ? s_fontname : S("Lucida Grande");
    x->fontsize = s_fontsize;
    x->fontface = 0;
    fontpanel_clientwindow_setfontinfo(&x->ob, x->fontname, 0, x->fontsize);
    x->frame->setSize(static_cast<int>(x->rect[2]), static_cast<int>(x->rect[3]));
    t_atom a;
    atom_setobj(&a, x);
    // The window is made with the editor as its argument, after the frame exists.
    x->wind = static_cast<t_object *>(object_new_typed(_sym_nobox, S("jwind"), 1, &a));
    apply_font(x);
    // Bit 0 of flags keeps the new editor hidden.
    if (!(flags & 1))
        show(x);
    return x;
}

void jed_openfile(const char *name, short path) { jed_opentext(name, path); }

// Returns the new editor, or null after an error for a null name or a failed read. Message buffer
// files are read and shown as their text; any other file's bytes are read raw and terminated. The
// editor has no owner, and the encoding is guessed.
t_jed *jed_opentext(const char *name, short path)
{
    if (!name)
        return nullptr;
    uint32_t type = 0;
    path_getnoxfiletype(name, path, &type);
    char *text = nullptr;
    const bool binary = type == kTypeBinary;
    if (binary) {
        t_binbuf *b = binbuf_new();
        if (!b) {
            memouch();
            return nullptr;
        }
        if (const long err = binbuf_read(b, name, path, 1)) {
            error("%s: read failed error %ld", name, err);
            object_free(b);
            return nullptr;
        }
        text = binbuf_text(b);
        object_free(b);
        if (!text)
            return nullptr;
    } else {
        t_handle h = nullptr;
        long size = 0;
        if (const long err = readtohandle(name, path, &h, &size); err || !h) {
            error("%s: can't open, error %ld", name, err ? err : -1L);
            if (h)
                sysmem_freehandle(h);
            return nullptr;
        }
        text = static_cast<char *>(sysmem_newptrclear(static_cast<t_ptr_size>(size + 1)));
        if (text && size > 0)
            std::memcpy(text, *h, static_cast<size_t>(size));
        sysmem_freehandle(h);
        if (!text) {
            memouch();
            return nullptr;
        }
    }
    t_jed *x = jed_new(nullptr, 0);
    if (!x) {
        sysmem_freeptr(text);
        return nullptr;
    }
    // A binary patcher keeps no file unless its suffix may name a text file: saving must not
    // overwrite it with its text.
    if (!binary || fileformat_suffixcouldmap(name, kTypeText))
        set_filename(x, name, path);
    else
        set_title(x, jwind_nextuntitled());
    // The syntax is settled before the text goes in, so any rebuild only copies an empty document.
    update_syntax(x);
    jed_settext(x, text, nullptr);
    sysmem_freeptr(text);
    return x;
}

void jed_open(void)
{
    dialog_setkey(kDialogKey);
    uint32_t types[32] = {};
    short count = 0;
    typelist_make(types, 1, &count);
    char name[MAX_PATH_CHARS] = "";
    short path = 0;
    uint32_t type = 0;
    // A cancelled panel opens nothing.
    if (open_dialog(name, &path, &type, types, count))
        return;
    jed_openfile(name, path);
}

// The second argument is ignored.
void jed_binbuf(void *binbuf, const char *) { jed_openbinbuf(binbuf); }

t_jed *jed_openbinbuf(void *binbuf)
{
    if (!binbuf)
        return nullptr;
    char *text = binbuf_text(static_cast<t_binbuf *>(binbuf));
    if (!text)
        return nullptr;
    t_jed *x = jed_new(nullptr, 0);
    if (x) {
        // The buffer's file is no text file: the editor keeps none, so saving asks for a name.
        set_title(x, jwind_nextuntitled());
        // A message buffer's text is taken as UTF-8 without guessing.
        jed_settext(x, text, S("utf-8"));
    }
    sysmem_freeptr(text);
    return x;
}

// Runs once: it registers the class, attributes, messages and commands and the font preferences,
// then installs the loader and window hooks.
void jed_initclass(void)
{
    if (s_class)
        return;
    t_noxclass *c = class_new("jed", jed_method(jed_new_entry), jed_method(jed_free), sizeof(t_jed), nullptr,
                              atomtype_private, 0);
    // The obex offset lets jed_command and the kernel find the editor's obex entries.
    class_obexoffset_set(c, offsetof(t_jed, obex));
    auto attr = [c](const char *name, t_symbol *type, long flags, method get, method set, size_t offset) {
        class_addattr(c, attr_offset_new(name, type, flags, get, set, static_cast<long>(offset)));
    };
    // Attributes with these flags cannot be set from outside: "wind" and "filepath".
    constexpr long RO = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    attr("dirty", _sym_char, 0, nullptr, nullptr, offsetof(t_jed, dirty));
    attr("visible", _sym_char, 0, nullptr, jed_method(attr_setvisible), offsetof(t_jed, visible));
    attr("filename", _sym_symbol, 0, nullptr, nullptr, offsetof(t_jed, filename));
    attr("syntax", _sym_symbol, 0, jed_method(attr_getsyntax), jed_method(attr_setsyntax), offsetof(t_jed, syntax));
    attr("title", _sym_symbol, 0, nullptr, nullptr, offsetof(t_jed, title));
    // "listwindow" shares the byte of "visible"; setting it writes the byte without showing or
    // hiding the window.
    attr("listwindow", _sym_char, 0, nullptr, nullptr, offsetof(t_jed, visible));
    attr("wind", _sym_object, RO, nullptr, nullptr, offsetof(t_jed, wind));
    attr("scratch", _sym_char, 0, nullptr, nullptr, offsetof(t_jed, scratch));
    class_addattr(c, attribute_new("filepath", _sym_symbol, RO, jed_method(attr_getfilepath), nullptr));
    class_addattr(c, attribute_new("rect", _sym_float64, 0, jed_method(attr_getrect), jed_method(attr_setrect)));
    class_addattr(c, attribute_new("windowrect", _sym_float64, 0, jed_method(attr_getwindowrect),
                                   jed_method(attr_setwindowrect)));

    // Each message in the table takes private arguments, passed through as the handler declares
    // them.
    constexpr int P = atomtype_private;
    struct Message {
        const char *name;
        method fn;
    };
    const Message messages[] = {
        {"filename", jed_method(m_filename)},
        {"gettypelist", jed_method(m_gettypelist)},
        {"getdefext", jed_method(m_getdefext)},
        {"getdeftype", jed_method(m_getdeftype)},
        {"getwind", jed_method(m_getwind)},
        {"getcomponent", jed_method(m_getcomponent)},
        {"vis", jed_method(m_vis)},
        {"invis", jed_method(m_invis)},
        {"normalize", jed_method(m_normalize)},
        {"settext", jed_method(m_settext)},
        {"gettext", jed_method(m_gettext)},
        {"getpath", jed_method(m_getpath)},
        {"inserttext", jed_method(m_inserttext)},
        {"okclose", jed_method(m_okclose)},
        {"close", jed_method(m_close)},
        {"wclose", jed_method(m_wclose)},
        {"saveto", jed_method(m_saveto)},
        {"updatecommand", jed_method(m_updatecommand)},
        {"fontinfochanged", jed_method(m_fontinfochanged)},
        {"errorstatuschanged", jed_method(m_errorstatuschanged)},
        {"geterrorstatus", jed_method(m_geterrorstatus)},
        {"scroll", jed_method(m_scroll)},
        {"findnextclicked", jed_method(m_findnext)},
        {"findreturnkeypressed", jed_method(m_findnext)},
        {"findprevclicked", jed_method(m_findprev)},
        {"findselectallclicked", jed_method(m_ignore)},
        {"findtextchanged", jed_method(m_ignore)},
        {"findresults1clicked", jed_method(m_ignore)},
        {"findresults2clicked", jed_method(m_ignore)},
        {"finddoneclicked", jed_method(m_finddone)},
        {"selectline", jed_method(m_selectline)},
        {"clearerrors", jed_method(m_clearerrors)},
    };
    // "seterror" is added separately because it takes a typed argument list.
    for (const Message &m : messages)
        class_addmethod(c, m.fn, m.name, P, 0);
    class_addmethod(c, jed_method(m_seterror), "seterror", atomtype_gimme, 0);

    struct CommandRow {
        const char *name;
        Command fn;
        Enabler enabled;
    };
    const CommandRow commands[] = {
        {"cut", c_cut, e_selection},       {"copy", c_copy, e_selection},       {"paste", c_paste, e_paste},
        {"clr", c_clr, e_selection},       {"selectall", c_selectall, e_always}, {"windsave", c_windsave, e_always},
        {"windsaveas", c_windsaveas, e_always}, {"undo", c_undo, e_undo},        {"redo", c_redo, e_redo},
        {"find", c_find, e_always},        {"findnext", c_findnext, e_always},  {"findprev", c_findprev, e_always},
    };
    // Each command pairs its handler with its enabler, and jed_command dispatches it so the owner
    // sees it first.
    for (const CommandRow &r : commands)
        class_addcommand(c, jed_method(r.fn), jed_method(r.enabled), jed_method(jed_command), r.name);

    fontpanel_clientwindow_initclass(c, 0);
    s_fontname = S("Lucida Grande");
    s_fontsize = 12.;
    // The font preferences are defined only when the preferences class exists.
    if (preferences_class()) {
        preferences_define("jed_fontname", "symbol", "Text Editor Font", "font", "Font", 0,
                           jed_method(pref_getfontname), jed_method(pref_setfontname), 0);
        preferences_define("jed_fontsize", "float64", "Text Editor Font Size", nullptr, "Font", 0,
                           jed_method(pref_getfontsize), jed_method(pref_setfontsize), 0);
    }
    class_register(_sym_nobox, c);
    s_class = c;
    // Set up after the editor class is registered.
    codebox_initclass();

    // The loader opens files that are no patchers here, and "openastext" of nox asks for one; the
    // other hooks of both tables are kept.
    t_loader_hooks lh;
    loader_gethooks(&lh);
    lh.jed_openfile = jed_openfile;
    lh.jed_binbuf = jed_binbuf;
    loader_sethooks(&lh);
    t_appcmds_windowhooks wh;
    appcmds_getwindowhooks(&wh);
    wh.jed_open = jed_open;
    appcmds_setwindowhooks(&wh);
}
