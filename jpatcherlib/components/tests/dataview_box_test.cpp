// What the boxes that show one data view answer alike: their attribute getters' arrays (given
// room or made anew), the setters' refusals, and the row height handed to the data view.
#include <gtest/gtest.h>

#include <vector>

#include "core/kernel/atom.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "jpatcherlib/components/dataview_box.h"
#include "jpatcherlib/components/jdataview.h"
#include "tests/support/test_kernel.h"

namespace dataview_box_test {

// A box record as the shared messages expect it.
struct Viewer {
    t_jbox box;
    t_jdataview *dv;
    double rowheight;
};

class DataViewBoxTest : public ::testing::Test
{
  protected:
    void SetUp() override { nox_test_boot(); }
};

// The caller's array is written when it has room for the answer; otherwise a new one is made,
// which the caller frees, and the caller's array is left as it was.
TEST_F(DataViewBoxTest, GettersWriteIntoRoomOrMakeANewArray)
{
    const double values[4] = {0.25, 0.5, 0.75, 1.};
    const struct {
        const char *what;
        long given; // atoms in the caller's array; -1: no array
        long n;
        bool fresh;
    } cases[] = {
        {"no array", -1, 4, true},       {"an empty array", 0, 1, true}, {"too short", 3, 4, true},
        {"just enough", 4, 4, false},    {"more than enough", 6, 4, false}, {"one object's room", 1, 1, false},
    };
    for (const auto &c : cases) {
        for (bool object : {false, true}) {
            if (object && c.n != 1)
                continue;
            std::vector<t_atom> mine(c.given > 0 ? static_cast<size_t>(c.given) : 1);
            for (t_atom &a : mine)
                atom_setlong(&a, 99);
            t_atom *given = c.given >= 0 ? mine.data() : nullptr;
            t_atom *av = given;
            long ac = c.given >= 0 ? c.given : 0;
            const t_noxerr err = object ? dataviewbox_giveobject(&ac, &av, mine.data())
                                        : dataviewbox_givefloats(&ac, &av, values, c.n);
            ASSERT_EQ(err, NOX_ERR_NONE) << c.what;
            ASSERT_NE(av, nullptr) << c.what;
            EXPECT_EQ(ac, c.n) << c.what;
            EXPECT_EQ(av != given, c.fresh) << c.what;
            for (long i = 0; i < c.n; i++) {
                if (object)
                    EXPECT_EQ(atom_getobj(av + i), mine.data()) << c.what;
                else
                    EXPECT_EQ(atom_getfloat(av + i), values[i]) << c.what;
            }
            if (c.fresh) {
                for (const t_atom &a : mine)
                    EXPECT_EQ(atom_getlong(&a), 99) << c.what << ": the caller's array is untouched";
                sysmem_freeptr(av);
            }
        }
    }
    t_atom *av = nullptr;
    long ac = 0;
    EXPECT_EQ(dataviewbox_givefloats(nullptr, &av, values, 1), NOX_ERR_GENERIC);
    EXPECT_EQ(dataviewbox_givefloats(&ac, nullptr, values, 1), NOX_ERR_GENERIC);
    EXPECT_EQ(dataviewbox_giveobject(nullptr, &av, nullptr), NOX_ERR_GENERIC);
    EXPECT_EQ(av, nullptr);
}

// Fewer atoms than wanted change nothing; numbers of either type are taken as floats.
TEST_F(DataViewBoxTest, SettersTakeAllTheirFloatsOrNone)
{
    double colour[4] = {1., 2., 3., 4.};
    t_atom in[4];
    atom_setfloat(in, 0.5);
    atom_setlong(in + 1, 1);
    atom_setfloat(in + 2, 0.);
    atom_setfloat(in + 3, 0.25);
    EXPECT_EQ(dataviewbox_takefloats(colour, 4, 3, in), NOX_ERR_GENERIC);
    EXPECT_EQ(dataviewbox_takefloats(colour, 4, 4, nullptr), NOX_ERR_GENERIC);
    EXPECT_EQ(colour[0], 1.);
    EXPECT_EQ(colour[3], 4.);
    ASSERT_EQ(dataviewbox_takefloats(colour, 4, 4, in), NOX_ERR_NONE);
    EXPECT_EQ(colour[0], 0.5);
    EXPECT_EQ(colour[1], 1.);
    EXPECT_EQ(colour[2], 0.);
    EXPECT_EQ(colour[3], 0.25);
    EXPECT_EQ(dataviewbox_setreadonly(nullptr, nullptr, 4, in), NOX_ERR_GENERIC);
}

// The row height is kept, handed to the data view when there is one, and read back; the "dv"
// attribute answers the data view itself.
TEST_F(DataViewBoxTest, RowHeightReachesTheDataViewAndDvAnswersIt)
{
    jdataview_initclass();
    Viewer x{};
    t_atom h;
    atom_setfloat(&h, 22.7);
    EXPECT_EQ(dataviewbox_setrowheight(&x, nullptr, 0, &h), NOX_ERR_GENERIC);
    ASSERT_EQ(dataviewbox_setrowheight(&x, nullptr, 1, &h), NOX_ERR_NONE); // no data view yet
    EXPECT_EQ(x.rowheight, 22.7);
    x.dv = jdataview_new();
    ASSERT_NE(x.dv, nullptr);
    atom_setlong(&h, 31);
    ASSERT_EQ(dataviewbox_setrowheight(&x, nullptr, 1, &h), NOX_ERR_NONE);
    EXPECT_EQ(jdataview_getheight(x.dv), 31);
    long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dataviewbox_getrowheight(&x, nullptr, &ac, &av), NOX_ERR_NONE);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getfloat(av), 31.);
    ASSERT_EQ(dataviewbox_getdv(&x, nullptr, &ac, &av), NOX_ERR_NONE);
    EXPECT_EQ(atom_getobj(av), static_cast<void *>(x.dv));
    sysmem_freeptr(av);
    object_free(x.dv);
}

} // namespace dataview_box_test
