// The fixture of the parameter tests: a booted patcher model with the parameter classes and the
// stand-in host, patchers made from JSON whose boxes are test owners, and short accessors.
#ifndef NOX_PARAMETER_TESTS_PARAM_FIXTURE_H
#define NOX_PARAMETER_TESTS_PARAM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kernel/attr_typed.h"
#include "core/kernel/hashtab.h"
#include "core/kernel/object.h"
#include "core/kernel/symbol.h"
#include "jpatcherlib/model/jbox.h"
#include "jpatcherlib/model/jpatcher.h"
#include "jpatcherlib/model/jpatcher_accessors.h"
#include "parameter/param_hub.h"
#include "parameter/param_object.h"
#include "parameter/parameter.h"
#include "tests/support/model/param_fakehost.h"
#include "tests/support/model/patcher_test_boot.h"
#include "tests/support/model/patcher_test_classes.h"
#include "tests/support/test_kernel.h"

// JSON of one test owner box; `saved` is the text inside its "parameter" dictionary (empty: none).
inline std::string param_owner_json(const std::string &id, const std::string &saved, const std::string &varname = "")
{
    std::string s = "{\"box\":{\"id\":\"" + id + "\",\"noxclass\":\"paramtestowner\",\"patching_rect\":[0,0,20,20]";
    if (!varname.empty())
        s += ",\"varname\":\"" + varname + "\"";
    if (!saved.empty())
        s += ",\"parameter\":{" + saved + "}";
    return s + "}}";
}

// JSON of one param_tester box in parameter mode; `saved` is the text inside its saved "valueof"
// attribute attributes (empty: none), `more` further box entries (",\"key\":value").
inline std::string param_tester_json(const std::string &id, const std::string &saved, const std::string &more = "")
{
    std::string s = "{\"box\":{\"id\":\"" + id + "\",\"noxclass\":\"param_tester\",\"patching_rect\":[0,0,20,20]," +
                    "\"parameter_enable\":1" + more;
    if (!saved.empty())
        s += ",\"saved_attribute_attributes\":{\"valueof\":{" + saved + "}}";
    return s + "}}";
}

// JSON of a subpatcher box holding the given boxes.
inline std::string param_sub_json(const std::string &id, const std::vector<std::string> &boxes)
{
    std::string s = "{\"box\":{\"id\":\"" + id + "\",\"noxclass\":\"newobj\",\"text\":\"p " + id +
                    "\",\"patching_rect\":[0,40,60,22],\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < boxes.size(); i++)
        s += (i ? "," : "") + boxes[i];
    return s + "]}}}";
}

// Saved attributes of an automatable Float parameter named `name`.
inline std::string param_float(const std::string &name, long order = 0)
{
    return "\"parameter_longname\":\"" + name + "\",\"parameter_type\":0,\"parameter_order\":" + std::to_string(order);
}

struct ParamTest : ::testing::Test {
    std::vector<t_jpatcher *> patchers;

    void SetUp() override
    {
        nox_test_boot_patcher();
        parameter_init();
        param_fakehost_init();
        nox_test_console_clear();
    }

    void TearDown() override
    {
        for (auto it = patchers.rbegin(); it != patchers.rend(); ++it)
            object_free(*it);
        patchers.clear();
        nox_test_run_low();
        nox_test_console_clear();
    }

    // A top-level patcher of the boxes; the load tasks their saved names set have run.
    t_jpatcher *make(const std::vector<std::string> &boxes, bool run = true)
    {
        std::string json = "{\"patcher\":{\"boxes\":[";
        for (size_t i = 0; i < boxes.size(); i++)
            json += (i ? "," : "") + boxes[i];
        json += "]}}";
        t_jpatcher *p = nox_test_patcher_fromjson(json.c_str());
        EXPECT_TRUE(p);
        if (p)
            patchers.push_back(p);
        if (run)
            nox_test_run_low();
        return p;
    }

    // The owners made since the fixture began, in order.
    static std::vector<t_object *> owners() { return param_fakehost_owners(); }
    static t_param_object *rec(t_object *owner) { return reinterpret_cast<t_param_object *>(param_fakehost_record(owner)); }
    static std::string name(t_object *owner)
    {
        t_param_object *r = rec(owner);
        return r && r->parameter_longname ? r->parameter_longname->name : "";
    }
    // The objects of a patcher's boxes of one class, in box order.
    static std::vector<t_object *> objects(t_jpatcher *p, const char *cls)
    {
        std::vector<t_object *> out;
        for (t_jbox *b = reinterpret_cast<t_jbox *>(jpatcher_get_firstobject(p)); b; b = jbox_get_nextobject(b)) {
            t_object *o = jbox_get_object(&b->b_ob);
            if (o && object_classname(o) == gensym(cls))
                out.push_back(o);
        }
        return out;
    }
    static t_param_hub *hub(t_jpatcher *p) { return static_cast<t_param_hub *>(parameter_get_hub_for_patcher(&p->p_ob, 0)); }
    static t_hashtab *names(t_jpatcher *p) { return param_nametable(param_object_patcher_to_hashtab_name(&p->p_ob)); }
    static t_object *held(t_jpatcher *p, const char *key)
    {
        t_object *o = nullptr;
        t_hashtab *t = names(p);
        if (t)
            hashtab_lookup(t, gensym(key), &o);
        return o;
    }
    static void gather(t_jpatcher *p)
    {
        param_hub_gather(hub(p), 0);
        param_hub_swap(hub(p));
    }
};

// The fixture with the stand-in host at hand: the host's entries are installed on a patcher
// before its records load, and taken away with the interface and the device at the end.
struct ParamHostedTest : ParamTest {
    FakeHostInterface *iface = nullptr;
    FakeHostDevice *device = nullptr;

    void TearDown() override
    {
        for (t_jpatcher *p : patchers)
            param_fakehost_uninstall(p);
        ParamTest::TearDown();
        if (iface)
            object_free(iface);
        if (device)
            object_free(device);
        iface = nullptr;
        device = nullptr;
        param_fakehost_bind_stage9(false);
    }

    // Installs a new interface (automation buffer of `capacity` points, audio buffer answering
    // `schedtime` when `audio`) and device on a patcher whose records have not loaded yet.
    void install(t_jpatcher *p, long capacity = 16, bool audio = true, double schedtime = 0.)
    {
        iface = param_fakehost_interface_new(capacity, audio, schedtime);
        device = param_fakehost_device_new();
        param_fakehost_install(p, iface, device);
    }

    // A patcher of the boxes with the host's entries when `host`, loaded, and gathered when
    // `gathered`.
    t_jpatcher *testers(const std::vector<std::string> &boxes, bool host = false, bool gathered = true)
    {
        t_jpatcher *p = make(boxes, false);
        if (host)
            install(p);
        nox_test_run_low();
        if (gathered)
            gather(p);
        return p;
    }
    static t_param_object *named(t_jpatcher *p, const char *name) { return reinterpret_cast<t_param_object *>(held(p, name)); }
};

#endif
