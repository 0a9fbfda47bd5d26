// The grid path search: paths, step costs and estimates, tie keeping, the time limit and the
// window of columns a search keeps to.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/kernel/class.h"
#include "core/kernel/object.h"
#include "core/kernel/sysmem.h"
#include "core/kernel/kernel_internal.h"
#include "jpatcherlib/model/astar.h"
#include "tests/support/model/patcher_test_boot.h"

namespace {

using Path = std::vector<std::pair<long, long>>;

Path path_of(t_astar *s)
{
    long n = 0;
    long *a = nullptr;
    Path p;
    if (astar_getpath(s, &n, &a) != 0)
        return p;
    for (long i = 0; i < n; i++)
        p.emplace_back(a[2 * i], a[2 * i + 1]);
    sysmem_freeptr(a);
    return p;
}

// A stopped clock the tests move by hand.
double s_now = 1000.;
double stopped_clock() { return s_now; }

// A client whose step cost moves the clock: the search's start is at 1000.
struct ClockClient {
    t_object ob;
    double advance_to;
};
t_noxclass *s_clockclient = nullptr;
long clock_movementcost(ClockClient *c, t_astar *s, t_astarnode *node, long x, long y, long d)
{
    s_now = c->advance_to;
    return astar_movementcost(s, node, x, y, d);
}

class AStarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nox_test_boot_patcher();
        astar_initclass();
        if (!s_clockclient) {
            s_clockclient = class_new("astartestclock", nullptr, nullptr, sizeof(ClockClient), nullptr, 0);
            class_addmethod(s_clockclient, nox_kernel_internal::as_method(clock_movementcost), "movementcost", 0);
        }
        s_now = 1000.;
        astar_setclock(stopped_clock);
    }
    void TearDown() override { astar_setclock(nullptr); }
};

TEST_F(AStarTest, StartEqualToGoalIsAOnePointPath)
{
    t_astar *s = astar_new(nullptr, 1000);
    ASSERT_TRUE(s);
    EXPECT_EQ(astar_process(s, 4, -7, 4, -7), 0);
    EXPECT_EQ(path_of(s), (Path{{4, -7}}));
    object_free(s);
}

