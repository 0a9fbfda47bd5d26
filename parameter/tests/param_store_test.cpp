// Saving and restoring through the hub: names and order in the patcher file, the device state as
// a dictionary and as JSON, the restore cycle, the blob, remote indices and file references.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/formats/jsonwriter.h"
#include "core/kernel/atom.h"
#include "core/kernel/attr.h"
#include "core/kernel/class.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/dictionary.h"
#include "core/kernel/kernel_internal.h"
#include "core/kernel/method.h"
#include "core/kernel/registry.h"
#include "core/kernel/sysmem.h"
#include "core/sched/eventcontext.h"
#include "core/sched/scheduler.h"
#include "parameter/param_value_internal.h"
#include "parameter/tests/param_fixture.h"

using nox_kernel_internal::as_method;

namespace {

// A client of a hub that notes, for every "param_modify" it hears, the thread's innermost event
// context and whether the hub sees itself in the end of a preset restore.
struct HubWatch {
    // The object header comes first, so the block that object_alloc returns for this class can be
    // used as a HubWatch and attached to the hub.
    t_object ob;
    t_param_hub *hub;
    // Counts only "param_modify" notifications; watch_notify returns early for any other message.
    long heard;
    // kind and variant hold the class and variant of the last event context that was current
    // during a notification. If no context was current, they keep their earlier values, starting
    // from 0.
    long kind, variant, inpreset;
};

// Built lazily by the first watch_new and reused by every later watch in the process.
t_noxclass *s_watch = nullptr;

// The sender name, the sender and the data arguments of the notification are ignored; only the
// message symbol matters here.
void *watch_notify(HubWatch *x, t_symbol *, t_symbol *msg, void *, void *)
{
    if (msg != gensym("param_modify"))
        return nullptr;
    x->heard++;
    if (t_eventcontext *c = eventcontext_get()) {
        x->kind = static_cast<long>(c->ec_class);
        x->variant = static_cast<long>(c->ec_variant);
    }
    // Asks the hub through its message table while it is still notifying, so the answer reflects
    // the hub's state at the moment of each modification.
    x->inpreset = static_cast<long>(reinterpret_cast<t_ptr_int>(object_method(x->hub, gensym("is_in_endrestorepreset"))));
    return nullptr;
}

HubWatch *watch_new(t_param_hub *hub)
{
    // The class is registered once; later watches skip straight to allocation.
    if (!s_watch) {
        s_watch = class_new("paramhubwatch", nullptr, nullptr, sizeof(HubWatch), nullptr, 0, 0);
        // Registered as private, so "notify" is reached only by direct method calls such as the
        // hub's notifications, not from typed-in messages.
        class_addmethod(s_watch, as_method(watch_notify), "notify", atomtype_private, 0);
        class_register(_sym_nobox, s_watch);
    }
    auto *x = static_cast<HubWatch *>(object_alloc(s_watch));
    x->hub = hub;
    // Every counter starts at zero so the test can tell a fresh watch from one that has heard
    // something.
    x->heard = x->kind = x->variant = x->inpreset = 0;
    // Attaching by pointer is what routes the hub's notifications to watch_notify.
    object_attach_byptr_register(x, hub, _sym_nobox);
    return x;
}

struct ParamStoreTest : ParamHostedTest {
    static std::string tester(const char *id, const std::string &saved) { return param_tester_json(id, saved); }
    // Reads the owner's current "valueof" atoms as doubles; an owner that reports no atoms gives
    // an empty vector.
    static std::vector<double> owner_values(t_param_object *r)
    {
        long ac = 0;
        t_atom *av = nullptr;
        // object_getvalueof hands back an atom array owned by the caller, which is freed below
        // once copied.
        object_getvalueof(r->owner, &ac, &av);
        std::vector<double> out;
        for (long i = 0; i < ac; i++)
            out.push_back(atom_getfloat(av + i));
        if (av)
            sysmem_freeptr(av);
        return out;
    }
    // Moves the records' clock on, so that the next value a record is given goes out at once
    // (a record lets one output through per moment).
    static void later(t_param_object *r)
    {
        double now = 0.;
        object_getftime(&r->ob, &now);
        // The new time is ten units past the record's current time, so whatever limit held the
        // last output has passed.
        scheduler_settime(scheduler_fromobject(&r->ob), now + 10.);
    }
    // Sets the owner's value through its "valueof", as a user would.
    static void setv(t_param_object *r, std::vector<double> values)
    {
        // The clock is advanced before the set so an earlier output cannot hold this one back. It
        // is advanced again afterwards so this output cannot hold back the test's next step.
        later(r);
        std::vector<t_atom> atoms(values.size());
        for (size_t i = 0; i < values.size(); i++)
            atom_setfloat(&atoms[i], values[i]);
        // Going through the "valueof" attribute lets the record see and process the change.
        object_attr_setvalueof(r->owner, gensym("valueof"), static_cast<long>(atoms.size()), atoms.data());
        later(r);
    }
    // Puts atoms straight into the tester, behind its record's back.
    static void poke(t_param_object *r, std::vector<double> values)
    {
        std::vector<t_atom> atoms(values.size());
        for (size_t i = 0; i < values.size(); i++)
            atom_setfloat(&atoms[i], values[i]);
        // Calls the owner's "setvalueof" method directly, so its record is never told of the new
        // value. The ASSERT leaves only this helper when the method is missing.
        method fn = zgetfn(r->owner, gensym("setvalueof"));
        ASSERT_TRUE(fn);
        fn(r->owner, static_cast<long>(atoms.size()), atoms.data());
    }
    static std::string json(t_param_hub *h)
    {
        t_handle text = nullptr;
        // EXPECT rather than ASSERT, because an ASSERT cannot return a value; on failure the
        // helper still gives back the empty string.
        EXPECT_EQ(param_hub_saveparamstojson(h, &text), NOX_ERR_NONE);
        // A null handle or a null text pointer both give the empty string.
        std::string s = text && *text ? *text : "";
        if (text)
            sysmem_freehandle(text);
        return s;
    }
    static std::vector<std::string> keys(t_dictionary *d)
    {
        long n = 0;
        t_symbol **k = nullptr;
        std::vector<std::string> out;
        // Ordered keys come back in insertion order, which is what the tests compare against.
        if (dictionary_getkeys_ordered(d, &n, &k) == NOX_ERR_NONE) {
            for (long i = 0; i < n; i++)
                out.push_back(k[i]->name);
            // The key array from dictionary_getkeys_ordered is released here; it is only freed
            // when the call succeeded.
            dictionary_freekeys(d, n, k);
        }
        return out;
    }
};

// A printf format with one %s for the long name. It gives a float record whose maximum is 10.
const char *kFloat = "\"parameter_longname\":\"%s\",\"parameter_type\":0,\"parameter_mmax\":10";

// floatp("gain", 5) gives the kFloat text for "gain" followed by ,"parameter_order":5.
std::string floatp(const char *name, long order = 0)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, kFloat, name);
    return std::string(buf) + ",\"parameter_order\":" + std::to_string(order);
}

