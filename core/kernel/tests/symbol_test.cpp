// Tests of the symbol table (gensym, built-in records, context rewriting, dollar-symbols,
// statistics, failure paths, concurrency) and of the common-symbol table.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/common_symbols.h"
#include "core/kernel/symbol.h"
#include "core/kernel/symbol_internal.h"
#include "tests/support/test_kernel.h"

namespace symbol_test {

namespace {

using nox::symtab_detail::bucket_head;
using nox::symtab_detail::bucket_of_text;

class SymbolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot();
        mess_init(); // idempotent: the boot may already have done it
    }
};

// A text no other test asks for.
std::string fresh(const char *tag)
{
    static std::atomic<int> counter{0};
    return std::string("symtest_") + tag + "_" + std::to_string(counter++);
}

TEST_F(SymbolTest, WellKnownPointersAreTheBuiltInRecords)
{
    struct Case {
        t_symbol *ps;
        const char *text;
    } cases[] = {
        {ps_int, "int"},         {ps_bang, "bang"},       {ps_float, "float"},
        {ps_list, "list"},       {ps_set, "set"},         {ps_in1, "in1"},
        {ps_in2, "in2"},         {ps_ft1, "ft1"},         {ps_ft2, "ft2"},
        {ps_assist, "assist"},   {ps_anything, "anything"}, {ps_dblclick, "dblclick"},
        {ps_click, "click"},     {ps_enable, "enable"},   {ps_update, "update"},
        {ps_, ""},               {ps_symbol, "symbol"},   {ps_monitor, "monitor"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.ps, nullptr) << c.text;
        EXPECT_STREQ(c.ps->name, c.text);
        EXPECT_EQ(gensym(c.text), c.ps) << c.text;
        EXPECT_EQ(c.ps->next, nullptr) << c.text;
    }
    const char *ports[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(g_nox_ports[i], nullptr);
        EXPECT_STREQ(g_nox_ports[i]->name, ports[i]);
        EXPECT_EQ(gensym(ports[i]), g_nox_ports[i]);
    }
}

TEST_F(SymbolTest, EveryBuiltInNameGivesItsOwnStaticRecord)
{
    using nox::symtab_detail::builtin_record;
    ASSERT_EQ(nox::symtab_detail::builtin_count(), 532u);
    std::set<std::string> texts;
    for (size_t i = 0; i < 532; ++i) {
        const t_symbol *rec = builtin_record(i);
        EXPECT_EQ(gensym(rec->name), rec) << rec->name;
        EXPECT_EQ(rec->next, nullptr);
        texts.insert(rec->name);
    }
    EXPECT_EQ(texts.size(), 532u) << "built-in texts are distinct";
    EXPECT_STREQ(builtin_record(0)->name, "nox");
    EXPECT_STREQ(builtin_record(531)->name, "");
    // The copy of a built-in text from another buffer still finds the built-in record.
    char buf[16];
    std::strcpy(buf, "metro");
    EXPECT_EQ(gensym(buf), builtin_record(55));
}

TEST_F(SymbolTest, NewTextIsInternedOnceAndCopied)
{
    std::string text = fresh("new");
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    t_symbol *s = gensym(buf.data());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, text.c_str());
    EXPECT_NE(s->name, buf.data()) << "the table keeps its own copy of the text";
    EXPECT_EQ(s->thing, nullptr);
    buf[0] = 'X'; // the caller's buffer changing does not change the symbol
    EXPECT_STREQ(s->name, text.c_str());
    EXPECT_EQ(gensym(text.c_str()), s);
    EXPECT_NE(gensym((text + "x").c_str()), s);
    EXPECT_NE(gensym(text.substr(0, text.size() - 1).c_str()), s);
    // A new record sits at the head of its bucket.
    t_symbol *t = gensym(fresh("head").c_str());
    EXPECT_EQ(bucket_head(bucket_of_text(t->name)), t);
    // Texts that differ only after an embedded NUL are the same text.
    std::string nul = text + std::string("\0tail", 5);
    EXPECT_EQ(gensym(nul.c_str()), s);
}