TEST_F(AStarTest, DefaultCostsAndEstimate)
{
    t_astar *s = astar_new(nullptr, 1000);
    ASSERT_TRUE(s);
    s->goalx = 10;
    s->goaly = -3;
    t_astarnode *n = astarnode_new();
    n->x = 5;
    n->y = 5;
    struct Case {
        long x, y, cost;
    } steps[] = {{6, 6, 14}, {4, 4, 14}, {6, 5, 10}, {5, 4, 10}, {7, 7, 28}, {7, 6, 30}};
    for (const Case &k : steps)
        EXPECT_EQ(astar_movementcost(s, n, k.x, k.y, 0), k.cost) << k.x << "," << k.y;
    EXPECT_EQ(astar_heuristiccost(s, 5, 5), 10 * (5 + 8));
    EXPECT_EQ(astar_heuristiccost(s, 10, -3), 0);
    object_free(n);

    // With diagonals a straight diagonal run is taken: 3 steps of 14, not 6 of 10.
    EXPECT_EQ(astar_process(s, 0, 0, 3, 3), 0);
    EXPECT_EQ(path_of(s), (Path{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    object_free(s);

    // Orthogonal: only the four straight moves.
    s = astar_new(nullptr, 1000);
    s->orthogonal = 1;
    EXPECT_EQ(astar_process(s, 0, 0, 2, 1), 0);
    Path p = path_of(s);
    ASSERT_EQ(p.size(), 4u);
    for (size_t i = 1; i < p.size(); i++)
        EXPECT_EQ(std::labs(p[i].first - p[i - 1].first) + std::labs(p[i].second - p[i - 1].second), 1);
    object_free(s);
}

TEST_F(AStarTest, CellKeysAndSetUpkeep)
{
    EXPECT_EQ(astar_getnodeid(3, 2), (2L << 16) + 3);
    EXPECT_EQ(astar_getnodeid(-1, 0), 0xffffL);
    EXPECT_EQ(astar_getnodeid(3, 0), astar_getnodeid(3 + 65536, 0)) << "keys hold 16 bits of x";
    t_astar *s = astar_new(nullptr, 1000);
    t_astarnode *a = astarnode_new(), *b = astarnode_new();
    a->x = b->x = 0;
    a->y = b->y = 0; // the cell with key 0
    EXPECT_EQ(astar_insertopennode(s, a), 0);
    EXPECT_EQ(astar_getopennode(s, 0, 0), a);
    EXPECT_EQ(astar_insertclosednode(s, b), -1) << "refused while the cell is open";
    EXPECT_EQ(astar_popnextopennode(s), a);
    EXPECT_EQ(astar_getopennode(s, 0, 0), nullptr);
    EXPECT_EQ(astar_insertclosednode(s, a), 0);
    EXPECT_EQ(astar_getclosednode(s, 0, 0), a);
    EXPECT_EQ(astar_insertopennode(s, b), -1) << "refused while the cell is closed";
    EXPECT_EQ(astar_popnextopennode(s), nullptr);
    object_free(b);
    object_free(s); // frees a with the closed table

    long n = 0;
    long *path = nullptr;
    s = astar_new(nullptr, 1000);
    EXPECT_EQ(astar_getpath(s, &n, &path), -1) << "no goal reached";
    EXPECT_EQ(astar_getpath(s, nullptr, &path), -1);
    EXPECT_EQ(path, nullptr);
    object_free(s);
}

TEST_F(AStarTest, OpenOrderAndEqualCostKeepsTheFirstParent)
{
    t_astar *s = astar_new(nullptr, 1000);
    t_astarnode *n[3];
    long fs[3] = {20, 10, 20};
    for (int i = 0; i < 3; i++) {
        n[i] = astarnode_new();
        n[i]->x = i;
        n[i]->f = fs[i];
        astar_insertopennode(s, n[i]);
    }
    EXPECT_EQ(astar_popnextopennode(s), n[1]);
    EXPECT_EQ(astar_popnextopennode(s), n[2]) << "among equal f the newest comes first";
    EXPECT_EQ(astar_popnextopennode(s), n[0]);
    for (t_astarnode *k : n)
        object_free(k);
    object_free(s);

    // A cell already open when the search reaches it again: at an equal cost it keeps the parent
    // it had, at a lower cost it takes the new one. The step from (0, 0) to (1, 0) costs 10.
    for (long earlier : {10L, 11L}) {
        s = astar_new(nullptr, 1000);
        s->orthogonal = 1;
        t_astarnode *elsewhere = astarnode_new();
        elsewhere->x = 1;
        elsewhere->y = -1;
        t_astarnode *open = astarnode_new();
        open->x = 1;
        open->g = earlier;
        open->h = 20;
        open->f = earlier + 20;
        open->parent = elsewhere;
        astar_insertopennode(s, open);
        EXPECT_EQ(astar_process(s, 0, 0, 3, 0), 0);
        t_astarnode *c = astar_getclosednode(s, 1, 0);
        ASSERT_TRUE(c);
        if (earlier == 10)
            EXPECT_EQ(c->parent, elsewhere) << "equal cost: the first parent stays";
        else
            EXPECT_EQ(c->parent, astar_getclosednode(s, 0, 0)) << "lower cost: the new parent";
        object_free(s);
        object_free(elsewhere);
    }
}

TEST_F(AStarTest, TimeLimitIsTestedBeforeTheGoal)
{
    auto *client = static_cast<ClockClient *>(object_alloc(s_clockclient));
    struct Case {
        double now_after_first_step;
        long result;
    } cases[] = {{1000. + 500., 0}, {1000. + 500. + 1., -1}};
    for (const Case &k : cases) {
        s_now = 1000.;
        client->advance_to = k.now_after_first_step;
        t_astar *s = astar_new(&client->ob, 500);
        EXPECT_EQ(astar_process(s, 0, 0, 1, 0), k.result) << "time " << k.now_after_first_step;
        long n = 0;
        long *p = nullptr;
        EXPECT_EQ(astar_getpath(s, &n, &p), k.result);
        if (p)
            sysmem_freeptr(p);
        object_free(s);
    }
    object_free(client);
}

TEST_F(AStarTest, StartAndGoalTooFarApartForTheKeysAreRefused)
{
    t_astar *s = astar_new(nullptr, 1000);
    EXPECT_EQ(astar_process(s, 0, 0, ASTAR_XRANGE, 0), -1);
    object_free(s);
    // Just inside the window a long straight search still finds its way (the step onto the goal
    // is free; checked on a shorter row to keep the test quick).
    s = astar_new(nullptr, 5000);
    s->orthogonal = 1;
    EXPECT_EQ(astar_process(s, -200, 3, 200, 3), 0);
    EXPECT_EQ(path_of(s).size(), 401u);
    object_free(s);
}

} // namespace