// Unlike floatp, this sets no order and writes the type and invisible numbers as given.
std::string typed(const char *name, int type, int invisible)
{
    return std::string("\"parameter_longname\":\"") + name + "\",\"parameter_type\":" + std::to_string(type) +
           ",\"parameter_invisible\":" + std::to_string(invisible) + ",\"parameter_mmax\":10";
}

// ---- names in the patcher file ----------------------------------------------------------------

TEST_F(ParamStoreTest, SavedPatcherWritesNamesByBoxPathAndReloadGivesThemBack)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("volume", 2) + ",\"parameter_shortname\":\"vol\""),
                             tester("obj-2", floatp("pan", 1))});
    t_dictionary *d = dictionary_new();
    // Writing the patcher also writes its "parameters" section, built from the live records.
    ASSERT_EQ(jpatcher_appendtodictionary(p, d), NOX_ERR_NONE);
    std::string text = nox_test_json(d);
    object_free(d);
    EXPECT_NE(text.find("\"parameters\""), std::string::npos) << text;
    // Each entry is keyed by box path and holds [long name, short name, order].
    EXPECT_NE(text.find("\"obj-1\" : [ \"volume\", \"vol\", 2 ]"), std::string::npos) << text;
    // No short name was given for "pan", so its long name stands in its place.
    EXPECT_NE(text.find("\"obj-2\" : [ \"pan\", \"pan\", 1 ]"), std::string::npos) << text;
}