TEST_F(SymbolTest, TextsNearAPageEndGiveTheSameSymbols)
{
    // Short texts are read sixteen bytes at a time unless they sit close to the end of a memory
    // page; both ways must give the same record.
    std::string fresh_text = fresh("pg");
    const char *texts[] = {"metro", "", "dictionary", "fifteen_chars__", fresh_text.c_str()};
    char *page = static_cast<char *>(std::aligned_alloc(4096, 8192));
    ASSERT_NE(page, nullptr);
    for (const char *text : texts) {
        size_t size = std::strlen(text) + 1;
        for (size_t end : {size_t(4096), size_t(4096 - 8), size_t(4096 + 16)}) {
            char *at = page + end - size;
            std::memcpy(at, text, size);
            EXPECT_EQ(gensym(at), gensym(std::string(text).c_str())) << text << " ending at " << end;
        }
    }
    std::free(page);
}

TEST_F(SymbolTest, ThingBindingIsKeptAcrossLookups)
{
    t_symbol *s = gensym(fresh("thing").c_str());
    t_object dummy{};
    s->thing = &dummy;
    EXPECT_EQ(gensym(s->name)->thing, &dummy);
    s->thing = nullptr;
}

TEST_F(SymbolTest, SharedPrefixesSpreadOverBucketsAndStayDistinct)
{
    // Names agreeing in their first eight (or forty) bytes are distinct symbols and, now that
    // the whole text is hashed, do not all fall into one bucket.
    const std::string prefixes[] = {"abcdefgh", std::string(40, 'p')};
    for (const std::string &prefix : prefixes) {
        std::set<size_t> buckets;
        std::set<t_symbol *> symbols;
        const int n = 1000;
        for (int i = 0; i < n; ++i) {
            std::string text = prefix + "_" + std::to_string(i);
            t_symbol *s = gensym(text.c_str());
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->name, text.c_str());
            symbols.insert(s);
            buckets.insert(bucket_of_text(text.c_str()));
        }
        EXPECT_EQ(symbols.size(), size_t(n)) << prefix;
        EXPECT_GT(buckets.size(), size_t(n) * 9 / 10) << prefix;
        size_t longest_probe = 0;
        for (int i = 0; i < n; ++i)
            longest_probe = std::max(longest_probe, nox::symtab_detail::probe_length(
                                                        (prefix + "_" + std::to_string(i)).c_str()));
        EXPECT_LE(longest_probe, 40u) << prefix;
        for (int i = 0; i < n; i += 97) {
            std::string text = prefix + "_" + std::to_string(i);
            EXPECT_EQ(gensym(text.c_str())->name, std::string(text)) << text;
        }
    }
}

TEST_F(SymbolTest, OverlongTextIsInternedByItsCutText)
{
    std::string tag = fresh("long");
    std::string text(40000, 'L');
    text.replace(0, tag.size(), tag);
    t_symbol *s = gensym(text.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s->name), size_t(NOX_SYMBOL_MAXLEN));
    EXPECT_EQ(std::string(s->name), text.substr(0, NOX_SYMBOL_MAXLEN));
    size_t before = size_t(symtab_total());
    EXPECT_EQ(gensym(text.c_str()), s) << "the same long text gives the same record";
    EXPECT_EQ(gensym(text.substr(0, NOX_SYMBOL_MAXLEN).c_str()), s);
    EXPECT_EQ(gensym(text.substr(0, NOX_SYMBOL_MAXLEN + 1).c_str()), s);
    EXPECT_EQ(size_t(symtab_total()), before) << "no new records";
    // One byte shorter is a different text; a text that fills a whole string block fits.
    t_symbol *shorter = gensym(text.substr(0, NOX_SYMBOL_MAXLEN - 1).c_str());
    ASSERT_NE(shorter, nullptr);
    EXPECT_NE(shorter, s);
    EXPECT_EQ(std::strlen(shorter->name), size_t(NOX_SYMBOL_MAXLEN - 1));
    nox_test_console_clear();
}

