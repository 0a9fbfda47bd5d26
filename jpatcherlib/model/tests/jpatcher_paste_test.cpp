// Boxes in the dictionary form: pasting with id re-numbering, writing front-most first, partial
// saves inside marking frames, replacing boxes, the canonical sort and the marking frame's depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/atomarray.h"
#include "core/kernel/class.h"
#include "core/files/loader.h"
#include "core/kernel/classlookup.h"
#include "core/kernel/connection.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/linklist.h"
#include "core/kernel/method.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/outlet.h"
#include "core/kernel/typedmess.h"
#include "core/sched/eventcontext.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"

namespace jpatcher_paste_test {

namespace {

// Each test gets a fresh patcher from the test boot, and TearDown frees it along with its boxes.
class PasteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        nox_test_box_classes_init();
        p = nox_test_patcher_new();
    }
    void TearDown() override { object_free(p); }
    t_jpatcher *p = nullptr;
};

// The ids of the patcher's boxes, back-most first.
std::vector<std::string> ids(t_jpatcher *p)
{
    std::vector<std::string> out;
    // Index 0 of jpatcher_getnthobject is the back-most box, so the vector runs from back to
    // front.
    for (long i = 0; i < jpatcher_getcount(p); i++)
        out.push_back(jbox_get_id(jpatcher_getnthobject(p, i))->name);
    return out;
}

// The "boxes" array of a patcher dictionary: the ids in order.
std::vector<std::string> written_ids(t_dictionary *d)
{
    std::vector<std::string> out;
    long ac = 0;
    t_atom *av = nullptr;
    // If there is no "boxes" entry, the result is empty. A box without a "box" dictionary or an
    // "id" shows as "?".
    if (dictionary_getatoms(d, gensym("boxes"), &ac, &av) != NOX_ERR_NONE)
        return out;
    for (long i = 0; i < ac; i++) {
        t_object *box = nullptr;
        dictionary_getdictionary(static_cast<t_dictionary *>(atom_getobj(av + i)), gensym("box"), &box);
        t_symbol *id = nullptr;
        if (box)
            dictionary_getsym(reinterpret_cast<t_dictionary *>(box), gensym("id"), &id);
        out.push_back(id ? id->name : "?");
    }
    return out;
}

// A dictionary whose "boxes" holds the one box dictionary (owned by it from then on).
t_dictionary *holding_box(t_dictionary *box)
{
    // This builds {"boxes":[{"box":box}]}, which is the shape that jpatcher_pastefromdictionary
    // reads.
    t_dictionary *elem = dictionary_new();
    dictionary_appenddictionary(elem, gensym("box"), &box->ob);
    t_dictionary *d = dictionary_new();
    t_atom a;
    atom_setobj(&a, elem);
    dictionary_appendatoms(d, gensym("boxes"), 1, &a);
    return d;
}