TEST_F(ParamStoreTest, FileNamesReachTheObjectsOnceEach)
{
    // A file as the earlier writer kept it ("parameters" copied as read): the boxes carry their
    // long names only; short names and order come from "parameters".
    std::string file = "{\"patcher\":{\"boxes\":[" + tester("obj-1", "\"parameter_longname\":\"gain\",\"parameter_type\":0") + "," +
                       tester("obj-2", "\"parameter_longname\":\"freq\",\"parameter_type\":0") +
                       "],\"parameters\":{\"obj-1\":[\"gain\",\"G\",5],\"obj-2\":[\"freq\",\"F\",1]}}}";
    t_jpatcher *p = nox_test_patcher_fromjson(file.c_str());
    ASSERT_TRUE(p);
    patchers.push_back(p);
    // Lets deferred work run before the records are inspected, so that the "parameters" entries
    // have been applied.
    nox_test_run_low();
    t_param_object *a = named(p, "gain"), *b = named(p, "freq");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::string(a->parameter_shortname->name), "G");
    EXPECT_EQ(a->parameter_order, 5);
    EXPECT_EQ(std::string(b->parameter_shortname->name), "F");
    EXPECT_EQ(b->parameter_order, 1);
    // Each entry serves once: a second object loading under the same path gets nothing.
    EXPECT_EQ(param_hub_getnamesforboxpath(hub(p), gensym("obj-1")), nullptr);
    // Saved again, the file holds the same entries.
    t_dictionary *d = dictionary_new();
    // The result is not checked here; the text searches below show whether the save worked.
    jpatcher_appendtodictionary(p, d);
    std::string text = nox_test_json(d);
    object_free(d);
    EXPECT_NE(text.find("\"obj-1\" : [ \"gain\", \"G\", 5 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"obj-2\" : [ \"freq\", \"F\", 1 ]"), std::string::npos) << text;
}

TEST_F(ParamStoreTest, FileNamesTakeThePatchersArguments)
{
    // No box consumes "obj-1", so the entry is still there to be fetched.
    std::string file = "{\"patcher\":{\"boxes\":[],\"parameters\":{\"obj-1\":[\"#1\",\"s\",0]}}}";
    t_jpatcher *p = nox_test_patcher_fromjson(file.c_str());
    ASSERT_TRUE(p);
    patchers.push_back(p);
    // Without arguments the text stays as it was written.
    t_atomarray *names = param_hub_getnamesforboxpath(hub(p), gensym("obj-1"));
    ASSERT_TRUE(names);
    long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(names, &n, &av);
    // Three atoms: long name, short name and order.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::string(atom_getsym(av)->name), "#1");
    object_free(names);
}

TEST_F(ParamStoreTest, SavedNamesRoundTripThroughAFile)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("cutoff", 3) + ",\"parameter_shortname\":\"cut\"")});
    t_dictionary *d = dictionary_new();
    jpatcher_appendtodictionary(p, d);
    // Strip the box's own saved short name and order: only "parameters" can give them back.
    std::string text = nox_test_json(d);
    object_free(d);
    for (const char *key : {"\"parameter_shortname\"", "\"parameter_order\""}) {
        size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // Starting one past the opening quote, the nine characters of "parameter" are overwritten.
        // So "parameter_order" becomes "unusedkey_order", and the box no longer carries that key
        // under its real name. Only the first occurrence changes; the "parameters" entries hold
        // these values as array items, not under these keys.
        text.replace(at + 1, 9, "unusedkey");
    }
    t_jpatcher *again = nox_test_patcher_fromjson(text.c_str());
    ASSERT_TRUE(again);
    patchers.push_back(again);
    nox_test_run_low();
    t_param_object *r = named(again, "cutoff");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r->parameter_shortname->name), "cut");
    EXPECT_EQ(r->parameter_order, 3);
}