TEST_F(SymbolTest, ContextRewritesExactlyThreeDashes)
{
    struct Case {
        bool use;
        t_atom_long context;
        const char *text;
        const char *interned;
    } cases[] = {
        {true, 42, "---x", "042x"},
        {true, 42, "----x", "----x"},
        {true, 42, "--x", "--x"},
        {true, 42, "---", "042"},
        {true, 7, "---foo", "007foo"},
        {true, 1234, "---y", "234y"}, // only the last three digits count
        {true, 0, "---z", "000z"},
        {true, 42, "x---", "x---"},
        {false, 42, "---x", "---x"},
    };
    for (const Case &c : cases) {
        utils_setcontext(nullptr, c.context);
        utils_usecontext(c.use);
        t_symbol *s = gensym(c.text);
        ASSERT_NE(s, nullptr) << c.text;
        EXPECT_STREQ(s->name, c.interned) << c.text << " in context " << c.context;
        EXPECT_EQ(s, gensym(c.interned)) << "the rewritten text is the symbol's identity";
    }
    // A rewritten text too long for a small local buffer.
    utils_setcontext(nullptr, 99);
    utils_usecontext(1);
    std::string longtext = "---" + std::string(1000, 'q');
    t_symbol *s = gensym(longtext.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s->name), "099" + std::string(1000, 'q'));
    utils_usecontext(0);
    utils_setcontext(nullptr, 0);
}

TEST_F(SymbolTest, UseContextAnswersThePreviousState)
{
    utils_usecontext(0);
    EXPECT_EQ(utils_usecontext(1), 0);
    EXPECT_EQ(utils_usecontext(5), 1);
    EXPECT_EQ(utils_usecontext(0), 1);
    EXPECT_EQ(utils_usecontext(0), 0);
}

TEST_F(SymbolTest, NegativeContextIsRefusedAndKeepsTheContext)
{
    utils_setcontext(nullptr, 42);
    nox_test_console_clear();
    utils_setcontext(nullptr, -5);
    EXPECT_TRUE(nox_test_console_contains("error: setcontext: -5 is not a context number"));
    utils_usecontext(1);
    EXPECT_STREQ(gensym("---neg")->name, "042neg");
    utils_usecontext(0);
    utils_setcontext(nullptr, 0);
}

TEST_F(SymbolTest, DollarSymbolExpandsAgainstArguments)
{
    // argv is indexed from 1: slot 0 is the atom before the list.
    t_atom args[4] = {};
    atom_setlong(&args[1], 1);
    atom_setfloat(&args[2], 0.5);
    atom_setsym(&args[3], gensym("word"));
    struct Case {
        const char *dollar;
        long argc;
        const char *expect; // null: no symbol
    } cases[] = {
        {"2-foo", 2, "0.50-foo"},
        {"2-foo", 1, nullptr},
        {"1", 2, "1"},
        {"1", 0, nullptr},
        {"3_x", 3, "word_x"},
        {"0abc", 3, nullptr},
        {"4", 3, nullptr},
        {"a", 3, nullptr},
        {"", 3, nullptr},
    };
    for (const Case &c : cases) {
        t_symbol *s = getdollsym(gensym(c.dollar), c.argc, args);
        if (c.expect) {
            ASSERT_NE(s, nullptr) << c.dollar;
            EXPECT_STREQ(s->name, c.expect) << c.dollar;
            EXPECT_EQ(s, gensym(c.expect));
        } else {
            EXPECT_EQ(s, nullptr) << c.dollar << " with " << c.argc << " arguments";
        }
    }
    EXPECT_EQ(getdollsym(nullptr, 2, args), nullptr);
    EXPECT_EQ(getdollsym(gensym("1"), 2, nullptr), nullptr);
    // The result is cut to 1,023 bytes.
    std::string tail(2000, 't');
    t_symbol *s = getdollsym(gensym(("1" + tail).c_str()), 1, args);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::strlen(s->name), 1023u);
    EXPECT_EQ(std::string(s->name), "1" + tail.substr(0, 1022));
}

TEST_F(SymbolTest, NullTextIsACallerErrorNotACrash)
{
    nox_test_console_clear();
    EXPECT_EQ(gensym(nullptr), nullptr);
    EXPECT_TRUE(nox_test_console_contains("error: gensym: null text"));
}

TEST_F(SymbolTest, TotalCountsStaticSlotsAndChainedSymbols)
{
    nox_test_console_clear();
    t_atom_long before = symtab_total();
    EXPECT_TRUE(nox_test_console_contains("post: 1973 static symbols"));
    EXPECT_GT(before, 1973 + 1454 - 532); // at least the common names that are not built in
    gensym("int");
    EXPECT_EQ(symtab_total(), before);
    gensym(fresh("count").c_str());
    EXPECT_EQ(symtab_total(), before + 1);
    nox_test_console_clear();
}