TEST_F(PasteTest, PasteWriteAndReadBack)
{
    // One box dictionary pasted twice: the second box gets a fresh id.
    t_dictionary *paste =
        holding_box(dictionary_fromtext("@noxclass testuibox @id obj-1 @patching_rect 10 10 50 20"));
    jpatcher_pastefromdictionary(p, paste);
    // Both pastes carry id obj-1. The second collides with the box already in the patcher, so one
    // of the two boxes is given another "obj-" id.
    jpatcher_pastefromdictionary(p, paste);
    ASSERT_EQ(jpatcher_getcount(p), 2);
    std::vector<std::string> made = ids(p);
    EXPECT_NE(made[0], made[1]);
    EXPECT_TRUE(made[0] == "obj-1" || made[1] == "obj-1");
    EXPECT_EQ(made[0].rfind("obj-", 0), 0u);
    EXPECT_EQ(made[1].rfind("obj-", 0), 0u);
    EXPECT_FALSE(p->p_namechangelog); // the paste's own log is ended
    // Freeing the paste dictionary also frees the box dictionary it holds.
    object_free(paste);

    // Written front-most first; read back, the boxes keep their order.
    nox_test_box_new(p, "testuibox", "@id obj-9 @patching_rect 0 0 20 20");
    std::vector<std::string> before = ids(p);
    t_dictionary *outer = dictionary_new();
    // jpatcher_appendtodictionary puts everything under a "patcher" entry of the outer dictionary.
    ASSERT_EQ(jpatcher_appendtodictionary(p, outer), NOX_ERR_NONE);
    t_object *inner = nullptr;
    dictionary_getdictionary(outer, gensym("patcher"), &inner);
    std::vector<std::string> w = written_ids(reinterpret_cast<t_dictionary *>(inner));
    EXPECT_EQ(w, std::vector<std::string>(before.rbegin(), before.rend()));
    t_atom oa;
    atom_setobj(&oa, outer);
    // Constructing a jpatcher with the written dictionary as its one argument reads it back. The
    // new patcher's list order must equal the old one, even though the boxes were written in
    // reverse.
    auto *back = static_cast<t_jpatcher *>(object_new_typed(_sym_nobox, gensym("jpatcher"), 1, &oa));
    ASSERT_TRUE(back);
    EXPECT_EQ(ids(back), before);
    object_free(back);
    object_free(outer);
}

// A box class whose objects have one outlet (a link of a chain).
void *linkbox_new(t_symbol *s, long, t_atom *)
{
    // The class is looked up by the name the object is made under, in the box namespace, and the
    // new object gets one int outlet.
    auto *o = static_cast<t_object *>(object_alloc(class_findbyname(_sym_box, s)));
    if (o)
        outlet_new(o, "int");
    return o;
}

void linkbox_int(t_object *x, t_atom_long v) { outlet_int(x->o_outlet, v); }

void linkbox_class_init()
{
    // Class registration persists across tests, so a second call must not register "linkbox"
    // again.
    if (class_findbyname(_sym_box, gensym("linkbox")))
        return;
    t_noxclass *c = class_new("linkbox", reinterpret_cast<method>(linkbox_new), nullptr, sizeof(t_object), nullptr,
                              atomtype_gimme, 0);
    class_addmethod(c, nox_kernel_internal::as_method(linkbox_int), "int", atomtype_long, 0);
    class_register(_sym_box, c);
}

t_ptr_uint kind_of(const void *p)
{
    // The sysmem header sits SYSMEM_HEADER_SIZE bytes before the block, and its kind field tells
    // how the block was allocated. The pointer must come from sysmem.
    return reinterpret_cast<const t_sysmem_header *>(static_cast<const char *>(p) - SYSMEM_HEADER_SIZE)->kind;
}

uint64_t chunk_bytes()
{
    uint64_t bytes = 0;
    // Only the byte count is asked for; the first output is skipped by passing null.
    nox_kernel_internal::sysmem_carving_stats(nullptr, &bytes);
    return bytes;
}