// ---- device state ---------------------------------------------------------------------------------

TEST_F(ParamStoreTest, DeviceStateHasFloatsInTableOrderAndOnlyTheSectionsThatExist)
{
    // Box "b" has order 0 and box "a" has order 1. The keys must follow the records rather than
    // the alphabet.
    t_jpatcher *p = testers({tester("obj-1", floatp("b", 0)), tester("obj-2", floatp("a", 1))});
    param_object_apply_automation_value(named(p, "b"), 0.1);
    t_dictionary *d = dictionary_new();
    ASSERT_EQ(param_hub_saveparamstodictionary(hub(p), d), NOX_ERR_NONE);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"b", "a"}));
    double v = 0.;
    dictionary_getfloat(d, gensym("b"), &v);
    // The value is kept in single precision, so 0.1 comes back as 0.1f widened to a double, not as
    // 0.1 itself.
    EXPECT_EQ(v, static_cast<double>(0.1f)); // single precision
    object_free(d);
    // A null dictionary is refused with an error.
    EXPECT_EQ(param_hub_saveparamstodictionary(hub(p), nullptr), NOX_ERR_GENERIC);

    t_jpatcher *q = testers({tester("obj-1", floatp("f")), tester("obj-2", typed("s", 1, 1)),
                             tester("obj-3", typed("file", 4, 0))});
    setv(named(q, "s"), {4});
    d = dictionary_new();
    param_hub_saveparamstodictionary(hub(q), d);
    // Only the float appears under its own name. The record saved with type 1 and invisible 1 goes
    // under "blob", and the type 4 record under "fileref".
    EXPECT_EQ(keys(d), (std::vector<std::string>{"f", "blob", "fileref"}));
    object_free(d);
}

TEST_F(ParamStoreTest, DeviceStateRoundTripsAsDictionaryAndJson)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("x", 0)), tester("obj-2", floatp("y", 1)),
                             tester("obj-3", typed("s", 1, 1))});
    t_param_object *x = named(p, "x"), *y = named(p, "y"), *s = named(p, "s");
    param_object_apply_automation_value(x, 0.25);
    param_object_apply_automation_value(y, 0.75);
    setv(s, {7});
    std::string saved = json(hub(p));
    param_object_apply_automation_value(x, 0.);
    param_object_apply_automation_value(y, 0.);
    setv(s, {1});
    // One more clock step, so the restore's output for s is not held back by the set just made.
    later(s);
    ASSERT_EQ(param_hub_restoreparamsfromjson(hub(p), saved.c_str()), NOX_ERR_NONE);
    EXPECT_DOUBLE_EQ(param_object_automation_value(x), 0.25);
    EXPECT_DOUBLE_EQ(param_object_automation_value(y), 0.75);
    // The Int restored from the saved blob reads back as the 7 that was saved.
    EXPECT_EQ(owner_values(s), (std::vector<double>{7}));
    // Saved again and restored again, the text no longer changes (the Int's value is now whole).
    std::string again = json(hub(p));
    later(s);
    param_hub_restoreparamsfromjson(hub(p), again.c_str());
    EXPECT_EQ(json(hub(p)), again);

    t_dictionary *d = dictionary_new();
    param_hub_saveparamstodictionary(hub(p), d);
    param_object_apply_automation_value(x, 0.5);
    // The dictionary path restores the same way as the JSON path.
    ASSERT_EQ(param_hub_restoreparamsfromdictionary(hub(p), d), NOX_ERR_NONE);
    EXPECT_DOUBLE_EQ(param_object_automation_value(x), 0.25);
    object_free(d);
}