TEST_F(SymbolTest, HashStatsReportTheChainedTable)
{
    t_atom_long chained = symtab_total() - 1973;
    nox_test_console_clear();
    ::testing::internal::CaptureStderr();
    sym_hash_stats(0, 0, 0);
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("____________SYS_HASH_STATS____________\n"), std::string::npos);
    EXPECT_NE(out.find("total symbols:" + std::to_string(chained) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("total small (<16) slots:"), std::string::npos) << out;
    EXPECT_NE(out.find("total medium (>16,<256) slots:"), std::string::npos);
    EXPECT_NE(out.find("total large (>256) slots:0\n"), std::string::npos);
    EXPECT_EQ(out.find("sym_hash["), std::string::npos) << "no per-bucket lines unless verbose";

    // large below small is raised to small + 1; verbose lists every bucket.
    ::testing::internal::CaptureStderr();
    sym_hash_stats(4, 2, 1);
    out = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("total medium (>4,<5) slots:"), std::string::npos) << out.substr(out.size() - 600);
    EXPECT_NE(out.find("sym_hash[32748] len:"), std::string::npos);
    EXPECT_EQ(out.find("sym_hash[32749]"), std::string::npos);
    nox_test_console_clear();
}

// ---- allocation failures ---------------------------------------------------------------------

void *failing_alloc(t_ptr_size) { return nullptr; }

// Fails only the requests of a string block's size (32,768 bytes): whether the record block or
// the index needs a new block as well depends on how many symbols the tests before made.
void *failing_string_block_alloc(t_ptr_size n) { return n == 32768 ? nullptr : sysmem_newptr(n); }

TEST_F(SymbolTest, FailedStringBlockLeavesTheTablesUnchanged)
{
    // A text that fills a whole string block always needs a new block.
    std::string tag = fresh("oom");
    std::string text(NOX_SYMBOL_MAXLEN, 'm');
    text.replace(0, tag.size(), tag);
    t_atom_long before = symtab_total();
    auto *old = nox::symtab_detail::set_allocator(failing_string_block_alloc);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(gensym(text.c_str()), nullptr);
    std::string log = ::testing::internal::GetCapturedStderr();
    nox::symtab_detail::set_allocator(old);
    EXPECT_NE(log.find("no space for new string"), std::string::npos) << log;
    EXPECT_EQ(symtab_total(), before);
    t_symbol *head = bucket_head(bucket_of_text(text.c_str()));
    EXPECT_TRUE(head == nullptr || std::strcmp(head->name, text.c_str()) != 0)
        << "nothing was linked into the chain";
    // With memory back, the text interns normally, once.
    t_symbol *s = gensym(text.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gensym(text.c_str()), s);
    EXPECT_EQ(symtab_total(), before + 1);
    nox_test_console_clear();
}

TEST_F(SymbolTest, FailedSymbolBlockLeavesTheTablesUnchanged)
{
    // At most 160 new symbols fit in the current record block; the next one needs a new block.
    auto *old = nox::symtab_detail::set_allocator(failing_alloc);
    ::testing::internal::CaptureStderr();
    std::vector<std::string> made;
    std::string failed;
    t_atom_long before = 0;
    for (int i = 0; i < 200; ++i) {
        std::string text = fresh("rec");
        before = symtab_total();
        t_symbol *s = gensym(text.c_str());
        if (!s) {
            failed = text;
            break;
        }
        made.push_back(text);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    nox::symtab_detail::set_allocator(old);
    ASSERT_FALSE(failed.empty()) << "a new block was needed within 160 symbols";
    EXPECT_NE(log.find("no space for new"), std::string::npos) << log;
    EXPECT_EQ(symtab_total(), before);
    for (const std::string &text : made)
        EXPECT_STREQ(gensym(text.c_str())->name, text.c_str());
    t_symbol *s = gensym(failed.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, failed.c_str());
    EXPECT_EQ(symtab_total(), before + 1);
    nox_test_console_clear();
}

// ---- concurrency -----------------------------------------------------------------------------

TEST_F(SymbolTest, ThreadsInterningOverlappingNamesGetOneRecordPerText)
{
    // Enough new names that the look-up index grows while the threads are reading it.
    const int kThreads = 8;
    const int kNames = 40000;
    const size_t capacity_before = nox::symtab_detail::index_capacity();
    std::string base = fresh("mt");
    std::vector<std::string> texts;
    for (int i = 0; i < kNames; ++i)
        texts.push_back(base + "_" + std::to_string(i));
    texts.push_back("int"); // built-in names take part too
    texts.push_back("bang");
    std::vector<std::vector<t_symbol *>> seen(kThreads, std::vector<t_symbol *>(texts.size()));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
            }
            // Each thread walks the names in its own order, so creations overlap.
            size_t n = texts.size();
            for (size_t k = 0; k < n; ++k) {
                size_t i = (t % 2) ? (k * 7 + size_t(t) * 131) % n : (n - 1 - k);
                seen[size_t(t)][i] = gensym(texts[i].c_str());
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    std::set<t_symbol *> distinct;
    for (size_t i = 0; i < texts.size(); ++i) {
        t_symbol *s = seen[0][i];
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, texts[i].c_str());
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(seen[size_t(t)][i], s) << texts[i] << " thread " << t;
        distinct.insert(s);
    }
    EXPECT_EQ(distinct.size(), texts.size());
    EXPECT_EQ(seen[0][kNames], ps_int);
    EXPECT_GT(nox::symtab_detail::index_capacity(), capacity_before);
}