// A loaded patcher's box objects, their outlets and the connections between them are placed
// together (apart from the heap's freed blocks); the boxes that hold them are not; and their
// chunks go when the patcher does.
TEST_F(PasteTest, LoadPlacesTheRecordsDeliveriesRead)
{
    linkbox_class_init();
    const std::string text =
        "{\"patcher\":{\"boxes\":["
        "{\"box\":{\"id\":\"obj-1\",\"noxclass\":\"newobj\",\"text\":\"linkbox\",\"patching_rect\":[0,0,40,20]}},"
        "{\"box\":{\"id\":\"obj-2\",\"noxclass\":\"newobj\",\"text\":\"linkbox\",\"patching_rect\":[0,40,40,20]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";
    // This is the baseline for checking that the load's chunks are returned when the patcher is
    // freed.
    const uint64_t before = chunk_bytes();
    auto *loaded = reinterpret_cast<t_jpatcher *>(
        jpatcher_load_frombuffer("placed.noxpat", 0, text.data(), (long)text.size(), 0, nullptr));
    ASSERT_NE(loaded, nullptr);
    t_object *boxes[2] = {};
    for (int i = 0; i < 2; ++i) {
        t_jbox *box = jpatcher_getboxfromid(loaded, gensym(i ? "obj-2" : "obj-1"));
        ASSERT_NE(box, nullptr);
        // The jbox wrapper itself is an ordinary block; only its object, the outlet and the
        // connection carry the placed tag.
        EXPECT_NE(kind_of(box), static_cast<t_ptr_uint>(SYSMEM_TAG_PLAC));
        boxes[i] = jbox_getobject(box);
        ASSERT_NE(boxes[i], nullptr);
        EXPECT_EQ(kind_of(boxes[i]), static_cast<t_ptr_uint>(SYSMEM_TAG_PLAC));
        ASSERT_NE(boxes[i]->o_outlet, nullptr);
        EXPECT_EQ(kind_of(boxes[i]->o_outlet), static_cast<t_ptr_uint>(SYSMEM_TAG_PLAC));
    }
    t_dll *cord = boxes[0]->o_outlet->o_connections;
    ASSERT_NE(cord, nullptr);
    EXPECT_EQ(cord->d_target, boxes[1]);
    EXPECT_EQ(kind_of(cord), static_cast<t_ptr_uint>(SYSMEM_TAG_PLAC));
    // Made one after the other: the first box's outlet follows its object, the second object
    // follows that outlet.
    EXPECT_LT(static_cast<void *>(boxes[0]), static_cast<void *>(boxes[0]->o_outlet));
    EXPECT_LT(static_cast<void *>(boxes[0]->o_outlet), static_cast<void *>(boxes[1]));
    // The load adds chunk bytes, and freeing the patcher returns exactly that many.
    EXPECT_GT(chunk_bytes(), before);
    object_free(&loaded->p_ob);
    EXPECT_EQ(chunk_bytes(), before);

    // Outside a load, the same box's records are ordinary heap blocks.
    t_jbox *box = nox_test_box_new(p, "newobj", "@text linkbox @patching_rect 0 0 40 20");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(jbox_getobject(box), nullptr);
    EXPECT_NE(kind_of(jbox_getobject(box)), static_cast<t_ptr_uint>(SYSMEM_TAG_PLAC));
}

// A box class that records the event context its objects are made in.
struct ContextProbe {
    // The probe holds only the object header; all it records goes to the globals below.
    t_object ob;
};
// -1 and nullptr mean that no event context was current when a probe was made. g_probes keeps
// every probe so the test can free them.
t_atom_long g_probeclass = -1;
void *g_probeobject = nullptr;
std::vector<t_object *> g_probes;

void *probe_new(t_symbol *s, long, t_atom *)
{
    // The context is read at construction time, so the globals show the context that the paste had
    // open while it made this box.
    t_eventcontext *c = eventcontext_get();
    g_probeclass = c ? c->ec_class : -1;
    g_probeobject = c ? c->ec_object : nullptr;
    auto *o = static_cast<t_object *>(object_alloc(class_findbyname(_sym_box, s)));
    g_probes.push_back(o);
    return o;
}

void probe_class_init()
{
    if (class_findbyname(_sym_box, gensym("contextprobe")))
        return;
    t_noxclass *c = class_new("contextprobe", reinterpret_cast<method>(probe_new), nullptr, sizeof(ContextProbe),
                              nullptr, atomtype_gimme, 0);
    class_register(_sym_box, c);
}

