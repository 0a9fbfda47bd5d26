// The interface bundle NoxAPI as the application meets it: loaded with the dynamic loader, a slot
// set through its setter, the kernel's function reached through the entry of the same name with
// its arguments and result unchanged (fixed and variadic), and an entry never set stopping the
// process with its name. Its exported names are exactly abi_set, one setter and one entry per
// registered name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace noxapi_test
{

struct Library {
    void *handle = dlopen(NOX_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename F> F fn(const char *name) const { return reinterpret_cast<F>(dlsym(handle, name)); }
    void set(const char *name, void *address) const
    {
        auto setter = fn<void (*)(void *)>((std::string("fset_") + name).c_str());
        ASSERT_NE(setter, nullptr) << name;
        setter(address);
    }
};

// Stand-ins for kernel functions, with the shapes of atom_getlong and post.
long long g_seen_arg = 0;
long long fixed_stand_in(const long long *a)
{
    g_seen_arg = *a;
    return *a * 3;
}
std::string g_posted;
void variadic_stand_in(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    g_posted = buf;
}

TEST(NoxApi, EntriesReachTheFunctionTheSetterStored)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();

    lib.set("atom_getlong", reinterpret_cast<void *>(&fixed_stand_in));
    auto getlong = lib.fn<long long (*)(const long long *)>("atom_getlong");
    ASSERT_NE(getlong, nullptr);
    const long long v = 1LL << 40;
    EXPECT_EQ(getlong(&v), 3 * v);
    EXPECT_EQ(g_seen_arg, v);

    // Integers, a string and doubles: the doubles travel in vector registers, counted in a register
    // the entry must leave alone.
    lib.set("post", reinterpret_cast<void *>(&variadic_stand_in));
    auto post = lib.fn<void (*)(const char *, ...)>("post");
    ASSERT_NE(post, nullptr);
    post("%d %s %.2f %lld %.1f", 7, "seven", 7.25, -7LL, 0.5);
    EXPECT_EQ(g_posted, "7 seven 7.25 -7 0.5");

    // Setting again replaces the address.
    lib.set("atom_getlong", reinterpret_cast<void *>(+[](const long long *a) -> long long { return -*a; }));
    EXPECT_EQ(getlong(&v), -v);
}

TEST(NoxApi, ClockEntryKeepsTheKernelName)
{
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // The setter carries the registered name, the entry the kernel's: the C library's clock is
    // not shadowed for an external that calls it.
    EXPECT_NE(lib.fn<void *>("fset_clock_gettime"), nullptr);
    EXPECT_NE(lib.fn<void *>("nox_clock_gettime"), nullptr);
    Dl_info info{};
    void *clock = lib.fn<void *>("clock_gettime");
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(dladdr(clock, &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).find("NoxAPI"), std::string::npos) << info.dli_fname;
}

using NoxApiDeathTest = ::testing::Test;

TEST_F(NoxApiDeathTest, AnEntryNeverSetStopsWithItsName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto call = [](const char *name, bool reset) {
        Library lib;
        if (!lib.handle)
            return;
        if (reset) // a null address puts the stand-in back
            lib.set(name, nullptr);
        lib.fn<void (*)(const char *, ...)>(name)("%d", 1);
    };
    EXPECT_DEATH(call("class_new", false), "^NoxAPI: class_new was not delivered by the application\n");
    EXPECT_DEATH(call("outlet_int", true), "^NoxAPI: outlet_int was not delivered by the application\n");
}

// The registered names, once each, from the binding's list.
std::set<std::string> registered_names()
{
    std::ifstream in(NOX_SOURCE_DIR "/system/macho/machoglue_list.h");
    std::set<std::string> names;
    std::regex reg(R"(^NOX_MACHOGLUE_REG\(\d+, \d+, (\w+),)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, reg))
            names.insert(m[1]);
    return names;
}

TEST(NoxApi, ExportsAbiSetAndOneSetterAndEntryPerRegisteredName)
{
    const std::set<std::string> names = registered_names();
    ASSERT_EQ(names.size(), 1892u);
    std::set<std::string> want = {"abi_set"};
    for (const std::string &n : names) {
        want.insert("fset_" + n);
        want.insert(n == "clock_gettime" ? "nox_clock_gettime" : n);
    }
    FILE *p = popen("nm -D --defined-only " NOX_API_LIBRARY, "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> got;
    char line[512];
    while (fgets(line, sizeof(line), p)) {
        char type = 0;
        char name[400];
        if (sscanf(line, "%*s %c %399s", &type, name) == 2 && type == 'T')
            got.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    std::set<std::string> missing, extra;
    for (const std::string &n : want)
        if (!got.count(n))
            missing.insert(n);
    for (const std::string &n : got)
        if (!want.count(n))
            extra.insert(n);
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << *missing.begin();
    EXPECT_TRUE(extra.empty()) << extra.size() << " more, first " << *extra.begin();
    EXPECT_EQ(got.size(), 1 + 2 * names.size());
}

} // namespace noxapi_test