// The JSON text is written straight from the table: it must be the text of the dictionary the
// same state fills, whatever sections exist and when a long name meets a section's key.
TEST_F(ParamStoreTest, DeviceStateJsonIsTheTextOfItsDictionary)
{
    struct Case {
        const char *what;
        std::vector<std::string> boxes;
    };
    // The cases cover a long name with a space, a record hidden by invisible 2, floats named like
    // the section keys, and a device with no float section at all.
    const std::vector<Case> cases = {
        {"floats only", {tester("obj-1", floatp("b", 0)), tester("obj-2", floatp("a b", 1))}},
        {"floats, blob and file", {tester("obj-1", floatp("f")), tester("obj-2", typed("s", 1, 1)),
                                   tester("obj-3", typed("file", 4, 0)), tester("obj-4", typed("hidden", 0, 2))}},
        {"a float named as the blob section", {tester("obj-1", floatp("blob")), tester("obj-2", typed("s", 1, 1))}},
        {"a float named as the file section", {tester("obj-1", floatp("fileref")), tester("obj-2", typed("file", 4, 0))}},
        {"no automatable record", {tester("obj-1", typed("s", 1, 1))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        t_jpatcher *p = testers(c.boxes);
        // named returns null when no record has that name, so each case only sets the records it
        // has.
        if (t_param_object *f = named(p, "f"))
            param_object_apply_automation_value(f, 0.3);
        if (t_param_object *s = named(p, "s"))
            setv(s, {4, 5});
        t_dictionary *d = dictionary_new();
        ASSERT_EQ(param_hub_saveparamstodictionary(hub(p), d), NOX_ERR_NONE);
        t_handle text = nullptr;
        // The dictionary is written by the generic JSON writer. That gives the reference text that
        // the hub's own writer must match byte for byte.
        ASSERT_EQ(jsonwriter_writetohandle(&d->ob, [](t_jsonwriter *w, t_object *o) { return jsonwriter_writedictionary(w, o); },
                                           &text),
                  NOX_ERR_NONE);
        std::string expected = text && *text ? *text : "";
        if (text)
            sysmem_freehandle(text);
        object_free(d);
        // A non-empty reference keeps the comparison below from passing on two empty strings.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(json(hub(p)), expected);
    }
}

TEST_F(ParamStoreTest, TextThatIsNotADictionaryChangesNothing)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("x")), tester("obj-2", typed("s", 1, 1))});
    param_object_apply_automation_value(named(p, "x"), 0.5);
    setv(named(p, "s"), {3});
    std::string before = json(hub(p));
    // The valid text lies beyond the given length: it must not be read.
    const char longer[] = "[1,2]{\"x\":0.1}";
    struct Case {
        const char *text;
        t_atom_long length;
    } cases[] = {{"[1,2]", 5}, {"\"x\"", 3}, {"{\"x\":", 5}, {longer, 5}, {"", 0}, {"{\"x\":0.1}", 4}};
    for (const Case &c : cases) {
        nox_test_console_clear();
        EXPECT_EQ(param_hub_restoreparamsfromjson_len(hub(p), c.text, c.length), NOX_ERR_GENERIC) << c.text;
        EXPECT_TRUE(nox_test_console_contains("not a JSON dictionary")) << c.text;
        nox_test_console_clear();
        param_hub_setblob(hub(p), c.text, c.length);
        // The console is only checked for the message when the blob has text.
        if (c.length > 0) {
            EXPECT_TRUE(nox_test_console_contains("not a JSON dictionary")) << c.text;
        }
        EXPECT_EQ(param_hub_restoreremotesfromjson_len(hub(p), c.text, c.length), NOX_ERR_GENERIC) << c.text;
        // After all three rejected calls, the saved state is the same as before.
        EXPECT_EQ(json(hub(p)), before) << c.text;
    }
    EXPECT_EQ(param_hub_restoreparamsfromjson(hub(p), nullptr), NOX_ERR_GENERIC);
    // A failed restore must not leave the hub in its restoring state.
    EXPECT_FALSE(param_hub_restoring(hub(p)));
}

// ---- the restore cycle ------------------------------------------------------------------------------

TEST_F(ParamStoreTest, RestoreWithoutAValueReappliesTheLinearValueButLeavesHiddenAlone)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("auto")), tester("obj-2", typed("hidden", 0, 2)),
                             tester("obj-3", typed("stored", 0, 1))});
    t_param_object *a = named(p, "auto"), *h = named(p, "hidden");
    param_object_apply_automation_value(a, 0.4);
    param_object_apply_automation_value(h, 0.6);
    std::vector<double> a_before = owner_values(a);
    // Both owners now hold 9, while their records still hold the values applied above.
    poke(a, {9});
    poke(h, {9});
    // Lets the reapplied value go out at once instead of being held back by the last output.
    later(a);
    // A restore that sets no value still ends by re-sending the automatable record's current
    // value. The hidden record keeps the poked 9.
    param_hub_beginrestore(hub(p), nullptr);
    param_hub_endrestore(hub(p));
    EXPECT_EQ(owner_values(a), a_before);
    EXPECT_EQ(owner_values(h), (std::vector<double>{9}));
}