TEST_F(PasteTest, PasteOffsetMovesTheBoxesMade)
{
    // The offset (15, 30) applies to the first two pastes; the third paste runs with the offset
    // reset to zero.
    p->p_pasteoffset[0] = 15.;
    p->p_pasteoffset[1] = 30.;
    t_dictionary *paste = holding_box(dictionary_fromtext("@noxclass testuibox @patching_rect 10 10 50 20"));
    jpatcher_pastefromdictionary(p, paste);
    object_free(paste);
    paste = holding_box(dictionary_fromtext(
        "@noxclass testuibox @patching_rect 10 10 50 20 @presentation_rect 5 6 40 20"));
    jpatcher_pastefromdictionary(p, paste);
    object_free(paste);
    p->p_pasteoffset[0] = p->p_pasteoffset[1] = 0.;
    paste = holding_box(dictionary_fromtext("@noxclass testuibox @patching_rect 10 10 50 20"));
    jpatcher_pastefromdictionary(p, paste);
    object_free(paste);
    ASSERT_EQ(jpatcher_getcount(p), 3);

    // The list holds the newest box first.
    struct Expect {
        double px, py, qx, qy, qw;
    };
    // The rows are in list order, newest first. Row 0 is the third paste, so 10,10 is unmoved. Row
    // 1 is the second paste: 10+15=25 and 10+30=40, and its presentation 5,6 moves to 20,36 with
    // width 40 kept. Row 2 is the first paste: it has no presentation rect, so that rect stays
    // 0,0,0.
    const Expect cases[] = {
        {10, 10, 0, 0, 0},   // offset 0 0: nothing moves
        {25, 40, 20, 36, 40}, // a presentation rectangle with a size moves too
        {25, 40, 0, 0, 0},   // without one, only the patching position moves
    };
    for (long i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        t_rect r, q;
        jbox_get_patching_rect(jpatcher_getnthobject(p, i), &r);
        jbox_get_presentation_rect(jpatcher_getnthobject(p, i), &q);
        EXPECT_EQ(r.x, cases[i].px);
        EXPECT_EQ(r.y, cases[i].py);
        EXPECT_EQ(r.width, 50);
        EXPECT_EQ(q.x, cases[i].qx);
        EXPECT_EQ(q.y, cases[i].qy);
        EXPECT_EQ(q.width, cases[i].qw);
    }
}

TEST_F(PasteTest, PatchersWithAFilePasteInsideAContext)
{
    probe_class_init();
    t_eventcontext *outer = eventcontext_get();
    t_dictionary *paste = holding_box(dictionary_fromtext("@noxclass contextprobe @patching_rect 0 0 20 20"));

    // No file: the paste opens no context of its own.
    jpatcher_pastefromdictionary(p, paste);
    // With p_vol at 0 the patcher has no file, and the probe sees whatever context was already
    // current, not a paste context.
    EXPECT_NE(g_probeclass, EVENTCONTEXT_CLASS_PASTE);
    EXPECT_EQ(eventcontext_get(), outer);

    // A nonzero p_vol gives the patcher a file folder. The paste then opens a paste context whose
    // object is the patcher, and ends it afterwards.
    p->p_vol = 3;
    jpatcher_pastefromdictionary(p, paste);
    EXPECT_EQ(g_probeclass, EVENTCONTEXT_CLASS_PASTE);
    EXPECT_EQ(g_probeobject, p);
    EXPECT_EQ(eventcontext_get(), outer); // ended after the paste
    p->p_vol = 0;

    // Each paste made one probe, so two were recorded.
    ASSERT_EQ(g_probes.size(), 2u);
    for (t_object *o : g_probes)
        object_free(o);
    g_probes.clear();
    object_free(paste);
}