// ---- common-symbol table -----------------------------------------------------------------------

TEST_F(SymbolTest, CommonTableHoldsEveryNameInSlotOrder)
{
    t_common_symbols_table *table = common_symbols_gettable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, _common_symbols);
    EXPECT_EQ(table->version, 500);
    // Every field sits in the slot its line gives it and holds gensym of its text.
    // (A table walked by one loop: 1,454 expanded assertions make one function the compiler
    // takes many minutes over.)
    struct Slot {
        size_t offset;
        const char *field;
        const char *text;
    };
    static const Slot expected[] = {
#define NOX_COMMON_SYMBOL(field, text) {offsetof(t_common_symbols_table, s_##field), #field, text},
#include "core/kernel/common_symbols.inc"
#undef NOX_COMMON_SYMBOL
    };
    ASSERT_EQ(std::size(expected), 1454u);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Slot &e = expected[i];
        EXPECT_EQ(e.offset, (i + 1) * sizeof(void *)) << e.field;
        EXPECT_EQ(*reinterpret_cast<t_symbol *const *>(reinterpret_cast<const char *>(table) + e.offset),
                  gensym(e.text))
            << e.field;
    }

    // Reading the table as the block of 1,455 slots that external code sees.
    t_symbol *const *slots = reinterpret_cast<t_symbol *const *>(table);
    struct Case {
        size_t slot;
        const char *text;
    } cases[] = {{1, "_preset"}, {269, "delete"}, {270, "delete"}, {569, "lines"}, {781, "lines"},
                 {644, "insert"}, {646, "insert"}, {921, ""}, {1454, "Sans Serif"}};
    for (const Case &c : cases)
        EXPECT_STREQ(slots[c.slot]->name, c.text) << "slot " << c.slot;
    EXPECT_EQ(slots[921], ps_);
    EXPECT_EQ(_sym_int32, gensym("int32"));
    EXPECT_EQ(_sym_int, ps_int);
    EXPECT_EQ(_sym_nothing, ps_);
    EXPECT_EQ(_sym_delete, _sym_delete2);
    EXPECT_STREQ(_sym_comma->name, ",");
    EXPECT_STREQ(_sym_semicolon->name, ";");
    EXPECT_STREQ(_sym_space->name, " ");
    EXPECT_STREQ(_sym_default_angled->name, "<default>");
    EXPECT_STREQ(_sym_utf_8->name, "utf-8");
}

TEST_F(SymbolTest, CommonTableIsMadeOnlyOnce)
{
    t_common_symbols_table *table = common_symbols_gettable();
    ASSERT_NE(table, nullptr);
    std::vector<t_symbol *> copy(reinterpret_cast<t_symbol **>(table) + 1,
                                 reinterpret_cast<t_symbol **>(table) + COMMON_SYMBOLS_SLOTS);
    common_symbols_init();
    mess_init();
    EXPECT_EQ(common_symbols_gettable(), table);
    EXPECT_EQ(table->version, 500);
    for (size_t i = 0; i < copy.size(); ++i)
        EXPECT_EQ(reinterpret_cast<t_symbol **>(table)[i + 1], copy[i]) << "slot " << i + 1;
}

} // namespace

}  // namespace symbol_test