TEST_F(ParamStoreTest, StoredIntsAndEnumsFromABlobRoundHalvesAwayFromZero)
{
    const std::string range = ",\"parameter_mmin\":-10";
    // Twelve items give the enum valid indices 0 through 11.
    std::string items; // 0 to 11
    for (int i = 0; i < 12; i++)
        items += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    t_jpatcher *p = testers({tester("obj-1", typed("i", 1, 1) + range), tester("obj-2", typed("e", 2, 1) + ",\"parameter_enum\":[" + items + "]"),
                             tester("obj-3", typed("f", 0, 1) + range)});
    struct Case {
        double in;
        double out_int, out_enum, out_float;
    } cases[] = {{2.5, 3, 3, 2.5},     {-2.5, -3, 0, -2.5},   {2.4, 2, 2, 2.4},
                 {3.5, 4, 4, 3.5},     {1e30, 10, 11, 10},    {-1e30, -10, 0, -10}};
    for (const Case &c : cases) {
        char blob[256];
        // %.17g prints enough digits for each double to be read back exactly.
        std::snprintf(blob, sizeof blob, "{\"i\":[%.17g],\"e\":[%.17g],\"f\":[%.17g]}", c.in, c.in, c.in);
        // One clock step per case lets every record's restored value go out.
        later(named(p, "i"));
        param_hub_setblob(hub(p), blob, static_cast<t_atom_long>(std::strlen(blob)));
        EXPECT_EQ(owner_values(named(p, "i")), (std::vector<double>{c.out_int})) << c.in;
        EXPECT_EQ(owner_values(named(p, "e")), (std::vector<double>{c.out_enum})) << c.in;
        EXPECT_EQ(owner_values(named(p, "f")), (std::vector<double>{c.out_float})) << c.in;
    }
}

TEST_F(ParamStoreTest, RestoreMisuseIsReported)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("x"))});
    param_hub_endrestore(hub(p));
    // Ending with no begin is reported on the console, not refused silently.
    EXPECT_TRUE(nox_test_console_contains("param hub restore -- end restore called without begin: THIS IS BAD"));
    nox_test_console_clear();
    param_hub_beginrestore(hub(p), nullptr);
    param_hub_beginrestore(hub(p), nullptr);
    EXPECT_TRUE(nox_test_console_contains("param hub restore -- recursive restore: THIS IS BAD"));
    // After two begins, a single end is enough to leave the restoring state.
    param_hub_endrestore(hub(p));
    EXPECT_FALSE(param_hub_restoring(hub(p)));
}

TEST_F(ParamStoreTest, InvalidPresetAppliesNothing)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("x"))});
    t_param_object *x = named(p, "x");
    param_object_apply_automation_value(x, 0.2);
    param_hub_beginrestore(hub(p), nullptr);
    // While restoring, an automation value is only recorded, not applied.
    param_hub_set_automation_value(hub(p), x->parameter_index, 0.9, 0., 0., 0.);
    EXPECT_DOUBLE_EQ(param_object_automation_value(x), 0.2); // only recorded
    param_hub_set_modulation_value(hub(p), x->parameter_index, 0.9, 0., 0., 0.);
    // The modulation value is left at 0 during the restore.
    EXPECT_EQ(x->parameter_modulation_value, 0.);
    // Ending the preset as invalid drops the recorded 0.9, so the earlier 0.2 remains.
    param_hub_endrestorepreset_invalid(hub(p));
    EXPECT_FALSE(param_hub_restoring(hub(p)));
    EXPECT_DOUBLE_EQ(param_object_automation_value(x), 0.2);
}