TEST_F(PasteTest, PartialSavesUseTheirOwnMarkBit)
{
    t_jbox *a = nox_test_box_new(p, "testuibox", "@id obj-1 @patching_rect 0 0 20 20");
    t_jbox *b = nox_test_box_new(p, "testuibox", "@id obj-2 @patching_rect 0 0 20 20");
    t_jbox *c = nox_test_box_new(p, "testuibox", "@id obj-3 @patching_rect 0 0 20 20");
    // A frame is pushed and cleared before marking. marktemp accepts a box pointer (a) or an id
    // symbol (obj-3) in the same list.
    jpatcher_box_pushtemp(p);
    jpatcher_box_cleartemp(p);
    t_atom outer[2];
    atom_setobj(outer, a);
    atom_setsym(outer + 1, gensym("obj-3"));
    jpatcher_box_marktemp(p, 2, outer);
    long n = 0;
    // jbox_counttemp adds one to n for each box marked in the current frame, which gives 2 for a
    // and c.
    for (t_jbox *x : {a, b, c})
        jbox_counttemp(x, p, &n);
    EXPECT_EQ(n, 2);

    t_atom one;
    atom_setobj(&one, b);
    t_dictionary *d = dictionary_new();
    // The partial save of b alone opens its own marking frame. Only obj-2 is written, and the
    // outer frame's marks on a and c survive.
    jpatcher_appendboxestodictionary(p, d, 1, &one);
    EXPECT_EQ(written_ids(d), std::vector<std::string>{"obj-2"});
    object_free(d);
    // The outer frame's marks are untouched.
    EXPECT_EQ(p->p_tempmark, 1);
    EXPECT_EQ(jpatcher_box_checktemp(p, a), 1);
    EXPECT_EQ(jpatcher_box_checktemp(p, b), 0);
    EXPECT_EQ(jpatcher_box_checktemp(p, c), 1);
    jpatcher_box_settemp(p, c, 0);
    EXPECT_EQ(jpatcher_box_checktemp(p, c), 0);
    jpatcher_box_poptemp(p);
    EXPECT_EQ(p->p_tempmark, 0);
    // Marking outside a frame marks nothing.
    t_atom_long was = b->b_temp;
    jpatcher_box_marktemp(p, 1, &one);
    EXPECT_EQ(b->b_temp, was);
}

// However a box got the bit of a level, the next frame of that level starts with it cleared.
TEST_F(PasteTest, ClearingReachesEveryWayABoxGetsAMark)
{
    // Each way leaves bit 1 of the box's b_temp set. This is the bit that the first frame of any
    // patcher uses.
    const struct {
        const char *how;
        void (*mark)(t_jpatcher *p, t_jbox *box);
    } ways[] = {
        {"marktemp",
         [](t_jpatcher *p, t_jbox *box) {
             t_atom a;
             atom_setobj(&a, box);
             jpatcher_box_marktemp(p, 1, &a);
         }},
        {"settemp", [](t_jpatcher *p, t_jbox *box) { jpatcher_box_settemp(p, box, 1); }},
        {"settemp from another patcher's frame",
         [](t_jpatcher *, t_jbox *box) {
             // Another patcher's first frame uses the same bit on this box and leaves it set when
             // that frame is popped.
             t_jpatcher *other = nox_test_patcher_new();
             jpatcher_box_pushtemp(other);
             jpatcher_box_settemp(other, box, 1);
             jpatcher_box_poptemp(other);
             object_free(other);
         }},
        {"linked with the bit",
         [](t_jpatcher *p, t_jbox *box) {
             // The bit is set directly while the box is out of the list, so the relink is the only
             // way it enters the patcher.
             jpatcher_unlinkbox(p, box);
             box->b_temp |= 1;
             jpatcher_linkbox(p, box);
         }},
    };
    for (const auto &w : ways) {
        t_jbox *box = nox_test_box_new(p, "testuibox", "@patching_rect 0 0 20 20");
        jpatcher_box_pushtemp(p);
        w.mark(p, box);
        EXPECT_EQ(box->b_temp & 1, 1) << w.how;
        // After popping, the next push is again level 1. cleartemp must clear bit 1, whichever way
        // it was set.
        jpatcher_box_poptemp(p);
        jpatcher_box_pushtemp(p);
        jpatcher_box_cleartemp(p);
        EXPECT_EQ(jpatcher_box_checktemp(p, box), 0) << w.how;
        jpatcher_box_poptemp(p);
    }
}

