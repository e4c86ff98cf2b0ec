// test_main.cpp: runs every unit test on a game brought up as start-up would.
#include "testenv.h"

#include <gtest/gtest.h>

namespace {

class GameEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string failure = bring_up_game();
        ASSERT_EQ(failure, "");
    }
    void TearDown() override { tear_down_game(); }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new GameEnvironment);
    return RUN_ALL_TESTS();
}