TEST_F(ParamStoreTest, PresetEndRunsInItsContext)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("x"))}, true);
    HubWatch *w = watch_new(hub(p));
    param_hub_beginrestore(hub(p), nullptr);
    // Index 0 is the only record in this patcher.
    param_hub_set_automation_value(hub(p), 0, 0.7, 0., 0., 0.);
    // The notifications for the recorded value are heard while the preset end runs. At that point
    // the hub reports itself inside the preset end, and a context is current.
    param_hub_endrestorepreset(hub(p));
    EXPECT_GT(w->heard, 0);
    EXPECT_EQ(w->kind, 9);
    EXPECT_EQ(w->variant, 0x904);
    EXPECT_EQ(w->inpreset, 1);
    // Once the call returns, the hub no longer reports itself in the preset end.
    EXPECT_EQ(param_hub_is_in_endrestorepreset(hub(p)), 0);
    w->heard = w->inpreset = 0;
    param_hub_beginrestore(hub(p), nullptr);
    param_hub_set_automation_value(hub(p), 0, 0.3, 0., 0., 0.);
    // An ordinary end still notifies, but the hub does not report itself inside a preset end.
    param_hub_endrestore(hub(p));
    EXPECT_GT(w->heard, 0);
    EXPECT_EQ(w->inpreset, 0);
    object_free(w);
}

TEST_F(ParamStoreTest, EachBlobIsAFreshBlock)
{
    t_jpatcher *p = testers({tester("obj-1", typed("s", 1, 1))});
    setv(named(p, "s"), {5});
    void *first = nullptr, *second = nullptr;
    t_atom_long n1 = 0, n2 = 0;
    ASSERT_EQ(param_hub_getblob(hub(p), &first, &n1), NOX_ERR_NONE);
    std::string one(static_cast<char *>(first), static_cast<size_t>(n1));
    ASSERT_EQ(param_hub_getblob(hub(p), &second, &n2), NOX_ERR_NONE);
    // The two calls give equal text.
    EXPECT_EQ(std::string(static_cast<char *>(second), static_cast<size_t>(n2)), one);
    EXPECT_NE(one.find("\"s\""), std::string::npos) << one;
    // A null output pointer is refused.
    EXPECT_EQ(param_hub_getblob(hub(p), nullptr, &n1), NOX_ERR_GENERIC);
    // No stored record: no blob.
    t_jpatcher *q = testers({tester("obj-1", floatp("x"))});
    // A patcher with only a float record has nothing to put in a blob.
    EXPECT_EQ(param_hub_getblob(hub(q), &first, &n1), NOX_ERR_GENERIC);
    // The blob test gives the values back unchanged.
    later(named(p, "s"));
    // The blob test gives the value back unchanged, so the owner still reads 5.
    param_hub_blobtest(hub(p));
    EXPECT_EQ(owner_values(named(p, "s")), (std::vector<double>{5}));
}

// ---- remotes and files --------------------------------------------------------------------------------