TEST_F(PasteTest, MarkingFramesDeeperThan63AreRefused)
{
    t_jbox *a = nox_test_box_new(p, "testuibox", "@id obj-1 @patching_rect 0 0 20 20");
    // Each level uses the next bit: level 1 is 1<<0, so the 63rd frame has 1<<62. A 64th frame
    // would need bit 63, which the push refuses.
    for (int i = 0; i < 63; i++)
        jpatcher_box_pushtemp(p);
    EXPECT_EQ(p->p_tempmark, t_atom_long(1) << 62);
    t_atom one;
    atom_setobj(&one, a);
    jpatcher_box_pushtemp(p); // the 64th: refused, marks nothing
    jpatcher_box_marktemp(p, 1, &one);
    EXPECT_EQ(a->b_temp, 0);
    // Popping after the refused push leaves p_tempmark at the 63rd level, so a refused push must
    // not be counted as a level.
    jpatcher_box_poptemp(p);
    EXPECT_EQ(p->p_tempmark, t_atom_long(1) << 62);
    for (int i = 0; i < 63; i++)
        jpatcher_box_poptemp(p);
    EXPECT_EQ(p->p_tempmark, 0);
}

TEST_F(PasteTest, ReplaceKeepsTheIdAndThePlaceInTheList)
{
    nox_test_box_new(p, "testuibox", "@id obj-1 @patching_rect 10 20 50 20");
    nox_test_box_new(p, "testuibox", "@id obj-2 @patching_rect 30 40 50 20");
    // The template's class, testoksize, differs from the boxes it replaces, so each replacement
    // can be seen by its class name.
    t_dictionary *tmpl = dictionary_fromtext("@noxclass testoksize @patching_rect 0 0 70 25");
    t_dictionary *d = holding_box(tmpl);

    // A made box goes to the back: obj-1 is the front-most (last in the list).
    ASSERT_EQ(ids(p), (std::vector<std::string>{"obj-2", "obj-1"}));
    t_atom args[2];
    atom_setobj(args, d);
    atom_setsym(args + 1, gensym("obj-1"));
    // The arguments are the dictionary holding the template and the id of the box to replace.
    // Because obj-1 is front-most, the template is given "orderfront" 1 so that the new box takes
    // the same place.
    EXPECT_EQ(jpatcher_replace(p, gensym("replace"), 2, args), NOX_ERR_NONE);
    t_atom_long front = 0;
    EXPECT_EQ(dictionary_getlong(tmpl, gensym("orderfront"), &front), NOX_ERR_NONE);
    EXPECT_EQ(front, 1);
    EXPECT_EQ(ids(p), (std::vector<std::string>{"obj-2", "obj-1"}));
    t_jbox *nb = jpatcher_getboxfromid(p, gensym("obj-1"));
    ASSERT_TRUE(nb);
    EXPECT_EQ(object_classname(nb), gensym("testoksize"));
    t_rect r;
    jbox_get_patching_rect(nb, &r);
    // The new box keeps the old box's position (x 10) but takes the template's width of 70.
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, 70);

    // Another box: "orderbefore" names the next box.
    atom_setsym(args + 1, gensym("obj-2"));
    // obj-2 sits behind obj-1, so the template now gets "orderbefore" obj-1, and the "orderfront"
    // left by the first replace is removed.
    EXPECT_EQ(jpatcher_replace(p, gensym("replace"), 2, args), NOX_ERR_NONE);
    t_symbol *before = nullptr;
    EXPECT_EQ(dictionary_getsym(tmpl, gensym("orderbefore"), &before), NOX_ERR_NONE);
    EXPECT_EQ(before, gensym("obj-1"));
    EXPECT_FALSE(dictionary_hasentry(tmpl, gensym("orderfront")));
    EXPECT_EQ(ids(p), (std::vector<std::string>{"obj-2", "obj-1"}));
    EXPECT_EQ(object_classname(jpatcher_getboxfromid(p, gensym("obj-2"))), gensym("testoksize"));

    // Bad arguments.
    EXPECT_NE(jpatcher_replace(p, gensym("replace"), 1, args), NOX_ERR_NONE);
    t_dictionary *empty = dictionary_new();
    atom_setobj(args, empty);
    EXPECT_NE(jpatcher_replace(p, gensym("replace"), 2, args), NOX_ERR_NONE);
    object_free(empty);
    // Freeing d also frees tmpl, which it owns through holding_box.
    object_free(d);
}