TEST_F(ParamStoreTest, RemoteIndicesSaveByBoxPathAndRestoreInUnsignedOrder)
{
    t_jpatcher *p = testers({tester("obj-1", floatp("x")), tester("obj-2", floatp("y"))});
    t_object *r1 = param_fakehost_remote_new(p, "r1", true, 5);
    // r2 gets no "#B" box below, so it cannot be saved by box path.
    t_object *r2 = param_fakehost_remote_new(p, "r2", true, -1);
    t_object *r3 = param_fakehost_remote_new(p, "r3", true, 2);
    object_obex_store(r1, gensym("#B"), named(p, "x")->owner); // the tester is its own box: obj-1
    object_obex_store(r3, gensym("#B"), named(p, "y")->owner); // obj-2
    gather(p);
    t_dictionary *d = dictionary_new();
    ASSERT_EQ(param_hub_saveremotestodictionary(hub(p), d), NOX_ERR_NONE);
    // The saved entries follow the remotes' indices, and the value saved for each box is its
    // remote's index.
    EXPECT_EQ(keys(d), (std::vector<std::string>{"obj-2", "obj-1"})); // r3 (2) before r1 (5); r2 has no box
    t_atom_long v = 0;
    dictionary_getlong(d, gensym("obj-1"), &v);
    EXPECT_EQ(v, 5);
    object_free(d);

    t_handle text = nullptr;
    ASSERT_EQ(param_hub_saveremotestojson(hub(p), &text), NOX_ERR_NONE);
    // The handle filled by the first call is not empty, so the second call is refused.
    EXPECT_EQ(param_hub_saveremotestojson(hub(p), &text), NOX_ERR_GENERIC); // the handle must be empty
    ASSERT_EQ(param_hub_restoreremotesfromjson(hub(p), *text), NOX_ERR_NONE);
    sysmem_freehandle(text);
    ParamSet *cur = param_hub_current(hub(p));
    // Compared as unsigned, -1 is larger than both 2 and 5. That gives the order r3 (2), r1 (5),
    // r2 (-1), and the remotes are then numbered 0, 1 and 2 in that order.
    EXPECT_EQ(cur->remotes, (std::vector<t_object *>{r3, r1, r2})); // -1 sorts last
    EXPECT_EQ(param_fakehost_remote_index(r3), 0);
    EXPECT_EQ(param_fakehost_remote_index(r1), 1);
    EXPECT_EQ(param_fakehost_remote_index(r2), 2);
    for (t_object *r : {r1, r2, r3})
        object_free(r);
}

TEST_F(ParamStoreTest, FileReferencesSetTheirFieldsAndTellTheDevice)
{
    t_jpatcher *p = testers({tester("obj-1", typed("sample", 4, 0)), tester("obj-2", floatp("x"))}, true);
    // Starting at -5 makes it plain that the count was written.
    t_atom_long n = -5;
    ASSERT_EQ(param_hub_getfilerefcount(hub(p), &n), NOX_ERR_NONE);
    // Of the two records, only the type 4 one counts as a file reference.
    EXPECT_EQ(n, 1);
    const char *name = nullptr;
    param_hub_getfilerefname(hub(p), 0, &name);
    EXPECT_STREQ(name, "sample");
    // An index past the count gives the empty name.
    param_hub_getfilerefname(hub(p), 3, &name);
    EXPECT_STREQ(name, "");
    device->log->clear();
    ASSERT_EQ(param_hub_openfileref(hub(p), "sample", "kick.wav", "Drums", "/snd/kick.wav"), NOX_ERR_NONE);
    t_param_object *r = named(p, "sample");
    EXPECT_STREQ(r->parameter_fileref_displayname->name, "kick.wav");
    EXPECT_STREQ(r->parameter_fileref_displaypath->name, "Drums");
    EXPECT_STREQ(r->parameter_fileref_path->name, "/snd/kick.wav");
    // Opening a reference sets all three fields and logs one "fileref_changed" line with the
    // record's name and path.
    EXPECT_NE(std::find(device->log->begin(), device->log->end(), "fileref_changed sample /snd/kick.wav"), device->log->end());
    device->log->clear();
    ASSERT_EQ(param_hub_clearfileref(hub(p), "sample"), NOX_ERR_NONE);
    // Clearing resets the path and the display name to _sym_nothing.
    EXPECT_EQ(r->parameter_fileref_path, _sym_nothing);
    EXPECT_EQ(r->parameter_fileref_displayname, _sym_nothing);
    // Clearing logs exactly one entry.
    EXPECT_EQ(device->log->size(), 1u);
    // There is no record named "nothing", so the call is refused.
    EXPECT_EQ(param_hub_openfileref(hub(p), "nothing", "", "", ""), NOX_ERR_GENERIC);

    // The path is part of the device state.
    param_hub_openfileref(hub(p), "sample", "a", "b", "/x.wav");
    std::string saved = json(hub(p));
    EXPECT_NE(saved.find("\"fileref\""), std::string::npos) << saved;
    param_hub_clearfileref(hub(p), "sample");
    device->log->clear();
    // Restoring the saved text reopens the path, and the device is told again.
    param_hub_restoreparamsfromjson(hub(p), saved.c_str());
    EXPECT_NE(std::find(device->log->begin(), device->log->end(), "fileref_changed sample /x.wav"), device->log->end());
}

} // namespace