t_dictionary *cord(const char *src, long outlet, const char *dst, long inlet)
{
    // This builds {"patchline":{"source":[src,outlet],"destination":[dst,inlet]}}, which is the
    // element form of a "lines" array.
    t_dictionary *pl = dictionary_new();
    t_atom s[2], t[2];
    atom_setsym(s, gensym(src));
    atom_setlong(s + 1, outlet);
    atom_setsym(t, gensym(dst));
    atom_setlong(t + 1, inlet);
    dictionary_appendatoms(pl, gensym("source"), 2, s);
    dictionary_appendatoms(pl, gensym("destination"), 2, t);
    t_dictionary *e = dictionary_new();
    dictionary_appenddictionary(e, gensym("patchline"), &pl->ob);
    return e;
}

TEST_F(PasteTest, CanonicalSort)
{
    // The keys are in no order and of mixed case. The expected sorted order is Alpha, id, id2,
    // zeta, and the values stay with their keys.
    t_dictionary *box = dictionary_fromtext("@zeta 1 @id obj-1 @Alpha 2 @id2 3");
    t_dictionary *patcher = holding_box(box);
    t_atom lines[3];
    atom_setobj(lines, cord("obj-2", 0, "obj-1", 0));
    atom_setobj(lines + 1, cord("obj-1", 0, "obj-2", 0));
    atom_setobj(lines + 2, cord("obj-1", 1, "obj-2", 0));
    dictionary_appendatoms(patcher, gensym("lines"), 3, lines);
    t_dictionary *outer = dictionary_new();
    dictionary_appenddictionary(outer, gensym("patcher"), &patcher->ob);
    // sortdictionary takes the outer dictionary and sorts what is under its "patcher" entry.
    ASSERT_EQ(jpatcher_sortdictionary(outer), NOX_ERR_NONE);

    long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(box, &n, &keys);
    std::vector<std::string> k;
    for (long i = 0; i < n; i++)
        k.push_back(keys[i]->name);
    dictionary_freekeys(box, n, keys);
    EXPECT_EQ(k, (std::vector<std::string>{"Alpha", "id", "id2", "zeta"}));
    t_atom_long v = 0;
    dictionary_getlong(box, gensym("zeta"), &v);
    EXPECT_EQ(v, 1);

    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(patcher, gensym("lines"), &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 3);
    std::vector<std::string> order;
    for (long i = 0; i < ac; i++) {
        t_object *pl = nullptr;
        dictionary_getdictionary(static_cast<t_dictionary *>(atom_getobj(av + i)), gensym("patchline"), &pl);
        long sc = 0;
        t_atom *sv = nullptr;
        dictionary_getatoms(reinterpret_cast<t_dictionary *>(pl), gensym("source"), &sc, &sv);
        order.push_back(std::string(atom_getsym(sv)->name) + ":" + std::to_string(atom_getlong(sv + 1)));
    }
    // The lines are expected sorted by source id, and within obj-1 outlet 1 comes before outlet 0.
    EXPECT_EQ(order, (std::vector<std::string>{"obj-1:1", "obj-1:0", "obj-2:0"}));
    // Passed the inner patcher dictionary directly, which has no "patcher" key, the sort fails.
    EXPECT_NE(jpatcher_sortdictionary(patcher), NOX_ERR_NONE); // no "patcher" entry
    object_free(outer);
}

} // namespace

}  // namespace jpatcher_paste_test
